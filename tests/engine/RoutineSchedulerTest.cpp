// Routines on the manual clock: order of waits, awaiting routines, stopping, owners.
#include "engine/RoutineScheduler.h"

#include "engine/Future.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexo::engine {
namespace {

using namespace std::chrono_literals;

// Member order matters: the scheduler is built on the clock and so comes after it, and the owner,
// declared last, is destroyed while the scheduler still exists.
class RoutineSchedulerTest : public ::testing::Test {
protected:
    Duration Now() const { return clock.Now().time_since_epoch(); }
    void Note(std::string what) { log.push_back(std::move(what)); }

    ManualClock clock;
    std::vector<std::string> log;
    RoutineScheduler scheduler{clock};
    Lifetime owner;
};

// Waits `delay`, then notes `name` with the time it resumed at.
Routine Waiter(std::vector<std::string>* log, const ManualClock* clock, Duration delay, std::string name) {
    // Name and delay are parameters by value, so they live in the coroutine frame during the wait.
    // The log and clock are pointers and must outlive the routine.
    co_await Wait(delay);
    // The tick count is in nanoseconds, so 500 ms is 500'000'000 and dividing by 1'000'000 prints
    // "500ms".
    log->push_back(name + "@" + std::to_string(clock->Now().time_since_epoch().count() / 1'000'000) + "ms");
}

TEST_F(RoutineSchedulerTest, EqualDueTimesResumeInStartOrder) {
    scheduler.StartRoutine(owner, Waiter(&log, &clock, 500ms, "b"));
    scheduler.StartRoutine(owner, Waiter(&log, &clock, 200ms, "a"));
    scheduler.StartRoutine(owner, Waiter(&log, &clock, 500ms, "c"));
    // LateCall takes seconds as a number: 0.5 falls due together with the 500 ms waits. It is
    // placed between "c" and "d" to show that delayed calls share one start order with routines.
    scheduler.LateCall(owner, 0.5, [&] { Note("late@" + std::to_string(Now().count() / 1'000'000) + "ms"); });
    scheduler.StartRoutine(owner, Waiter(&log, &clock, 500ms, "d"));
    EXPECT_TRUE(log.empty()) << "nothing resumes before its time";

    // Stops one millisecond short of the shared due time, so only the 200 ms wait may have run.
    clock.Advance(499ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a@200ms"}));
    clock.Advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a@200ms", "b@500ms", "c@500ms", "late@500ms", "d@500ms"}));
    EXPECT_EQ(scheduler.RunningCount(), 0u);
}

TEST_F(RoutineSchedulerTest, StartRunsUpToTheFirstWaitAtOnce) {
    // A lambda's captures live in the lambda object, not in the coroutine frame, whereas
    // parameters are copied into the frame. Hence the log is passed as an argument.
    auto body = [](std::vector<std::string>* log) -> Routine {
        log->push_back("before");
        co_await Wait(1s);
        log->push_back("after");
    };
    const RoutineHandle handle = scheduler.StartRoutine(owner, body(&log));
    // StartRoutine runs the body synchronously, so the first note is there before the clock has
    // moved.
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
    EXPECT_TRUE(handle.Running());
    clock.Advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(handle.Running());
}

Routine Step(std::vector<std::string>* log, std::string name, Duration delay) {
    log->push_back(name + " begins");
    co_await Wait(delay);
    log->push_back(name + " ends");
}

// Covers awaiting a temporary, awaiting a named routine and awaiting the same one twice. Each
// await holds back the following line until the child has ended.
Routine Sequence(std::vector<std::string>* log) {
    co_await Step(log, "one", 1s);
    co_await Step(log, "two", 2s);
    Routine kept = Step(log, "three", 0s);
    co_await kept;
    co_await kept; // already finished: continues at once
    log->push_back("sequence ends");
}

TEST_F(RoutineSchedulerTest, AwaitingARoutineRunsItToItsEnd) {
    const RoutineHandle handle = scheduler.StartRoutine(owner, Sequence(&log));
    EXPECT_EQ(log, (std::vector<std::string>{"one begins"}));
    clock.Advance(1s);
    EXPECT_EQ(log.back(), "two begins");
    // "two" began at 1 s and waits 2 s, so it ends at 3 s. This stops at 2.999 s.
    clock.Advance(1999ms);
    EXPECT_EQ(log.back(), "two begins");
    clock.Advance(1ms);
    // The 0 s wait of "three" needs no further clock step: it finishes within the same Advance
    // that ended "two".
    EXPECT_EQ(log, (std::vector<std::string>{"one begins", "one ends", "two begins", "two ends",
                                             "three begins", "three ends", "sequence ends"}));
    EXPECT_FALSE(handle.Running());
}

// Counts how many frames of it are alive, to prove that stopping destroys them.
struct FrameCounter {
    explicit FrameCounter(int* alive_)
        : alive(alive_) {
        ++*alive;
    }
    ~FrameCounter() { --*alive; }
    int* alive;
};

Routine Inner(std::vector<std::string>* log, int* alive) {
    // The counter goes with the frame, so `alive` falls even when the line after the wait is never
    // reached.
    FrameCounter counter(alive);
    co_await Wait(10s);
    log->push_back("inner resumed");
}

Routine Outer(std::vector<std::string>* log, int* alive) {
    FrameCounter counter(alive);
    co_await Inner(log, alive);
    log->push_back("outer resumed");
}

TEST_F(RoutineSchedulerTest, StoppingARoutineWhileItAwaitsAnotherStopsBoth) {
    int alive = 0;
    RoutineHandle handle = scheduler.StartRoutine(owner, Outer(&log, &alive));
    // The start runs through Outer into Inner, so two frames exist. Only Inner holds a timer; the
    // awaiting parent has none of its own.
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(clock.PendingTimers(), 1u);
    clock.Advance(5s);
    handle.Stop();
    EXPECT_EQ(alive, 0) << "both frames are destroyed on stop";
    EXPECT_EQ(clock.PendingTimers(), 0u) << "the inner wait's timer is cancelled";
    EXPECT_FALSE(handle.Running());
    clock.Advance(60s);
    EXPECT_TRUE(log.empty()) << "neither routine resumes after the stop";
    handle.Stop(); // a second stop is harmless
    // The return value tells whether something was stopped, so it is false for a routine that is
    // already gone.
    EXPECT_FALSE(scheduler.StopRoutine(handle));
}

TEST_F(RoutineSchedulerTest, StopAllOfAnOwnerLeavesOtherOwnersRunning) {
    int alive = 0;
    Lifetime other;
    scheduler.StartRoutine(owner, Outer(&log, &alive));
    scheduler.StartRoutine(owner, Inner(&log, &alive));
    scheduler.LateCall(owner, 3.0, [&] { Note("owner's late call"); });
    const RoutineHandle kept = scheduler.StartRoutine(other, Waiter(&log, &clock, 10s, "other"));
    // Counts started routines, not frames: Outer with its awaited Inner is one, the separate Inner
    // is the second and the late call the third.
    EXPECT_EQ(scheduler.RunningCountOf(owner.Id()), 3u);

    EXPECT_EQ(scheduler.StopAllRoutines(owner), 3u);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(scheduler.RunningCountOf(owner.Id()), 0u);
    EXPECT_TRUE(kept.Running());
    // Ten seconds pass the late call's due time at 3 s and reach the 10 s due time of both Inner
    // waits, so any survivor would have left a note.
    clock.Advance(10s);
    EXPECT_EQ(log, (std::vector<std::string>{"other@10000ms"}));
}

TEST_F(RoutineSchedulerTest, AnOwnerThatEndsTakesItsRoutinesWithIt) {
    int alive = 0;
    auto controller = std::make_unique<Lifetime>();
    const RoutineHandle outer = scheduler.StartRoutine(*controller, Outer(&log, &alive));
    // A late call hands back the same kind of handle as a routine and is bound to its owner in the
    // same way.
    const RoutineHandle late =
        scheduler.LateCall(*controller, 1.0, [&] { Note("late call on a dead owner"); });
    controller.reset();
    EXPECT_FALSE(outer.Running());
    EXPECT_FALSE(late.Running());
    EXPECT_EQ(alive, 0);
    clock.Advance(20s);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(scheduler.RunningCount(), 0u);

    Lifetime gone;
    // End() finishes the lifetime while the object still exists, so it can be passed to
    // StartRoutine, which then returns a handle that is not running.
    gone.End();
    EXPECT_FALSE(scheduler.StartRoutine(gone, Inner(&log, &alive)).Running())
        << "an owner already gone starts nothing";
    EXPECT_EQ(alive, 0);
}

// The owner dies while StartRoutine is still running the body. The frame has to survive until it
// suspends, and the reference to the owner must not be used once the body has run.
TEST_F(RoutineSchedulerTest, ARoutineThatEndsItsOwnOwnerStopsAtItsNextWait) {
    auto controller = std::make_unique<Lifetime>();
    auto body = [](std::vector<std::string>* log, std::unique_ptr<Lifetime>* controller) -> Routine {
        // Code up to the next co_await still runs, because a coroutine can only be dropped where
        // it suspends.
        log->push_back("running");
        controller->reset(); // the controller is destroyed from inside its own routine
        log->push_back("still on the stack");
        co_await Wait(1s);
        log->push_back("resumed after its owner died");
    };
    const RoutineHandle handle = scheduler.StartRoutine(*controller, body(&log, &controller));
    // The body reached its wait inside StartRoutine, so the routine is already gone when the call
    // returns, and no timer is left behind for it.
    EXPECT_FALSE(handle.Running());
    clock.Advance(5s);
    EXPECT_EQ(log, (std::vector<std::string>{"running", "still on the stack"}));
    EXPECT_EQ(scheduler.RunningCount(), 0u);
    EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(RoutineSchedulerTest, ARoutineStoppingItselfNeverResumes) {
    // Filled in only when StartRoutine returns. The routine may read it through the pointer
    // because its first use comes after the one-second wait.
    RoutineHandle self;
    auto body = [](std::vector<std::string>* log, RoutineHandle* self) -> Routine {
        co_await Wait(1s);
        // Does not unwind the running body: the next line still logs, and the stop takes effect at
        // the following co_await.
        self->Stop();
        log->push_back("after stop, before the next wait");
        co_await Wait(1s);
        log->push_back("must not run");
    };
    self = scheduler.StartRoutine(owner, body(&log, &self));
    clock.Advance(10s);
    EXPECT_EQ(log, (std::vector<std::string>{"after stop, before the next wait"}));
    EXPECT_EQ(scheduler.RunningCount(), 0u);
}

TEST_F(RoutineSchedulerTest, AStaleHandleCannotStopTheRoutineThatReusedItsSlot) {
    RoutineHandle old_handle = scheduler.StartRoutine(owner, Waiter(&log, &clock, 1s, "old"));
    clock.Advance(1s);
    ASSERT_FALSE(old_handle.Running());
    const RoutineHandle new_handle = scheduler.StartRoutine(owner, Waiter(&log, &clock, 1s, "new"));
    // Identity lies in the id, not in the storage. A handle or bare id from the finished routine
    // therefore matches nothing, even if the new one took its place.
    EXPECT_NE(old_handle.Id(), new_handle.Id());
    old_handle.Stop();
    EXPECT_FALSE(scheduler.StopRoutine(old_handle.Id()));
    EXPECT_TRUE(new_handle.Running());
    clock.Advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"old@1000ms", "new@2000ms"}));
}

// Frame waits and timed waits are separate: Advance drives the clock, while only RunFrame resumes
// a NextFrame. The third frame also ends the loop and with it the routine.
TEST_F(RoutineSchedulerTest, NextFrameResumesOncePerFrame) {
    auto body = [](int* frames) -> Routine {
        for (int i = 0; i < 3; ++i) {
            co_await NextFrame();
            ++*frames;
        }
    };
    int frames = 0;
    const RoutineHandle handle = scheduler.StartRoutine(owner, body(&frames));
    clock.Advance(10s);
    EXPECT_EQ(frames, 0) << "time alone does not make a frame";
    scheduler.RunFrame();
    EXPECT_EQ(frames, 1);
    scheduler.RunFrame();
    scheduler.RunFrame();
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(handle.Running());
}

TEST_F(RoutineSchedulerTest, StoppingARoutineWaitingForAFrameDropsIt) {
    auto body = [](int* frames) -> Routine {
        while (true) {
            co_await NextFrame();
            ++*frames;
        }
    };
    int frames = 0;
    RoutineHandle handle = scheduler.StartRoutine(owner, body(&frames));
    // Resumes the loop once, after which it waits for a frame again. The stop thus hits a routine
    // that is still queued as a frame waiter.
    scheduler.RunFrame();
    handle.Stop();
    // A new routine may take the freed slot; the stale frame waiter must not wake it.
    int other_frames = 0;
    scheduler.StartRoutine(owner, body(&other_frames));
    scheduler.RunFrame();
    // The second RunFrame reached only the new routine: the stopped one keeps its single count.
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(other_frames, 1);
}

TEST_F(RoutineSchedulerTest, AnExceptionEndsTheWholeChainAndIsReported) {
    std::vector<std::string> errors;
    // Called once for the whole chain, not once for each routine in it.
    scheduler.SetErrorHandler([&](const std::string& message) { errors.push_back(message); });
    auto thrower = [](std::vector<std::string>* log) -> Routine {
        co_await Wait(1s);
        log->push_back("throwing");
        throw std::runtime_error("answer unreadable");
    };
    // The captured `thrower` stays in this lambda object, which lives until the test ends. It is
    // not part of the coroutine frame.
    auto parent = [thrower](std::vector<std::string>* log) -> Routine {
        co_await thrower(log);
        log->push_back("parent resumed after a failed child");
    };
    const RoutineHandle handle = scheduler.StartRoutine(owner, parent(&log));
    clock.Advance(2s);
    EXPECT_EQ(log, (std::vector<std::string>{"throwing"}));
    ASSERT_EQ(errors.size(), 1u);
    // Searches for the text instead of comparing the whole message, so the scheduler may add words
    // around it.
    EXPECT_NE(errors[0].find("answer unreadable"), std::string::npos);
    EXPECT_FALSE(handle.Running());
}

TEST_F(RoutineSchedulerTest, DestroyingTheSchedulerDestroysEveryFrame) {
    int alive = 0;
    {
        RoutineScheduler local(clock);
        local.StartRoutine(owner, Outer(&log, &alive));
        local.StartRoutine(owner, Inner(&log, &alive));
        // Outer, the Inner it awaits and the separately started Inner make three frames.
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(clock.PendingTimers(), 0u);
    clock.Advance(60s);
    EXPECT_TRUE(log.empty());
    owner.End(); // the owner outlived the scheduler: its end hook must not touch it
}

TEST_F(RoutineSchedulerTest, StoppingFromAFrameDestructorIsSafe) {
    // One routine's frame holds a guard that stops another routine when destroyed.
    struct StopOnDestroy {
        RoutineHandle target;
        ~StopOnDestroy() { target.Stop(); }
    };
    int alive = 0;
    const RoutineHandle victim = scheduler.StartRoutine(owner, Outer(&log, &alive));
    auto body = [](RoutineHandle target) -> Routine {
        StopOnDestroy guard{target};
        co_await Wait(100s);
    };
    RoutineHandle holder = scheduler.StartRoutine(owner, body(victim));
    // One stop ends two routines: destroying this frame runs the guard, which stops the victim and
    // with it both the Outer and the Inner frame.
    holder.Stop();
    EXPECT_FALSE(victim.Running());
    EXPECT_EQ(alive, 0);
}

TEST_F(RoutineSchedulerTest, WaitsInsideTheWindowRunAtTheirOwnTimes) {
    // A wait started by a resumed routine, due inside the same Advance, also runs.
    auto body = [](std::vector<std::string>* log, const ManualClock* clock) -> Routine {
        for (int i = 0; i < 3; ++i) {
            co_await Wait(10s);
            log->push_back(std::to_string(clock->Now().time_since_epoch().count() / 1'000'000'000));
        }
    };
    scheduler.StartRoutine(owner, body(&log, &clock));
    // Each wait counts from the moment its routine resumed, not from the end of the Advance, so
    // the resumes fall at 10, 20 and 30 s, all within the 31 s.
    clock.Advance(31s);
    EXPECT_EQ(log, (std::vector<std::string>{"10", "20", "30"}));
}

TEST_F(RoutineSchedulerTest, RoutineFromKeepsLambdaCapturesAliveAcrossWaits) {
    // The lambda is a temporary; its captured string must still be readable after the wait
    // (the address sanitizer build turns a mistake here into a failure).
    std::vector<std::string>* out = &log;
    // RoutineFrom keeps the callable for as long as the routine needs it. Sixty-four characters
    // are too long for the usual small-string buffer, so the text is on the heap, where a read
    // after its release can be detected.
    scheduler.StartRoutine(owner, RoutineFrom([out, text = std::string(64, 'x')]() -> Routine {
                               co_await Wait(1s);
                               out->push_back(text.substr(0, 3));
                           }));
    clock.Advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"xxx"}));
}

TEST_F(RoutineSchedulerTest, WaitUntilChecksOncePerFrame) {
    bool connected = false;
    int checks = 0;
    auto body = [](bool* connected, int* checks, std::vector<std::string>* log) -> Routine {
        // Copies the pointers, not the values behind them, so the test can change `connected`
        // later and the condition will see it.
        co_await WaitUntil([=] {
            ++*checks;
            return *connected;
        });
        log->push_back("connected");
    };
    scheduler.StartRoutine(owner, body(&connected, &checks, &log));
    // The condition is tested once at the start, before any frame. Two frames then bring the count
    // to 3, and the one that finds it true makes it 4.
    EXPECT_EQ(checks, 1);
    scheduler.RunFrame();
    scheduler.RunFrame();
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(log.empty());
    connected = true;
    scheduler.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"connected"}));
    // One more frame, to show that the condition is no longer polled after it has held.
    scheduler.RunFrame();
    EXPECT_EQ(checks, 4);
}

} // namespace
} // namespace vexo::engine
