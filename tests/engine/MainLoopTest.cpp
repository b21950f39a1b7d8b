// The frame pump on the manual clock.
#include "engine/MainLoop.h"

#include "engine/FrameRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexo::engine {
namespace {

using namespace std::chrono_literals;

// Time moves only when a test moves it, so frames, waits and timers come out the same on every
// run. RunFrame makes one frame at the clock's present time, while Advance moves the clock through
// a span and runs what falls due on the way. Routines, late calls and handlers are tied to an
// owner's lifetime, and most tests write what ran into log and compare the order. The clock is
// declared before the loop because the loop is built from it.
class MainLoopTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainLoop loop{clock};
    Lifetime owner;
    std::vector<std::string> log;
};

TEST_F(MainLoopTest, AFrameRunsPostsThenRoutinesThenHandlers) {
    // The log comes in as a parameter, which is copied into the coroutine's own frame. A capture
    // would stay in the lambda object, and the routine would depend on that object outliving it.
    auto body = [](std::vector<std::string>* log) -> Routine {
        co_await NextFrame();
        log->push_back("routine");
    };
    loop.Scheduler().StartRoutine(owner, body(&log));
    loop.OnFrame(owner.Token(),
                 [&](const FrameInfo& frame) { log.push_back("frame " + std::to_string(frame.index)); });
    // Posted last but run first: the order comes from the stages of a frame, not from the order of
    // these calls.
    loop.GetDispatcher().Post([&] { log.push_back("post"); });
    loop.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"post", "routine", "frame 1"}));
}

TEST_F(MainLoopTest, AFrameRateAskedForLastsOneFrame) {
    int frames_left = 2;
    loop.OnFrame(owner.Token(), [&](const FrameInfo&) {
        // Asks in the first two frames only: the counter goes 2, 1, 0, and in the third frame 0 >
        // 0 is false.
        if (frames_left-- > 0) {
            loop.RequestFrameRate(kAmbientFrameRate);
            loop.RequestFrameRate(12); // the highest asked wins
        }
    });
    EXPECT_EQ(loop.RequestedFrameRate(), 0);
    loop.RunFrame();
    EXPECT_EQ(loop.RequestedFrameRate(), kAmbientFrameRate);
    loop.RunFrame();
    EXPECT_EQ(loop.RequestedFrameRate(), kAmbientFrameRate);
    loop.RunFrame();
    EXPECT_EQ(loop.RequestedFrameRate(), 0) << "the handler stopped asking";
    loop.RequestFrameRate(1000);
    EXPECT_EQ(loop.RequestedFrameRate(), kMotionFrameRate) << "no rate above the display's";
}

TEST_F(MainLoopTest, AdvanceRunsEveryWaitAndLateCallOfTheWindowInOrder) {
    // A 30 s turn clock that ticks every second, and a 31 s watchdog that fires after it.
    auto turn_clock = [](std::vector<std::string>* log, const ManualClock* clock) -> Routine {
        for (int left = 30; left > 0; --left) {
            // Thirty waits must add up to exactly 30000 ms. If each one were rounded up to the
            // next frame, the clock would run late.
            co_await Wait(1.0);
        }
        log->push_back("turn over at " + std::to_string(clock->Now().time_since_epoch() / 1ms) + "ms");
    };
    loop.Scheduler().StartRoutine(owner, turn_clock(&log, &clock));
    // Due exactly at the end of the 31 s window, so the window includes its last moment.
    loop.Scheduler().LateCall(owner, 31.0, [&] {
        log.push_back("watchdog at " + std::to_string(clock.Now().time_since_epoch() / 1ms) + "ms");
        // Added while the window's last call runs, with no delay, so it is due at once and must
        // not be left for the next Advance.
        loop.Scheduler().LateCall(owner, 0.0, [&] { log.push_back("follow-up in the same window"); });
    });
    loop.Advance(31s);
    EXPECT_EQ(log, (std::vector<std::string>{"turn over at 30000ms", "watchdog at 31000ms",
                                             "follow-up in the same window"}));
    EXPECT_EQ(clock.Now().time_since_epoch(), 31s);
    EXPECT_EQ(loop.Scheduler().RunningCount(), 0u);
}

TEST_F(MainLoopTest, AdvanceMakesFramesForFrameWaits) {
    auto body = [](int* frames) -> Routine {
        while (true) {
            co_await NextFrame();
            ++*frames;
        }
    };
    int frames = 0;
    loop.Scheduler().StartRoutine(owner, body(&frames));
    loop.Advance(1s);
    // 1 s in frames of 1/60 s: 60 frames (the last one a few nanoseconds shorter).
    EXPECT_EQ(loop.FrameCount(), 60u);
    // The endless routine wakes once per frame, neither skipping one nor running twice.
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(clock.Now().time_since_epoch(), 1s);
}

TEST_F(MainLoopTest, FixedStepsFollowElapsedTimeAndDropALongStall) {
    int steps = 0;
    double last_delta = -1;
    loop.OnFrame(owner, [&](const FrameInfo& frame) { last_delta = frame.DeltaSeconds(); });
    loop.OnFixedStep(owner, [&](Duration step) {
        EXPECT_EQ(step, 20ms);
        ++steps;
    });
    // The first frame sets the starting point: no time has passed, so no step runs.
    loop.RunFrame();
    clock.Advance(50ms);
    loop.RunFrame();
    // 50 ms holds two steps of 20 ms and leaves a backlog of 10 ms. That is why game time, which
    // moves by whole steps, reads 40 ms while frame time reads 50 ms.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(loop.GameTime(), 40ms);
    EXPECT_EQ(loop.FrameTime(), 50ms);
    EXPECT_DOUBLE_EQ(last_delta, 0.05);
    clock.Advance(10ms); // backlog 10 + 10 = 20 ms
    loop.RunFrame();
    EXPECT_EQ(steps, 3);
    clock.Advance(10s); // a stall: at most 8 steps, the rest is skipped
    loop.RunFrame();
    // 10 s would be 500 steps, but one frame runs 8 at most: 3 + 8 = 11.
    EXPECT_EQ(steps, 11);
    // Half a step: it is too little alone, so a step here could only come from backlog kept after
    // the stall.
    clock.Advance(10ms);
    loop.RunFrame();
    EXPECT_EQ(steps, 11) << "the skipped backlog does not come back";
}

TEST_F(MainLoopTest, HandlersOfADeadOwnerOrRemovedOnesStop) {
    // Held by pointer so that this owner can die in the middle of the test while the other lives
    // on.
    auto controller = std::make_unique<Lifetime>();
    int a = 0;
    int b = 0;
    int c = 0;
    loop.OnFrame(controller->Token(), [&](const FrameInfo&) { ++a; });
    const HandlerId removed = loop.OnFrame(owner, [&](const FrameInfo&) { ++b; });
    // Registered after the handler it removes, so that one has already run in the first frame and
    // b reaches 1. In the second frame the same id is removed again, which has no effect.
    loop.OnFrame(owner.Token(), [&](const FrameInfo&) {
        ++c;
        // Removing and adding from inside a handler is safe; the new one starts next frame.
        loop.RemoveHandler(removed);
        // Adds the extra handler once only; without the test each frame would add another.
        if (c == 1) {
            loop.OnFrame(owner.Token(), [&](const FrameInfo&) { log.push_back("added"); });
        }
    });
    loop.RunFrame();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(log.empty());
    controller.reset();
    loop.RunFrame();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"added"}));
}

TEST_F(MainLoopTest, ExceptionsFromCallbacksAreReportedAndTheLoopGoesOn) {
    std::vector<std::string> errors;
    loop.SetErrorHandler([&](const std::string& message) { errors.push_back(message); });
    auto throwing_routine = []() -> Routine {
        co_await Wait(0.01);
        throw std::runtime_error("routine failed");
    };
    loop.GetDispatcher().Post([] { throw std::runtime_error("task failed"); });
    loop.GetDispatcher().Post([&] { log.push_back("next task"); });
    clock.After(5ms, [] { throw std::runtime_error("timer failed"); });
    clock.After(5ms, [&] { log.push_back("next timer"); });
    loop.Scheduler().StartRoutine(owner, throwing_routine());
    bool thrown = false;
    loop.OnFrame(owner, [&](const FrameInfo&) {
        // Throws in one frame only, since the test expects each error exactly once and Advance may
        // run several frames.
        if (!thrown) {
            thrown = true;
            throw 42; // not even a std::exception
        }
    });
    loop.OnFrame(owner, [&](const FrameInfo&) { log.push_back("next handler"); });

    // Long enough for the timers at 5 ms and the routine's wait of 10 ms, and for at least one
    // frame.
    loop.Advance(20ms);

    EXPECT_EQ(std::count(log.begin(), log.end(), "next task"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "next timer"), 1);
    EXPECT_GE(std::count(log.begin(), log.end(), "next handler"), 1);
    const std::vector<std::string> fragments{"task failed", "timer failed", "routine failed",
                                             "frame handler threw a non-standard exception"};
    for (const auto& fragment : fragments) {
        SCOPED_TRACE(fragment);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.find(fragment) != std::string::npos; }),
                  1);
    }
    // Each fragment was found once, so equal sizes mean that no other error was reported.
    EXPECT_EQ(errors.size(), fragments.size());
}

} // namespace
} // namespace vexo::engine
