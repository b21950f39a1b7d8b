// Shared small functions: the first quoted text of a payload, a time stamp in milliseconds as
// local time, and a picture cut to a circle.
#pragma once

#include "engine/Picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::ui {

// The engine's RGBA picture, under the name the game code uses.
using Picture = engine::Picture;

// A moment in local time, as the clock of this machine shows it.
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    long utc_offset_seconds = 0; // local time minus UTC at that moment

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

struct ExtensionMethods {
    // `target` split with the regular expression `s` (text captured by groups of `s` is kept
    // between the pieces); the second piece, or empty text when there is none, when `s` is not a
    // valid expression, or when either is longer than 8 KiB.
    static std::string JsonToString(std::string_view target, std::string_view s);
    // The text between the first and the second double quote of `target` (to the end when there
    // is only one); empty text when `target` holds no double quote.
    static std::string JsonToString(std::string_view target);

    // 1970-01-01 00:00:00 UTC plus `unixTime` milliseconds, in local time; nullopt when the moment
    // cannot be shown (beyond the calendar of this machine).
    static std::optional<LocalDateTime> FromUnixTime(std::int64_t unixTime);
    // The same from decimal text of a 64-bit integer; nullopt when the text is not one.
    static std::optional<LocalDateTime> FromUnixTime(std::string_view unixTime);

    // A new picture of the same size in which a pixel keeps its colour when its distance from
    // (width / 2, height / 2), measured from its integer coordinates, is less than
    // min(width, height) / 2, and is fully transparent otherwise. An invalid picture gives an
    // empty one.
    static Picture RoundCrop(const Picture& sourceTexture);
};

} // namespace vexo::ui
