// Runs routines on the main thread: starts them, resumes them when their wait ends, stops
// them one by one or by owner, and drops every routine whose owner's lifetime ended.
#pragma once

#include "Clock.h"
#include "Lifetime.h"
#include "Routine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexo::engine {

class RoutineScheduler;

// Names a started routine. Stays safe to use after the routine ended or the scheduler is gone.
class RoutineHandle {
public:
    RoutineHandle() = default;
    // True while the routine is started and has neither finished nor been stopped.
    bool Running() const;
    // Stops the routine and every routine it awaits; it never resumes. No-op when not running.
    void Stop();
    std::uint64_t Id() const { return m_id; }

private:
    friend class RoutineScheduler;
    RoutineHandle(RoutineScheduler* scheduler, LifetimeToken scheduler_alive, std::uint64_t id)
        : m_scheduler(scheduler)
        , m_scheduler_alive(std::move(scheduler_alive))
        , m_id(id) {}
    RoutineScheduler* m_scheduler = nullptr;
    LifetimeToken m_scheduler_alive;
    std::uint64_t m_id = 0;
};

class RoutineScheduler {
public:
    // Waits run on `clock`'s timers; the clock must outlive the scheduler.
    explicit RoutineScheduler(Clock& clock);
    // Stops every routine: frames are destroyed, none resumes.
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Runs `routine` at once up to its first wait and keeps it until it ends. When `owner`
    // ends, the routine is stopped; an owner already gone starts nothing.
    RoutineHandle StartRoutine(const LifetimeToken& owner, Routine routine);
    RoutineHandle StartRoutine(const Lifetime& owner, Routine routine) {
        return StartRoutine(owner.Token(), std::move(routine));
    }
    // Runs `action` once, `delay` later, unless the owner ended first or it was stopped.
    RoutineHandle LateCall(const LifetimeToken& owner, Duration delay, std::function<void()> action);
    RoutineHandle LateCall(const Lifetime& owner, double seconds, std::function<void()> action) {
        return LateCall(owner.Token(), Seconds(seconds), std::move(action));
    }

    // Stops one routine with the routines it awaits. Returns false when it was not running.
    // A routine that stops itself (or whose owner ends while it runs) ends at its next wait.
    bool StopRoutine(std::uint64_t id);
    bool StopRoutine(const RoutineHandle& handle) { return StopRoutine(handle.Id()); }
    // Stops every routine of `owner`; returns how many.
    std::size_t StopAllRoutines(const LifetimeToken& owner) { return StopAllRoutines(owner.Id()); }
    std::size_t StopAllRoutines(const Lifetime& owner) { return StopAllRoutines(owner.Id()); }
    std::size_t StopAllRoutines(std::uint64_t owner_id);
    // Stops every routine of every owner.
    void StopEverything();

    bool IsRunning(std::uint64_t id) const;
    std::size_t RunningCount() const { return m_running_count; }
    std::size_t RunningCountOf(std::uint64_t owner_id) const;

    // Resumes the routines waiting for the next frame (the main loop calls it once a frame).
    void RunFrame();
    // Whether some routine waits for the next frame (a front end that sleeps while idle
    // keeps drawing frames then).
    bool HasFrameWaiters() const { return !m_next_frame.empty(); }

    Clock& GetClock() { return m_clock; }
    // Receives the message of an exception that ended a routine (default: written to stderr).
    void SetErrorHandler(std::function<void(const std::string&)> handler);

    // For the awaiters of Routine.h and Future.h. A wake-up resumes the routine at once (it is
    // never on the stack while it waits); a stale one (the routine moved on, stopped) is ignored.
    void SuspendOnTimer(detail::RoutineFrame frame, Duration delay);
    void SuspendOnNextFrame(detail::RoutineFrame frame);
    std::uint64_t SuspendOnFuture(detail::RoutineFrame frame);
    void Wake(std::uint64_t id, std::uint64_t ticket);
    std::coroutine_handle<> Finished(detail::RoutineFrame frame) noexcept;

private:
    enum class RootState : std::uint8_t { Free, Running, Suspended, Ending };
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;

    struct Root {
        std::uint32_t generation = 1;
        RootState state = RootState::Free;
        bool stop_requested = false;
        bool finished = false;
        detail::RoutineFrame frame; // outermost frame, owned
        detail::RoutineFrame leaf;  // frame that waits
        std::uint64_t ticket = 0;   // new at every wait (scheduler-wide); stale wake-ups are ignored
        TimerId timer;
        LifetimeToken owner;
        std::uint32_t owner_prev = kNoSlot;
        std::uint32_t owner_next = kNoSlot;
    };
    struct OwnerEntry {
        std::uint32_t head = kNoSlot;
        std::size_t count = 0;
    };
    struct FrameWaiter {
        std::uint64_t id;
        std::uint64_t ticket;
    };

    static std::uint64_t MakeId(std::uint32_t slot, std::uint32_t generation) {
        return (static_cast<std::uint64_t>(generation) << 32) | slot;
    }
    Root* Find(std::uint64_t id);
    const Root* Find(std::uint64_t id) const;
    std::uint32_t AllocateSlot();
    void Resume(std::uint32_t slot);
    void AfterResume(std::uint32_t slot);
    void Destroy(std::uint32_t slot);
    void LinkOwner(std::uint32_t slot);
    void UnlinkOwner(std::uint32_t slot);
    void WatchOwner(const LifetimeToken& owner);
    void Suspend(detail::RoutineFrame frame);
    void WakeSlot(std::uint32_t slot, std::uint32_t ticket_low);
    void WakeRoot(std::uint32_t slot);

    Clock& m_clock;
    std::vector<Root> m_roots;
    std::vector<std::uint32_t> m_free_slots;
    std::unordered_map<std::uint64_t, OwnerEntry> m_owners;
    std::vector<FrameWaiter> m_next_frame;
    std::size_t m_running_count = 0;
    std::uint64_t m_wait_counter = 0;
    bool m_closing = false;
    std::function<void(const std::string&)> m_error_handler;
    Lifetime m_alive;
};

// A routine that waits `delay` and then runs `action`: the body of LateCall.
Routine LateCallRoutine(Duration delay, std::function<void()> action);

} // namespace vexo::engine
