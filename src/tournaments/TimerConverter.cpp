/*
 * Turns millisecond values into the texts of the tournament screens. A countdown starts from an
 * instant built by FromEpochMilliseconds, whose clamping keeps later subtraction in range.
 * SplitSpan then cuts the remaining time into SpanParts, from which the two countdown formatters
 * build their text. The duration and date formatters work on their own, and nothing here keeps
 * state between calls.
 */
#include "tournaments/TimerConverter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

namespace vexo::tournaments {
namespace {

// About 126 years either way of 1970: beyond any date a tournament has, and the difference of two
// such instants still fits the system clock's nanosecond count.
constexpr double kMaxMilliseconds = 4.0e12;

// to_chars writes the fewest digits that read back as the same double, so 2.0 gives "2". It adds
// no terminating null, hence the string is built up to `end`.
std::string Shortest(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

} // namespace

// In whole minutes, as a player reads a length: "30 min", "2 h", "1 h 30 min".
std::string ShownDuration(double duration_ms) {
    const double hours = TimerConverter::MiliSecondToHours(duration_ms);
    // NaN, infinity and lengths of zero or less stop here, before the cast to an integer below.
    if (!std::isfinite(hours) || hours <= 0) {
        return "0 min";
    }
    // nearbyint rounds half to even in the default rounding mode.
    const auto minutes = static_cast<std::int64_t>(std::nearbyint(std::min(hours, 1.0e9) * 60));
    // The test uses the rounded minutes, so 59.7 minutes becomes 60 and reads "1 h", not "60 min".
    if (minutes < 60) {
        return std::to_string(minutes) + " min";
    }
    // 5,400,000 ms is 90 minutes: whole 1, rest 30, "1 h 30 min". A rest of zero is left out.
    const std::int64_t whole = minutes / 60;
    const std::int64_t rest = minutes % 60;
    return std::to_string(whole) + " h" + (rest != 0 ? " " + std::to_string(rest) + " min" : "");
}

std::chrono::system_clock::time_point FromEpochMilliseconds(double milliseconds) {
    // NaN fails both range tests below, so it must be replaced before the cast.
    if (std::isnan(milliseconds)) {
        milliseconds = 0;
    }
    if (milliseconds > kMaxMilliseconds) {
        milliseconds = kMaxMilliseconds;
    }
    if (milliseconds < -kMaxMilliseconds) {
        milliseconds = -kMaxMilliseconds;
    }
    const auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(ms));
}

// Division and % both truncate toward zero, so -61,000 ms gives minutes -1 and seconds -1, and
// Over() holds for a past span. 93,784,000 ms gives 1, 2, 3 and 4.
SpanParts SplitSpan(std::chrono::system_clock::duration span) {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(span).count();
    SpanParts parts;
    parts.days = ms / 86'400'000;
    parts.hours = ms / 3'600'000 % 24;
    parts.minutes = ms / 60'000 % 60;
    parts.seconds = ms / 1000 % 60;
    parts.total_days = TimerConverter::MiliSecondToDay(static_cast<double>(ms));
    return parts;
}

std::string DaysHoursMinutes(const SpanParts& parts) {
    return std::to_string(parts.days) + "d " + std::to_string(parts.hours) + "h " +
           std::to_string(parts.minutes) + "m ";
}

std::string StartCountdownText(const SpanParts& parts) {
    std::string text;
    if (parts.total_days >= 1) {
        text = Shortest(std::nearbyint(parts.total_days)) + "d ";
    }
    return text + std::to_string(parts.hours) + "h " + std::to_string(parts.minutes) + "m " +
           std::to_string(parts.seconds) + "s ";
}

std::string ShortDateLongTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // An instant whose local year cannot be represented gives an empty text.
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
    return buffer;
}

} // namespace vexo::tournaments
