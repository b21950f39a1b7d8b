// Timer store order, cancellation and the manual and scaled clocks.
#include "engine/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo::engine {
namespace {

using namespace std::chrono_literals;

// Pins the behaviour of a timer queue, two clocks built on timers, and the conversion from plain
// seconds to durations. TimerQueue is driven directly with made-up time points, so nothing here
// sleeps: a test adds callbacks, calls RunDue with a time, then compares the order in which they
// ran. ManualClock moves its own time and runs timers on the way, while ScaledClock derives its
// time from a base clock and is polled through RunDueTimers.
TEST(TimerQueue, RunsInDueOrderWithTiesInStartOrder) {
    TimerQueue queue;
    std::vector<std::string> ran;
    const TimePoint t0{};
    // Added first but due fourth, so running in insertion order would already fail the test.
    queue.Add(t0 + 3s, [&] { ran.push_back("c@3"); });
    queue.Add(t0 + 1s, [&] { ran.push_back("a@1"); });
    queue.Add(t0 + 2s, [&] { ran.push_back("b1@2"); });
    queue.Add(t0 + 2s, [&] { ran.push_back("b2@2"); });
    queue.Add(t0 + 2s, [&] { ran.push_back("b3@2"); });
    queue.Add(t0 + 4s, [&] { ran.push_back("d@4"); });

    // The bound is inclusive: the timer due at exactly 3 s runs too, making five of six, and only
    // the one at 4 s stays queued.
    EXPECT_EQ(queue.RunDue(t0 + 3s), 5u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a@1", "b1@2", "b2@2", "b3@2", "c@3"}));
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.NextDue(), t0 + 4s);
}

TEST(TimerQueue, CancelledTimersNeverRunAndIdsDoNotAlias) {
    TimerQueue queue;
    int ran_a = 0;
    int ran_b = 0;
    const TimerId a = queue.Add(TimePoint{} + 1s, [&] { ++ran_a; });
    EXPECT_TRUE(queue.Cancel(a));
    EXPECT_FALSE(queue.Cancel(a)) << "a second cancel reports that nothing was pending";
    // The slot of `a` is reused; the old id must not reach the new timer.
    const TimerId b = queue.Add(TimePoint{} + 1s, [&] { ++ran_b; });
    // Both ids name the same slot, so the slot number alone can't tell them apart. The old id has
    // to differ in something else, or Cancel(a) would remove b's timer.
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_FALSE(queue.Pending(a));
    EXPECT_FALSE(queue.Cancel(a));
    EXPECT_TRUE(queue.Pending(b));
    queue.RunDue(TimePoint{} + 1s);
    EXPECT_EQ(ran_a, 0);
    EXPECT_EQ(ran_b, 1);
    EXPECT_FALSE(queue.Pending(b));
}

TEST(TimerQueue, ManyCancellationsKeepTheHeapSmallAndTheOrderRight) {
    TimerQueue queue;
    std::vector<int> ran;
    std::vector<TimerId> ids;
    for (int i = 0; i < 1000; ++i) {
        // Due times fall as i grows: timer 0 is due at 1000 ms and timer 999 at 1 ms. Correct
        // output is therefore the reverse of the order of adding.
        ids.push_back(
            queue.Add(TimePoint{} + std::chrono::milliseconds(1000 - i), [&ran, i] { ran.push_back(i); }));
    }
    for (int i = 0; i < 1000; ++i) {
        // Nine of ten timers are cancelled, leaving the 100 whose index is a multiple of ten.
        if (i % 10 != 0) {
            ASSERT_TRUE(queue.Cancel(ids[static_cast<std::size_t>(i)]));
        }
    }
    // Size counts what is still pending, so cancelled entries must not show up here even if they
    // were discarded lazily.
    EXPECT_EQ(queue.Size(), 100u);
    queue.RunDue(TimePoint{} + 10s);
    ASSERT_EQ(ran.size(), 100u);
    for (std::size_t k = 0; k < ran.size(); ++k) {
        // The survivor with the highest index is due first: k = 0 gives 990 (due at 10 ms) and k =
        // 99 gives 0 (due at 1000 ms).
        EXPECT_EQ(ran[k], 990 - static_cast<int>(k) * 10);
    }
}

TEST(TimerQueue, TimerAddedByATimerAndAlreadyDueRunsInTheSamePass) {
    TimerQueue queue;
    std::vector<std::string> ran;
    queue.Add(TimePoint{} + 1s, [&] {
        ran.push_back("first");
        // Its due time equals that of "second", but it was started later, so the tie rule puts it
        // behind "second" although it was added while "first" was running.
        queue.Add(TimePoint{} + 1s, [&] { ran.push_back("added, due now"); });
        queue.Add(TimePoint{} + 5s, [&] { ran.push_back("added, later"); });
    });
    queue.Add(TimePoint{} + 1s, [&] { ran.push_back("second"); });
    // The count includes the timer added during the pass: first, second and the nested one. The
    // nested timer due at 5 s lies beyond the 2 s bound and stays queued.
    EXPECT_EQ(queue.RunDue(TimePoint{} + 2s), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "added, due now"}));
}

TEST(ManualClock, AdvanceRunsNestedTimersInOrderAtTheirDueTimes) {
    ManualClock clock;
    std::vector<std::pair<std::string, Duration>> ran;
    // Reading Now() inside the callback shows what time a timer sees. It has to be the timer's own
    // due time, not the 31 s at which the whole advance ends.
    auto note = [&](std::string what) { ran.emplace_back(std::move(what), clock.Now().time_since_epoch()); };

    clock.After(10s, [&] {
        note("outer@10");
        // Falls due before the 15 s timer that was started earlier.
        clock.After(2s, [&] {
            note("inner@12");
            clock.After(1s, [&] { note("innermost@13"); });
        });
        // Beyond the window: must not run.
        clock.After(30s, [&] { note("late@40"); });
    });
    clock.After(15s, [&] { note("plain@15"); });
    // Shares its due time with inner@12 but was started before the advance, whereas the inner
    // timer is started only when outer@10 runs. Start order decides the tie, so this one goes
    // first.
    clock.After(12s, [&] { note("tie@12, started first"); });

    // One advance has to pick up timers that are created while it runs. The delays add up from the
    // due time of the enclosing callback: 10 + 2 + 1 = 13 s for the innermost, and 10 + 30 = 40 s
    // for the late one.
    clock.Advance(31s);

    const std::vector<std::pair<std::string, Duration>> expected{{"outer@10", 10s},
                                                                 {"tie@12, started first", 12s},
                                                                 {"inner@12", 12s},
                                                                 {"innermost@13", 13s},
                                                                 {"plain@15", 15s}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(clock.Now().time_since_epoch(), 31s);
    EXPECT_EQ(clock.PendingTimers(), 1u);
    // 31 s + 9 s lands exactly on the due time of late@40, which again checks the inclusive bound.
    clock.Advance(9s);
    ASSERT_EQ(ran.size(), 6u);
    EXPECT_EQ(ran.back(), std::make_pair(std::string("late@40"), Duration(40s)));
}

TEST(ManualClock, NeverGoesBackwards) {
    ManualClock clock(TimePoint{} + 5s);
    // Both ways of moving back, a negative step and an earlier target, leave the time at 5 s.
    clock.Advance(-3s);
    EXPECT_EQ(clock.Now().time_since_epoch(), 5s);
    clock.AdvanceTo(TimePoint{} + 2s);
    EXPECT_EQ(clock.Now().time_since_epoch(), 5s);
    int ran = 0;
    clock.After(-1s, [&] { ++ran; }); // a negative delay means "now"
    // A zero step moves no time but must still run what is already due.
    clock.Advance(0s);
    EXPECT_EQ(ran, 1);
}

TEST(ScaledClock, ScalesTheBaseAndStaysContinuousWhenTheScaleChanges) {
    ManualClock base;
    ScaledClock scaled(base, 4.0);
    base.Advance(1s);
    EXPECT_EQ(scaled.Now().time_since_epoch(), 4s);
    // Changing the scale may not reinterpret time that has already passed. The 4 s reached so far
    // stay, and the next 2 s of base time add 2 × 0.5 = 1 s, giving 5 s.
    scaled.SetScale(0.5);
    EXPECT_EQ(scaled.Now().time_since_epoch(), 4s);
    base.Advance(2s);
    EXPECT_EQ(scaled.Now().time_since_epoch(), 5s);
    scaled.SetScale(-1.0); // paused
    base.Advance(10s);
    EXPECT_EQ(scaled.Now().time_since_epoch(), 5s);

    int ran = 0;
    scaled.SetScale(10.0);
    // The scaled time is 5 s here, so the timer is due at 35 s, which is 3 s of base time at scale
    // 10. After 2900 ms the scaled clock reads 34 s and nothing may run; the last 100 ms complete
    // it.
    scaled.After(30s, [&] { ++ran; });
    base.Advance(2900ms);
    scaled.RunDueTimers();
    EXPECT_EQ(ran, 0);
    base.Advance(100ms);
    scaled.RunDueTimers();
    EXPECT_EQ(ran, 1);
}

TEST(Seconds, ConvertsGameSecondsSafely) {
    struct Case {
        const char* name;
        double seconds;
        Duration expected;
    };
    // Negative and NaN input both become zero. 0.09 has no exact binary form, yet the result must
    // equal 90 ms exactly, so a conversion that merely cuts off the remainder could miss it.
    const Case cases[] = {
        {"half a second", 0.5, 500ms}, {"turn clock", 31.0, 31s},
        {"hop", 0.09, 90ms},           {"zero", 0.0, 0ns},
        {"negative", -2.0, 0ns},       {"nan", std::numeric_limits<double>::quiet_NaN(), 0ns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Seconds(c.seconds), c.expected);
    }
    // Infinity fits no finite duration. The test only asks for a positive result, since an
    // overflowing conversion could turn negative.
    EXPECT_GT(Seconds(std::numeric_limits<double>::infinity()), Duration::zero());
    EXPECT_DOUBLE_EQ(ToSeconds(1500ms), 1.5);
}

} // namespace
} // namespace vexo::engine
