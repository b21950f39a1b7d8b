// Milliseconds as the tournament screens show them: the converter, the shown duration of a
// tournament and the countdown texts, all computed from instants given by the caller (the
// server clock), never from the machine's clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vexo::tournaments {

struct TimerConverter {
    static double MiliSecondToSeconds(double miliseconds) { return miliseconds / 1000; }
    static double MiliSecondToMinutes(double miliseconds) { return miliseconds / 1000 / 60; }
    static double MiliSecondToHours(double miliseconds) { return miliseconds / 1000 / 60 / 60; }
    static double MiliSecondToDay(double milisecond) { return milisecond / 1000 / 60 / 60 / 24; }
};

// A tournament's length: its hours rounded to two decimals (half to even) in the shortest
// decimal form, then " h" (90 minutes give "1.5 h").
std::string ShownDuration(double duration_ms);

// An instant given as milliseconds since 1970-01-01 UTC. Values beyond a few hundred
// thousand years, and NaN, are clamped so that arithmetic on them cannot overflow.
std::chrono::system_clock::time_point FromEpochMilliseconds(double milliseconds);

// A span split as the countdowns show it: each component truncated toward zero, so a span in
// the past has components of zero or less.
struct SpanParts {
    std::int64_t days = 0;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    double total_days = 0;

    // Less than one second left, or past.
    bool Over() const { return days <= 0 && hours <= 0 && minutes <= 0 && seconds <= 0; }
};

SpanParts SplitSpan(std::chrono::system_clock::duration span);

// "1d 2h 3m " of a registration deadline.
std::string DaysHoursMinutes(const SpanParts& parts);
// The start countdown: the total days rounded (half to even) and "d " when there is at least one
// day, then "2h 3m 4s ".
std::string StartCountdownText(const SpanParts& parts);

// "M/d/yyyy h:mm:ss AM" of an instant in the machine's time zone.
std::string ShortDateLongTime(std::chrono::system_clock::time_point when);

} // namespace vexo::tournaments
