// Timer store and clocks.
#include "Clock.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vexo::engine {

// Timers wait in a binary heap ordered by due time, while their callbacks live in reusable slots;
// a generation number ties a heap entry or TimerId to one use of a slot. Cancelling only retires
// the slot, and the stale heap entry is discarded later. The clocks supply the time: Clock runs
// whatever is due at Now(), ManualClock steps through due times as it advances, and ScaledClock
// derives its time from another clock. The two conversions at the top translate between seconds
// and Duration.
Duration Seconds(double seconds) {
    if (!(seconds > 0.0)) {
        return Duration::zero();
    }
    // Longer than about 292 years would overflow nanoseconds; clamp instead.
    constexpr double kMaxSeconds = 9.0e9;
    const double clamped = std::min(seconds, kMaxSeconds);
    return Duration(static_cast<Duration::rep>(std::llround(clamped * 1e9)));
}

double ToSeconds(Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

namespace {
// Heap order: the earliest due time on top, ties by the order of Add().
struct Later {
    // The standard heap functions keep the largest element in front, so "later" has to compare as
    // less urgent: due 5 against due 3 returns true, and 3 ends up on top.
    template <class E> bool operator()(const E& a, const E& b) const {
        if (a.due != b.due) {
            return a.due > b.due;
        }
        return a.sequence > b.sequence;
    }
};
} // namespace

TimerQueue::TimerQueue() = default;
TimerQueue::~TimerQueue() = default;

TimerId TimerQueue::Add(TimePoint due, TimerCallback callback) {
    std::uint32_t slot;
    if (!m_free_slots.empty()) {
        slot = m_free_slots.back();
        m_free_slots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& s = m_slots[slot];
    s.live = true;
    s.callback = std::move(callback);
    // The entry copies the slot's current generation; once the slot is retired the two differ and
    // the entry counts as stale.
    m_heap.push_back(HeapEntry{due, m_next_sequence++, slot, s.generation});
    std::push_heap(m_heap.begin(), m_heap.end(), Later{});
    ++m_live;
    return TimerId{slot, s.generation};
}

bool TimerQueue::Pending(TimerId id) const {
    // The generation check rejects an id whose slot has since been given to another timer.
    return id.Valid() && id.slot < m_slots.size() && m_slots[id.slot].live &&
           m_slots[id.slot].generation == id.generation;
}

bool TimerQueue::Cancel(TimerId id) {
    if (!Pending(id)) {
        return false;
    }
    Slot& s = m_slots[id.slot];
    s.live = false;
    s.callback = nullptr;
    // The slot is reused only once its heap entry is gone (the generation tells them apart).
    ++s.generation;
    // On wrap-around the counter skips 0, so a retired slot never carries generation 0.
    if (s.generation == 0) {
        s.generation = 1;
    }
    // The slot can be handed out again while its old heap entry is still queued; that entry holds
    // the previous generation, so it cannot fire the new timer.
    m_free_slots.push_back(id.slot);
    --m_live;
    DropCancelledTop();
    // Stale entries below the top are tolerated until they outnumber the live ones in a heap of
    // more than 64: 65 entries with 32 live are compacted, with 33 live they are not.
    if (m_heap.size() > 64 && m_heap.size() > 2 * m_live) {
        Compact();
    }
    return true;
}

void TimerQueue::DropCancelledTop() {
    while (!m_heap.empty()) {
        const HeapEntry& top = m_heap.front();
        const Slot& s = m_slots[top.slot];
        if (s.live && s.generation == top.generation) {
            return;
        }
        std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
        m_heap.pop_back();
    }
}

void TimerQueue::Compact() {
    std::erase_if(m_heap, [this](const HeapEntry& e) {
        const Slot& s = m_slots[e.slot];
        return !s.live || s.generation != e.generation;
    });
    // Erasing from the middle breaks the heap order, so it is rebuilt in one pass.
    std::make_heap(m_heap.begin(), m_heap.end(), Later{});
}

std::optional<TimePoint> TimerQueue::NextDue() {
    DropCancelledTop();
    if (m_heap.empty()) {
        return std::nullopt;
    }
    return m_heap.front().due;
}

bool TimerQueue::RunNext(TimePoint limit) {
    DropCancelledTop();
    if (m_heap.empty() || m_heap.front().due > limit) {
        return false;
    }
    // Copied by value, since the entry is popped before its slot is used.
    const HeapEntry top = m_heap.front();
    std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
    m_heap.pop_back();
    Slot& s = m_slots[top.slot];
    // The callback is moved out and the slot retired before the call. A callback that adds timers
    // may reallocate m_slots and invalidate `s`, and one that cancels its own id simply gets
    // false.
    TimerCallback callback = std::move(s.callback);
    s.callback = nullptr;
    s.live = false;
    ++s.generation;
    if (s.generation == 0) {
        s.generation = 1;
    }
    m_free_slots.push_back(top.slot);
    --m_live;
    // The callback may add or cancel timers; nothing of the heap is held across the call.
    if (callback) {
        RunCatching("timer", callback, m_error_handler);
    }
    return true;
}

std::size_t TimerQueue::RunDue(TimePoint now) {
    std::size_t ran = 0;
    // Each pass looks at the heap afresh, so a timer added by a callback and due by `now` runs
    // within the same call.
    while (RunNext(now)) {
        ++ran;
    }
    return ran;
}

void TimerQueue::Clear() {
    // Callbacks are moved out first: destroying one may cancel other timers.
    std::vector<TimerCallback> callbacks;
    for (Slot& s : m_slots) {
        if (s.live) {
            callbacks.push_back(std::move(s.callback));
        }
    }
    m_heap.clear();
    m_slots.clear();
    m_free_slots.clear();
    m_live = 0;
}

Clock::~Clock() = default;

TimerId Clock::After(Duration delay, TimerCallback callback) {
    // A negative delay counts as zero, making the timer due at the current time.
    return m_timers.Add(Now() + std::max(delay, Duration::zero()), std::move(callback));
}

TimerId Clock::At(TimePoint due, TimerCallback callback) {
    return m_timers.Add(due, std::move(callback));
}

std::size_t Clock::RunDueTimers() {
    return m_timers.RunDue(Now());
}

RealClock::RealClock()
    : m_start(std::chrono::steady_clock::now()) {}

TimePoint RealClock::Now() const {
    return TimePoint(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - m_start));
}

ManualClock::ManualClock(TimePoint start)
    : m_now(start) {}

void ManualClock::Advance(Duration delta) {
    if (delta <= Duration::zero()) {
        // Time stays put for a zero or negative delta, but timers already due still run.
        RunDueTimers();
        return;
    }
    AdvanceTo(m_now + delta);
}

void ManualClock::AdvanceTo(TimePoint target) {
    target = std::max(target, m_now);
    // One timer at a time: a timer started by a timer may fall due before the others.
    while (true) {
        const auto due = m_timers.NextDue();
        if (!due || *due > target) {
            break;
        }
        // Time moves to each due time before the callback runs, so timers it starts count from
        // there. Advancing from 0 to 10 s with a timer at 3 s that starts another with a 2 s delay
        // runs the second at 5 s. The max keeps an overdue timer from pulling time back.
        m_now = std::max(m_now, *due);
        m_timers.RunNext(m_now);
    }
    m_now = target;
}

ScaledClock::ScaledClock(const Clock& base, double scale)
    : m_base(base)
    , m_scale(scale > 0.0 ? scale : 0.0)
    , m_base_anchor(base.Now())
    , m_scaled_anchor(TimePoint{}) {}

TimePoint ScaledClock::Now() const {
    // Only the base time since the last anchor is scaled: 3 s at scale 2 gives 6 s.
    const Duration base_elapsed = m_base.Now() - m_base_anchor;
    const auto scaled = static_cast<Duration::rep>(static_cast<double>(base_elapsed.count()) * m_scale);
    return m_scaled_anchor + Duration(scaled);
}

void ScaledClock::SetScale(double scale) {
    // The scaled time must be read before the anchors and scale change, so that it continues
    // without a jump. After 6 s scaled, switching to 0.5 and waiting 4 base seconds gives 8 s.
    const TimePoint now = Now();
    m_base_anchor = m_base.Now();
    m_scaled_anchor = now;
    // Zero, negative and NaN scales all become 0, which freezes the clock at the anchor.
    m_scale = scale > 0.0 ? scale : 0.0;
}

} // namespace vexo::engine
