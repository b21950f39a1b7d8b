// The moment by which the server must have been heard from.
//
// It is kept on two clocks. The steady clock stops while the machine sleeps and the boot clock
// does not, so a deadline that passed during a suspend is seen by the first check after waking.
// A steady-clock timer set for the deadline itself would fire only once the steady clock got
// there, as much as a whole interval after the wake-up, so checks come at least every
// kCheckEvery.
#pragma once

#include <algorithm>
#include <chrono>

namespace vexo::net::detail {

class HeartbeatDeadline {
public:
    using SteadyPoint = std::chrono::steady_clock::time_point;
    using BootTime = std::chrono::nanoseconds; // since boot, sleep included

    static constexpr std::chrono::milliseconds kCheckEvery{1000};

    void Set(std::chrono::milliseconds span, SteadyPoint steady_now, BootTime boot_now) {
        m_steady = steady_now + span;
        m_boot = boot_now + span;
    }

    bool Passed(SteadyPoint steady_now, BootTime boot_now) const {
        return steady_now >= m_steady || boot_now >= m_boot;
    }

    // When the watchdog looks again, on the steady clock.
    SteadyPoint NextCheck(SteadyPoint steady_now) const {
        return std::min(m_steady, steady_now + kCheckEvery);
    }

private:
    SteadyPoint m_steady{};
    BootTime m_boot{};
};

} // namespace vexo::net::detail
