// The shared functions: quoted text of payloads, millisecond time stamps in local time, round crop.
#include "ui/ExtensionMethods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vexo::ui {

// GoogleTest calls this to show both values when an EXPECT_EQ on LocalDateTime fails. It is found
// by argument-dependent lookup, which is why it sits in vexo::ui and not in the unnamed namespace
// below. A negative offset brings its own minus sign, so only the plus is added by hand: 19800
// prints as "(UTC+19800s)".
void PrintTo(const LocalDateTime& t, std::ostream* os) {
    *os << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second
        << "." << t.millisecond << " (UTC" << (t.utc_offset_seconds >= 0 ? "+" : "") << t.utc_offset_seconds
        << "s)";
}

namespace {

TEST(ExtensionMethods, JsonToStringTakesTheFirstQuotedText) {
    struct Case {
        const char* name;
        std::string_view input;
        std::string expected;
    };
    // The result is what lies between the first two quotes, so adjacent quotes give empty text
    // even when more follows. With a single quote the rest of the input counts as the quoted text,
    // and with none the result is empty.
    const Case cases[] = {
        {"room code payload", R"(["ABC123",{"x":1}])", "ABC123"},
        {"plain quoted string", R"("R-77")", "R-77"},
        {"empty quotes", R"(""tail")", ""},
        {"only one quote", R"(abc"def)", "def"},
        {"no quote", "12345", ""},
        {"empty text", "", ""},
        {"first of several", R"({"room":"Z9"})", "room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtensionMethods::JsonToString(c.input), c.expected);
    }
}

TEST(ExtensionMethods, JsonToStringWithAPatternTakesTheSecondPiece) {
    struct Case {
        const char* name;
        std::string_view input;
        std::string_view pattern;
        std::string expected;
    };
    // The pattern is a regular expression used as a separator, and the result is the piece at
    // index 1. A leading separator makes piece 0 empty, so ",b,c" gives "b". A captured group
    // becomes a piece of its own: "a-b" split by "(-)" is "a", "-", "b". A group that took no part
    // adds nothing. An empty pattern also matches before the first character, which puts "a" at
    // index 1. An invalid pattern must give empty text, not an exception.
    const Case cases[] = {
        {"comma", "a,b,c", ",", "b"},
        {"several characters", "room::R1::x", "::", "R1"},
        {"class of characters", "a1b22c", "[0-9]+", "b"},
        {"separator at the start", ",b,c", ",", "b"},
        {"no match", "abc", ",", ""},
        {"single split at the end", "abc,", ",", ""},
        {"captured group kept", "a-b", "(-)", "-"},
        {"group that did not take part", "a-b", "(x)?-", "b"},
        {"empty pattern splits every character", "abc", "", "a"},
        {"invalid pattern", "a(b", "(", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtensionMethods::JsonToString(c.input, c.pattern), c.expected);
    }
    // Splitting at the comma would give "b", yet empty text is expected: input of 9002 characters
    // is turned down whole.
    EXPECT_EQ(ExtensionMethods::JsonToString(std::string(9000, 'a') + ",b", ","), "");
}

// Sets the local time zone for one test and restores it.
class TimeZone {
public:
    // The environment is shared by the whole process, so objects of this class must end in reverse
    // order of creation. tzset makes the C library take up the new TZ value.
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // The text is copied because the pointer from getenv may become invalid once setenv
        // changes the variable.
        m_old = m_had ? old : "";
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Runs even when an ASSERT leaves the test early, so the zone does not leak into later tests.
    ~TimeZone() {
        m_had ? ::setenv("TZ", m_old.c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells an unset TZ from an empty one; the two can mean different zones, so the destructor
    // must unset the variable in the first case.
    bool m_had = false;
    std::string m_old;
};

TEST(ExtensionMethods, FromUnixTimeShowsMillisecondsInLocalTime) {
    struct Case {
        const char* name;
        const char* zone;
        std::int64_t millis;
        LocalDateTime expected;
    };
    // POSIX zone strings count hours west of Greenwich as positive, so "IST-5:30" is 19800 seconds
    // ahead of UTC and "EST5" is 18000 behind. Times before the epoch must round down: -1 ms is
    // second -1 plus 999 ms, not second 0 minus 1 ms.
    const Case cases[] = {
        {"epoch in UTC", "UTC0", 0, {1970, 1, 1, 0, 0, 0, 0, 0}},
        {"epoch in India", "IST-5:30", 0, {1970, 1, 1, 5, 30, 0, 0, 19800}},
        {"epoch west of Greenwich", "EST5", 0, {1969, 12, 31, 19, 0, 0, 0, -18000}},
        {"milliseconds kept", "UTC0", 1700000000123, {2023, 11, 14, 22, 13, 20, 123, 0}},
        {"one millisecond before the epoch", "UTC0", -1, {1969, 12, 31, 23, 59, 59, 999, 0}},
        {"leap day", "UTC0", 951782400000, {2000, 2, 29, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that each row's zone is undone before the next row sets its
        // own.
        TimeZone zone(c.zone);
        EXPECT_EQ(ExtensionMethods::FromUnixTime(c.millis), c.expected);
    }
}

TEST(ExtensionMethods, FromUnixTimeReadsTextStrictly) {
    TimeZone zone("UTC0");
    EXPECT_EQ(ExtensionMethods::FromUnixTime(std::string_view("1700000000123")),
              (LocalDateTime{2023, 11, 14, 22, 13, 20, 123, 0}));
    EXPECT_EQ(ExtensionMethods::FromUnixTime(std::string_view("-1000")),
              (LocalDateTime{1969, 12, 31, 23, 59, 59, 0, 0}));
    EXPECT_EQ(ExtensionMethods::FromUnixTime(std::string_view("+0")),
              (LocalDateTime{1970, 1, 1, 0, 0, 0, 0, 0}));
    // The whole text must be an optional sign followed by decimal digits that fit in 64 bits. The
    // row of twenty nines exceeds the largest value, about 9.22e18.
    for (const char* bad : {"", "12a", " 5", "5 ", "1.5", "99999999999999999999", "+", "0x10"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ExtensionMethods::FromUnixTime(std::string_view(bad)), std::nullopt);
    }
    // The far ends of the range still give a moment, never a wrapped one.
    const auto far = ExtensionMethods::FromUnixTime(INT64_MAX);
    ASSERT_TRUE(far.has_value());
    // INT64_MAX milliseconds are roughly 292 million years, so the bound is loose enough not to
    // depend on the local zone.
    EXPECT_GT(far->year, 292000000);
    const auto early = ExtensionMethods::FromUnixTime(INT64_MIN);
    ASSERT_TRUE(early.has_value());
    EXPECT_LT(early->year, -292000000);
}

// Red holds x and green holds y, so pixels differ from one another as long as both sides are at
// most 256. Alpha 255 keeps every source pixel distinct from a cleared one.
Picture Filled(int width, int height) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.rgba.insert(picture.rgba.end(),
                                {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, 255});
        }
    }
    return picture;
}

// Rows are stored one after another with four bytes per pixel: (1, 2) in a picture 100 wide starts
// at byte 804. There is no range check, so x and y must lie inside the picture.
std::array<std::uint8_t, 4> PixelAt(const Picture& picture, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2], picture.rgba[at + 3]};
}

TEST(ExtensionMethods, RoundCropKeepsTheInscribedCircle) {
    const Picture source = Filled(100, 50);
    const Picture cropped = ExtensionMethods::RoundCrop(source);
    ASSERT_EQ(cropped.width, 100);
    ASSERT_EQ(cropped.height, 50);
    ASSERT_TRUE(cropped.Valid());

    struct Case {
        int x;
        int y;
        bool kept;
    };
    // Radius 25 around (50, 25): the rim itself is outside (distance not less than the radius).
    const Case cases[] = {
        {50, 25, true}, {50, 1, true},   {50, 0, false}, {50, 49, true},  {26, 25, true}, {25, 25, false},
        {74, 25, true}, {75, 25, false}, {0, 0, false},  {99, 49, false}, {67, 42, true}, {68, 43, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        if (c.kept) {
            EXPECT_EQ(PixelAt(cropped, c.x, c.y), PixelAt(source, c.x, c.y));
        } else {
            EXPECT_EQ(PixelAt(cropped, c.x, c.y), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        }
    }
    // The source picture is not changed.
    EXPECT_EQ(PixelAt(source, 0, 0)[3], 255);
}

TEST(ExtensionMethods, RoundCropOfABrokenPictureIsEmpty) {
    // A 10 by 10 picture needs 400 bytes, and 12 cover just three pixels.
    Picture broken{10, 10, std::vector<std::uint8_t>(12)};
    EXPECT_EQ(ExtensionMethods::RoundCrop(broken).rgba.size(), 0u);
    Picture negative{-2, 3, {}};
    EXPECT_EQ(ExtensionMethods::RoundCrop(negative).width, 0);
    EXPECT_TRUE(ExtensionMethods::RoundCrop(Picture{}).Valid());
}

} // namespace
} // namespace vexo::ui
