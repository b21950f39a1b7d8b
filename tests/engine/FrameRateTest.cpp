// The wait for the next frame: the frame rate asked for, the next timer and the idle wake.
#include "engine/FrameRate.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

using namespace std::chrono_literals;

// Checks the arithmetic that decides how long the loop may sleep. FrameInterval turns a rate into
// a duration, rounded up to whole nanoseconds and capped at the motion rate; NextFrameWait then
// takes the earliest of next frame, next timer and idle wake.
TEST(FrameRateTest, IntervalsNeverGiveAFrameMoreThanAsked) {
    EXPECT_EQ(FrameInterval(kMotionFrameRate), 16'666'667ns);
    EXPECT_EQ(FrameInterval(24), 41'666'667ns);
    EXPECT_EQ(FrameInterval(1), 1s);
    EXPECT_EQ(FrameInterval(240), FrameInterval(kMotionFrameRate)) << "no rate above the display's";
}

TEST(FrameRateTest, WaitEndsAtTheFirstOfFrameTimerAndIdleWake) {
    struct Case {
        const char* name;
        int rate;
        Duration since_frame_start;
        // Counted from now, not from the start of the frame: 10 ms stays 10 ms although 5 ms have
        // passed.
        std::optional<Duration> until_timer;
        Duration expected;
    };
    const Duration idle = 1s;
    // A rate of 0 means no frame is due, leaving timer and idle wake. At 60 the wait is 16,666,667
    // - 5,000,000 = 11,666,667 ns. Overdue work gives a negative wait, which is returned as it is
    // and not clamped to zero.
    const Case cases[] = {
        {"nothing animates, no timer: the idle wake", 0, 5ms, std::nullopt, idle},
        {"nothing animates: the next timer", 0, 5ms, 300ms, 300ms},
        {"a timer later than the idle wake", 0, 5ms, 3s, idle},
        {"motion: the next 60th of a second after the frame began", 60, 5ms, std::nullopt, 11'666'667ns},
        {"ambient: the next 24th", 24, 5ms, 2s, 36'666'667ns},
        {"ambient with a timer before its frame", 24, 5ms, 10ms, 10ms},
        {"a frame overdue: due now", 60, 20ms, std::nullopt, -3'333'333ns},
        {"a timer overdue: due now", 24, 1ms, -2ms, -2ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextFrameWait(c.rate, c.since_frame_start, c.until_timer, idle), c.expected);
    }
}

} // namespace
} // namespace vexo::engine
