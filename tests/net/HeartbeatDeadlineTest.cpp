// When the connection's watchdog sees the server's deadline pass, the machine's sleep included.
#include "net/detail/HeartbeatDeadline.h"

#include <gtest/gtest.h>

namespace vexo::net::detail {
namespace {

using namespace std::chrono_literals;
using SteadyPoint = HeartbeatDeadline::SteadyPoint;

// The two clocks of a machine that can be put to sleep: while it sleeps only the boot clock runs.
struct Machine {
    SteadyPoint steady{std::chrono::hours(5)};
    HeartbeatDeadline::BootTime boot{std::chrono::hours(7)};

    void Run(std::chrono::nanoseconds d) {
        steady += d;
        boot += d;
    }
    void Sleep(std::chrono::nanoseconds d) { boot += d; }
};

TEST(HeartbeatDeadline, PassesOnEitherClock) {
    struct Case {
        const char* name;
        std::chrono::milliseconds ran;
        std::chrono::milliseconds slept;
        bool passed;
    };
    const Case cases[] = {
        {"fresh", 0ms, 0ms, false},
        {"running, just short", 24'999ms, 0ms, false},
        {"running, exactly at it", 25'000ms, 0ms, true},
        {"running, well past it", 60'000ms, 0ms, true},
        {"a short sleep, time still left", 10'000ms, 14'000ms, false},
        {"slept across it", 500ms, 25'000ms, true},
        {"slept ten minutes", 0ms, 600'000ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        HeartbeatDeadline deadline;
        deadline.Set(25s, m.steady, m.boot);
        m.Run(c.ran);
        m.Sleep(c.slept);
        EXPECT_EQ(deadline.Passed(m.steady, m.boot), c.passed);
    }
}

TEST(HeartbeatDeadline, TheWatchdogLooksAtLeastOnceASecondAndAtTheDeadline) {
    Machine m;
    HeartbeatDeadline deadline;
    deadline.Set(25s, m.steady, m.boot);
    EXPECT_EQ(deadline.NextCheck(m.steady), m.steady + 1s);
    m.Run(24'400ms);
    EXPECT_EQ(deadline.NextCheck(m.steady), m.steady + 600ms);
    m.Run(600ms);
    EXPECT_TRUE(deadline.Passed(m.steady, m.boot));
}

// The watchdog as the connection runs it: it waits on the steady clock for the next check, and
// the machine is suspended for ten minutes during one of those waits.
TEST(HeartbeatDeadline, ASuspendLongerThanTheDeadlineIsSeenWithinASecondOfWaking) {
    Machine m;
    HeartbeatDeadline deadline;
    deadline.Set(25s, m.steady, m.boot);
    const SteadyPoint start = m.steady;
    SteadyPoint woke{};
    int checks = 0;
    while (!deadline.Passed(m.steady, m.boot)) {
        ASSERT_LT(++checks, 100) << "the deadline is never seen";
        const SteadyPoint next = deadline.NextCheck(m.steady);
        ASSERT_GT(next, m.steady);
        if (checks == 3) {
            m.Run(300ms);
            m.Sleep(10min);
            woke = m.steady;
        }
        m.Run(next - m.steady);
    }
    EXPECT_EQ(checks, 3);
    EXPECT_LE(m.steady - woke, 1s);
    EXPECT_LT(m.steady - start, 25s) << "seen only when the steady clock got there";
}

} // namespace
} // namespace vexo::net::detail
