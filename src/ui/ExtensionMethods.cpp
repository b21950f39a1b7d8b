// Shared small functions of the game screens.
#include "ui/ExtensionMethods.h"

#include <charconv>
#include <ctime>
// GCC 12 reports a "may be used uninitialized" inside std::regex's own compiler when it is
// inlined under the sanitizers (a false alarm of the library's state copies); the silence
// covers the library's lines only, not this file's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace vexo::ui {
namespace {

// Patterns and targets longer than this are refused: the regex engine recurses per character,
// so a long text could exhaust the stack. Payloads of the realtime events are far shorter.
constexpr std::size_t kMaxRegexInput = 8 * 1024;

} // namespace

std::string ExtensionMethods::JsonToString(std::string_view target, std::string_view s) {
    if (target.size() > kMaxRegexInput || s.size() > kMaxRegexInput) {
        return {};
    }
    try {
        const std::regex pattern{std::string(s)};
        const std::string text(target);
        // Pieces in order: the text before each match, then the groups the match captured.
        std::vector<std::string> pieces;
        auto last = text.cbegin();
        for (auto it = std::sregex_iterator(text.cbegin(), text.cend(), pattern);
             it != std::sregex_iterator(); ++it) {
            const std::smatch& match = *it;
            pieces.emplace_back(last, match[0].first);
            for (std::size_t group = 1; group < match.size(); ++group) {
                if (match[group].matched) {
                    pieces.emplace_back(match[group].str());
                }
            }
            last = match[0].second;
            if (pieces.size() >= 2) {
                return pieces[1];
            }
        }
        pieces.emplace_back(last, text.cend());
        return pieces.size() >= 2 ? pieces[1] : std::string();
    } catch (const std::regex_error&) {
        return {};
    }
}

std::string ExtensionMethods::JsonToString(std::string_view target) {
    const std::size_t first = target.find('"');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t second = target.find('"', first + 1);
    const std::size_t end = second == std::string_view::npos ? target.size() : second;
    return std::string(target.substr(first + 1, end - first - 1));
}

std::optional<LocalDateTime> ExtensionMethods::FromUnixTime(std::int64_t unixTime) {
    // Floor division, so that a moment before 1970 falls in the right second.
    std::int64_t seconds = unixTime / 1000;
    std::int64_t millis = unixTime % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t when = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(when) != seconds) {
        return std::nullopt;
    }
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return std::nullopt;
    }
    LocalDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.millisecond = static_cast<int>(millis);
    result.utc_offset_seconds = local.tm_gmtoff;
    return result;
}

std::optional<LocalDateTime> ExtensionMethods::FromUnixTime(std::string_view unixTime) {
    std::int64_t value = 0;
    const char* first = unixTime.data();
    const char* last = unixTime.data() + unixTime.size();
    // A leading '+' is accepted as integer parsing of the platform does.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return FromUnixTime(value);
}

Picture ExtensionMethods::RoundCrop(const Picture& sourceTexture) {
    if (!sourceTexture.Valid()) {
        return {};
    }
    Picture result = sourceTexture;
    const int w = sourceTexture.width;
    const int h = sourceTexture.height;
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    const double radius = std::min(w, h) / 2.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) {
                continue;
            }
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
            // Fully transparent: the colour channels are cleared too, so nothing bleeds when scaled.
            result.rgba[at] = result.rgba[at + 1] = result.rgba[at + 2] = result.rgba[at + 3] = 0;
        }
    }
    return result;
}

} // namespace vexo::ui
