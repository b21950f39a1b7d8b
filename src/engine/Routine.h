// Resumable routines as C++20 coroutines. A routine is a function returning Routine that
// suspends with `co_await Wait(0.5)`, `co_await NextFrame()`, `co_await OtherRoutine()` (runs
// it to its end) or `co_await future`. It runs only once started on a RoutineScheduler.
#pragma once

#include "Clock.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace vexo::engine {

class RoutineScheduler;
class Routine;

namespace detail {

struct RoutinePromise;
using RoutineFrame = std::coroutine_handle<RoutinePromise>;

// Where a frame that finished goes next: the routine that awaited it, or back to the
// scheduler when it is the outermost one. Defined in RoutineScheduler.cpp.
std::coroutine_handle<> OnRoutineFinished(RoutineFrame frame) noexcept;

struct RoutinePromise {
    // Set when the frame joins a running chain (started, or awaited by a running routine).
    RoutineScheduler* scheduler = nullptr;
    std::uint64_t root_id = 0;
    RoutineFrame parent;
    std::exception_ptr error;

    Routine get_return_object() noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(RoutineFrame frame) noexcept {
                return OnRoutineFinished(frame);
            }
            void await_resume() noexcept {}
        };
        return FinalAwaiter{};
    }
    void return_void() noexcept {}
    // An exception ends the whole chain: the scheduler reports it and nothing resumes.
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

} // namespace detail

// Owns a coroutine frame until it is handed to a scheduler (StartRoutine) or awaited by
// another routine. Destroying a Routine destroys its frame; move-only.
class [[nodiscard]] Routine {
public:
    using promise_type = detail::RoutinePromise;

    Routine() = default;
    explicit Routine(detail::RoutineFrame frame) noexcept
        : m_frame(frame) {}
    Routine(Routine&& other) noexcept
        : m_frame(std::exchange(other.m_frame, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            m_frame = std::exchange(other.m_frame, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(m_frame); }
    bool Done() const { return !m_frame || m_frame.done(); }

    // Awaiting a routine runs it inside the awaiting one until it ends; stopping the
    // awaiting routine stops this one too. Awaiting an empty or finished routine is a no-op.
    auto operator co_await() & noexcept { return ChildAwaiter{m_frame}; }
    auto operator co_await() && noexcept { return ChildAwaiter{m_frame}; }

    // Gives up ownership of the frame (the scheduler takes it).
    detail::RoutineFrame Release() noexcept { return std::exchange(m_frame, {}); }

private:
    struct ChildAwaiter {
        detail::RoutineFrame child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(detail::RoutineFrame parent) noexcept {
            auto& promise = child.promise();
            promise.scheduler = parent.promise().scheduler;
            promise.root_id = parent.promise().root_id;
            promise.parent = parent;
            return child;
        }
        void await_resume() const noexcept {}
    };
    void Reset() noexcept {
        if (m_frame) {
            m_frame.destroy();
            m_frame = {};
        }
    }

    detail::RoutineFrame m_frame;
};

inline Routine detail::RoutinePromise::get_return_object() noexcept {
    return Routine(RoutineFrame::from_promise(*this));
}

// `co_await Wait(delay)`: resumes when `delay` of the scheduler's clock has passed. A delay of
// zero (or less) resumes in the same timer pass, after the timers already due, so a loop of
// zero waits never lets a frame happen: poll with NextFrame() instead. Only usable inside a
// Routine.
struct WaitAwaiter {
    Duration delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineFrame frame);
    void await_resume() const noexcept {}
};
inline WaitAwaiter Wait(Duration delay) {
    return WaitAwaiter{delay};
}
inline WaitAwaiter Wait(double seconds) {
    return WaitAwaiter{Seconds(seconds)};
}

// `co_await NextFrame()`: resumes on the next frame of the main loop.
struct NextFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineFrame frame);
    void await_resume() const noexcept {}
};
inline NextFrameAwaiter NextFrame() {
    return {};
}

// `co_await WaitUntil(condition)`: checks `condition` now and then once per frame, and
// continues when it holds.
Routine WaitUntil(std::function<bool()> condition);

// Runs a callable that returns a Routine (typically a lambda with captures) with the callable
// kept alive inside the routine. A lambda coroutine's captures live in the lambda object, not
// in its frame, so `StartRoutine(owner, [x]() -> Routine {...}())` would read a destroyed
// temporary; `StartRoutine(owner, RoutineFrom([x]() -> Routine {...}))` is safe.
template <class F> Routine RoutineFrom(F callable) {
    co_await callable();
}

} // namespace vexo::engine
