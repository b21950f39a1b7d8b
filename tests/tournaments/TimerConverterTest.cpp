// Durations and countdown texts of the tournament screens.
#include "tournaments/TimerConverter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono;
using vexo::tournaments::ShownDuration;
using vexo::tournaments::SplitSpan;
using vexo::tournaments::StartCountdownText;

TEST(TimerConverter, ShownDurations) {
    struct Case {
        const char* name;
        double ms;
        const char* expected;
    };
    // Minutes are rounded before they are split into hours. 4'050'000 ms is 67.5 min and goes to
    // the even 68, while 82.5 goes to the even 82. 59.6 becomes 60 and must read "1 h", not "60
    // min".
    const Case cases[] = {
        {"90 minutes", 5'400'000, "1 h 30 min"},
        {"two hours", 7'200'000, "2 h"},
        {"20 minutes", 1'200'000, "20 min"},
        {"half an hour", 1'800'000, "30 min"},
        {"a half minute rounds to even (67.5 min)", 4'050'000, "1 h 8 min"},
        {"a half minute rounds to even (82.5 min)", 4'950'000, "1 h 22 min"},
        {"59.6 minutes round up to the hour", 3'576'000, "1 h"},
        {"nothing", 0, "0 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownDuration(c.ms), c.expected);
    }
}

TEST(TimerConverter, StartCountdownTexts) {
    struct Case {
        const char* name;
        milliseconds span;
        const char* expected;
        bool over;
    };
    // The day part is rounded but the hours are the remainder after whole days: 36 h is 1.5 days,
    // shown as 2d, with 36 - 24 = 12h. A span counts as over once less than a full second is left,
    // and a past span keeps its minus sign.
    const Case cases[] = {
        {"30 hours", hours(30), "1d 6h 0m 0s ", false},
        {"12 hours: no day part", hours(12), "12h 0m 0s ", false},
        {"36 hours: 1.5 days round to even 2", hours(36), "2d 12h 0m 0s ", false},
        {"60 hours: 2.5 days round to even 2", hours(60), "2d 12h 0m 0s ", false},
        {"under a second is over", milliseconds(999), "0h 0m 0s ", true},
        {"a second", seconds(1), "0h 0m 1s ", false},
        {"past", -minutes(5), "0h -5m 0s ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = SplitSpan(c.span);
        EXPECT_EQ(StartCountdownText(parts), c.expected);
        EXPECT_EQ(parts.Over(), c.over);
    }
}

// These values exceed any 64-bit count of milliseconds, so the conversion has to limit them, and
// by enough that `far - before` still fits. NaN has no integer value and becomes the epoch.
TEST(TimerConverter, FarInstantsDoNotOverflow) {
    const auto far = vexo::tournaments::FromEpochMilliseconds(1e300);
    const auto before = vexo::tournaments::FromEpochMilliseconds(-1e300);
    EXPECT_GT(far, before);
    EXPECT_FALSE(SplitSpan(far - before).Over());
    EXPECT_EQ(vexo::tournaments::FromEpochMilliseconds(std::nan("")).time_since_epoch().count(), 0);
}

// Each result is 1.5, so a conversion that cut down to whole units would fail.
TEST(TimerConverter, Conversions) {
    using vexo::tournaments::TimerConverter;
    EXPECT_DOUBLE_EQ(TimerConverter::MiliSecondToSeconds(1500), 1.5);
    EXPECT_DOUBLE_EQ(TimerConverter::MiliSecondToMinutes(90'000), 1.5);
    EXPECT_DOUBLE_EQ(TimerConverter::MiliSecondToHours(5'400'000), 1.5);
    EXPECT_DOUBLE_EQ(TimerConverter::MiliSecondToDay(129'600'000), 1.5);
}

} // namespace
