// Futures awaited by routines and resolved by callbacks.
#include "engine/Future.h"

#include "engine/Dispatcher.h"
#include "engine/RoutineScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vexo::engine {
namespace {

using namespace std::chrono_literals;

// Tests how a coroutine waits on a Future and what happens when a callback resolves it. A routine
// started on the scheduler runs up to its co_await, and Resolve later continues it with the value;
// the shared log shows which parts ran and when. The cases vary who goes away first: the waiter,
// its owner or the scheduler.
class FutureTest : public ::testing::Test {
protected:
    // Declared before the scheduler, which is built on it and so must be constructed after and
    // destroyed before it.
    ManualClock clock;
    RoutineScheduler scheduler{clock};
    std::vector<std::string> log;
};

// The future is taken by value, so the coroutine keeps its own handle to the shared result while
// suspended. The log is a plain pointer and must outlive the routine.
Routine AwaitAnswer(Future<std::string> answer, std::vector<std::string>* log) {
    log->push_back("asked");
    const std::string text = co_await answer;
    log->push_back("got " + text);
}

TEST_F(FutureTest, ResolvingResumesTheWaitingRoutineWithTheValue) {
    Lifetime owner;
    Future<std::string> answer;
    const RoutineHandle handle = scheduler.StartRoutine(owner, AwaitAnswer(answer, &log));
    // Time alone does not continue the routine; only resolving the future does.
    clock.Advance(5s);
    EXPECT_EQ(log, (std::vector<std::string>{"asked"}));
    EXPECT_TRUE(answer.Resolve("ok"));
    // The log is already complete when Resolve returns, so the waiter was continued inside that
    // call, with no scheduler step in between.
    EXPECT_EQ(log, (std::vector<std::string>{"asked", "got ok"}));
    EXPECT_FALSE(handle.Running());
    EXPECT_FALSE(answer.Resolve("again")) << "the first value wins";
    EXPECT_EQ(*answer.Peek(), "ok");
}

TEST_F(FutureTest, AResolvedFutureContinuesAtOnceAndServesSeveralWaiters) {
    Lifetime owner;
    Future<std::string> answer;
    scheduler.StartRoutine(owner, AwaitAnswer(answer, &log));
    scheduler.StartRoutine(owner, AwaitAnswer(answer, &log));
    answer.Resolve("shared");
    // Started after the value is there, so it doesn't suspend: its "asked" and "got shared" follow
    // each other directly. The value also stays available after two waiters have read it.
    scheduler.StartRoutine(owner, AwaitAnswer(answer, &log));
    EXPECT_EQ(
        log, (std::vector<std::string>{"asked", "asked", "got shared", "got shared", "asked", "got shared"}));
}

TEST_F(FutureTest, ALateCompletionAfterTheOwnerDiedIsDropped) {
    auto controller = std::make_unique<Lifetime>();
    Future<std::string> answer;
    const RoutineHandle handle = scheduler.StartRoutine(*controller, AwaitAnswer(answer, &log));
    // Destroying the owner stops its routine, so the later Resolve has nobody to continue. It
    // still returns true, because it was the first to set the value.
    controller.reset();
    EXPECT_FALSE(handle.Running());
    EXPECT_TRUE(answer.Resolve("late"));
    EXPECT_EQ(log, (std::vector<std::string>{"asked"}));
}

TEST_F(FutureTest, AStoppedWaiterIsForgottenButOthersStillResume) {
    Lifetime owner;
    Future<std::string> answer;
    RoutineHandle first = scheduler.StartRoutine(owner, AwaitAnswer(answer, &log));
    scheduler.StartRoutine(owner, AwaitAnswer(answer, &log));
    // Removes one waiter while the other stays registered, so a single "got x" is expected for two
    // "asked".
    first.Stop();
    answer.Resolve("x");
    EXPECT_EQ(log, (std::vector<std::string>{"asked", "asked", "got x"}));
}

TEST_F(FutureTest, ACompletionPostedFromAnotherThreadArrivesOnTheDrainingThread) {
    Lifetime owner;
    Dispatcher dispatcher;
    Future<int> status;
    // The lambda takes what it needs as parameters instead of captures. Captures live in the
    // lambda object, which a suspended coroutine might outlive; parameters are kept in the
    // coroutine itself.
    auto body = [](Future<int> status, std::vector<std::string>* log) -> Routine {
        const int value = co_await status;
        log->push_back("status " + std::to_string(value));
    };
    scheduler.StartRoutine(owner, body(status, &log));
    // The worker only posts; the future is resolved inside the task, so the routine continues on
    // the thread that drains. Joining first makes sure the task is queued before the log is
    // checked.
    std::thread worker([&] { dispatcher.Post([status] { status.Resolve(1); }); });
    worker.join();
    EXPECT_TRUE(log.empty()) << "nothing runs until the main thread drains";
    dispatcher.Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"status 1"}));
}

TEST_F(FutureTest, MoveOnlyValuesAndVoidFutures) {
    Lifetime owner;
    Future<std::unique_ptr<int>> boxed;
    Future<void> done;
    auto body = [](Future<std::unique_ptr<int>> boxed, Future<void> done,
                   std::vector<std::string>* log) -> Routine {
        // A unique_ptr can't be copied, so awaiting has to move the value out of the future.
        std::unique_ptr<int> value = co_await boxed;
        log->push_back("boxed " + std::to_string(*value));
        co_await done;
        log->push_back("done");
    };
    scheduler.StartRoutine(owner, body(boxed, done, &log));
    boxed.Resolve(std::make_unique<int>(7));
    // The routine has gone on to its second co_await and waits there, so "done" must not appear
    // yet.
    EXPECT_EQ(log, (std::vector<std::string>{"boxed 7"}));
    EXPECT_TRUE(done.Resolve());
    EXPECT_FALSE(done.Resolve());
    EXPECT_EQ(log, (std::vector<std::string>{"boxed 7", "done"}));
}

TEST_F(FutureTest, AFutureOutlivingTheSchedulerResolvesSafely) {
    Lifetime owner;
    Future<std::string> answer;
    {
        // The scheduler ends with this block while the owner and the future live on. Resolving
        // afterwards must not reach the routine that was waiting in it.
        RoutineScheduler local(clock);
        local.StartRoutine(owner, AwaitAnswer(answer, &log));
    }
    EXPECT_TRUE(answer.Resolve("after the scheduler"));
    EXPECT_EQ(log, (std::vector<std::string>{"asked"}));
}

} // namespace
} // namespace vexo::engine
