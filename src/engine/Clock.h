// Injectable time: the real clock of the app, a manual clock for tests, a scaled clock for
// end-to-end runs. Every clock carries the timer store that waits and delayed calls use.
#pragma once

#include "Result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vexo::engine {

// Engine time: nanoseconds since the clock started. Clocks never go backwards.
using Duration = std::chrono::nanoseconds;
struct EngineTime {
    using rep = Duration::rep;
    using period = Duration::period;
    using duration = Duration;
    using time_point = std::chrono::time_point<EngineTime, Duration>;
    static constexpr bool is_steady = true;
};
using TimePoint = EngineTime::time_point;

// Seconds as the game states them (`Wait(0.5)`) to engine time. Negative or NaN gives zero.
Duration Seconds(double seconds);
// Engine time to seconds, for display and frame deltas.
double ToSeconds(Duration duration);

// Names one timer. The default value names no timer.
struct TimerId {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    bool Valid() const { return generation != 0; }
    friend bool operator==(TimerId, TimerId) = default;
};

using TimerCallback = std::function<void()>;

// The timer store: a binary heap ordered by due time, ties in the order timers were added.
// Cancelling is O(1) (the heap entry is skipped when it surfaces) and the heap is rebuilt
// when cancelled entries outnumber live ones, so memory stays bounded.
class TimerQueue {
public:
    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    TimerId Add(TimePoint due, TimerCallback callback);
    // Returns false when the timer already ran or was cancelled.
    bool Cancel(TimerId id);
    bool Pending(TimerId id) const;
    // Due time of the earliest pending timer.
    std::optional<TimePoint> NextDue();
    // Runs the earliest pending timer if it is due at or before `limit`; returns whether one ran.
    bool RunNext(TimePoint limit);
    // Runs every timer due at or before `now`, in order, including timers that those
    // callbacks add with a due time at or before `now`. Returns how many ran.
    std::size_t RunDue(TimePoint now);
    std::size_t Size() const { return m_live; }
    void Clear();
    // Where an exception thrown by a timer callback is reported (the queue goes on).
    void SetErrorHandler(ErrorHandler handler) { m_error_handler = std::move(handler); }

private:
    struct HeapEntry {
        TimePoint due;
        std::uint64_t sequence;
        std::uint32_t slot;
        std::uint32_t generation;
    };
    struct Slot {
        std::uint32_t generation = 1;
        bool live = false;
        TimerCallback callback;
    };
    void DropCancelledTop();
    void Compact();

    std::vector<HeapEntry> m_heap;
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free_slots;
    std::uint64_t m_next_sequence = 0;
    std::size_t m_live = 0;
    ErrorHandler m_error_handler;
};

// A source of engine time with its timers. Only the main thread uses a clock.
class Clock {
public:
    virtual ~Clock();
    virtual TimePoint Now() const = 0;

    // Timers run on the main thread when the loop (or ManualClock::Advance) reaches them.
    TimerId After(Duration delay, TimerCallback callback);
    TimerId At(TimePoint due, TimerCallback callback);
    bool Cancel(TimerId id) { return m_timers.Cancel(id); }
    bool Pending(TimerId id) const { return m_timers.Pending(id); }
    std::size_t PendingTimers() const { return m_timers.Size(); }
    std::optional<TimePoint> NextDue() { return m_timers.NextDue(); }
    // Runs every timer due at Now() (the main loop calls this once per frame).
    std::size_t RunDueTimers();
    // Where an exception thrown by a timer callback is reported.
    void SetErrorHandler(ErrorHandler handler) { m_timers.SetErrorHandler(std::move(handler)); }

protected:
    TimerQueue m_timers;
};

// Wall time from std::chrono::steady_clock, starting at zero when constructed.
class RealClock final : public Clock {
public:
    RealClock();
    TimePoint Now() const override;

private:
    std::chrono::steady_clock::time_point m_start;
};

// Time that moves only when a test says so. Advance() runs every timer that falls due
// inside the window, in due order (ties in start order), including timers started by those
// timers; while a timer runs, Now() reads that timer's due time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});
    TimePoint Now() const override { return m_now; }
    // Moves time forward by `delta` (a negative delta is ignored), running due timers.
    void Advance(Duration delta);
    // Moves time forward to `target` (an earlier target is ignored), running due timers.
    void AdvanceTo(TimePoint target);

private:
    TimePoint m_now;
};

// Another clock's time multiplied by a scale (2.0 runs twice as fast). Changing the scale
// keeps Now() continuous. Its timers are its own and run when the loop calls RunDueTimers().
class ScaledClock final : public Clock {
public:
    ScaledClock(const Clock& base, double scale);
    TimePoint Now() const override;
    double Scale() const { return m_scale; }
    // A scale of zero or below (or NaN) pauses time.
    void SetScale(double scale);

private:
    const Clock& m_base;
    double m_scale;
    TimePoint m_base_anchor;
    TimePoint m_scaled_anchor;
};

} // namespace vexo::engine
