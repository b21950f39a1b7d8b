// Text fitting with a fake monospaced font: every character is half the font size wide and a
// line is 1.2 font sizes high, so each case's figures can be worked out by hand.
#include "engine/TextFit.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

std::size_t CodePoints(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

TextExtent Monospace(std::string_view text, float size) {
    return {0.5f * size * static_cast<float>(CodePoints(text)), 1.2f * size};
}

struct Case {
    const char* name;
    const char* text;
    float box_width;
    float box_height;
    float font_size;
    float min_font_size;
    bool wrap;
    float expected_size;
    std::vector<std::string> expected_lines;
    bool expected_ellipsis;
};

TEST(TextFitTest, ShrinksThenCutsWithAnEllipsis) {
    const Case cases[] = {
        // 8 characters at 10 are 40 wide.
        {"fits as it is", "Settings", 40, 12, 10, 6, false, 10, {"Settings"}, false},
        // 8 characters at 9 are 36 wide, at 10 they are 40.
        {"shrinks by steps until it fits", "Settings", 36, 12, 10, 6, false, 9, {"Settings"}, false},
        {"shrinks only as far as needed for the height", "Hi", 100, 9.6f, 10, 6, false, 8, {"Hi"}, false},
        // At the minimum 6 a character is 3 wide: 7 of them fit 21, with the ellipsis 6 + 1.
        {"cut at the minimum size", "Settings menu", 21, 12, 10, 6, false, 6, {"Settin\u2026"}, true},
        {"no trailing space before the ellipsis",
         "Add cash now",
         15,
         12,
         10,
         6,
         false,
         6,
         {"Add\u2026"},
         true},
        {"a multibyte character is never split",
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         15,
         12,
         10,
         6,
         false,
         6,
         {"\u00e9\u00e9\u00e9\u00e9\u2026"},
         true},
        {"nothing but the ellipsis when no character fits", "Long", 3, 12, 10, 6, false, 6, {"\u2026"}, true},
        {"empty when not even the ellipsis fits", "Long", 2, 12, 10, 6, false, 6, {""}, true},
        {"the minimum never exceeds the font size", "Long", 100, 100, 10, 20, false, 10, {"Long"}, false},
        // Wrapping: 12 characters a line at 10 would need 60; two lines of 12 high.
        {"wraps at spaces before shrinking",
         "Play with friends",
         50,
         24,
         10,
         6,
         true,
         10,
         {"Play with", "friends"},
         false},
        {"keeps explicit line breaks", "One\nTwo", 100, 24, 10, 6, true, 10, {"One", "Two"}, false},
        // Three lines at 10 need 36 high; at 8 the words go two to a line ("Play with" 36).
        {"shrinks so that the lines fit the height",
         "Play with friends now",
         45,
         20,
         10,
         6,
         true,
         8,
         {"Play with", "friends now"},
         false},
        // At 6 (3 a character) 7 characters a line, one line of 7.2 in a box of 8.
        {"drops lines past the height and ends the last with the ellipsis",
         "Play with friends",
         21,
         8,
         10,
         6,
         true,
         6,
         {"Play\u2026"},
         true},
        {"a word wider than the box is cut and ends the text",
         "Tournaments open",
         21,
         100,
         10,
         6,
         true,
         6,
         {"Tourna\u2026"},
         true},
        {"an empty text fits", "", 0, 0, 10, 6, false, 10, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFitRequest request;
        request.text = c.text;
        request.box_width = c.box_width;
        request.box_height = c.box_height;
        request.font_size = c.font_size;
        request.min_font_size = c.min_font_size;
        request.wrap = c.wrap;
        const FittedText fitted = FitText(request, Monospace);
        EXPECT_FLOAT_EQ(fitted.font_size, c.expected_size);
        EXPECT_EQ(fitted.lines, c.expected_lines);
        EXPECT_EQ(fitted.ellipsized, c.expected_ellipsis);
    }
}

TEST(TextFitTest, RunsShrinkTogetherAndAreMeasuredAtTheirSizes) {
    struct RunCase {
        const char* name;
        std::vector<TextRun> runs; // at the font size 10, never smaller than 8 unless said
        float box_width;
        float box_height;
        float min_font_size;
        bool wrap;
        float expected_size;
        std::vector<std::vector<TextRun>> expected_line_runs;
        float expected_line_height;
    };
    const RunCase cases[] = {
        // 2 characters at 5 and 2 at 10: 5 + 10 wide.
        {"the width is the sum of the runs'",
         {{"ab", 5}, {"cd", 10}},
         15,
         12,
         8,
         false,
         10,
         {{{"ab", 5}, {"cd", 10}}},
         12},
        // At 8 the runs are at 4 and 8: 4 + 8 wide.
        {"every run shrinks with the font size",
         {{"ab", 5}, {"cd", 10}},
         12,
         12,
         6,
         false,
         8,
         {{{"ab", 4}, {"cd", 8}}},
         9.6f},
        // A run at twice the size needs 2.4 times the size in height: 19.2 at 8.
        {"the line is as high as its largest run",
         {{"a", 20}, {"b", 10}},
         100,
         20,
         6,
         false,
         8,
         {{{"a", 16}, {"b", 8}}},
         19.2f},
        // 10 + 8 is too wide at the minimum; "ab" at 10 and "cd…" at 4 are 10 + 6.
        {"the ellipsis takes the size of the run it ends",
         {{"ab", 10}, {"cdef", 4}},
         17,
         12,
         10,
         false,
         10,
         {{{"ab", 10}, {"cd\u2026", 4}}},
         12},
        // "bb" (10), the space (5) and "cc" at 4 (4) are 19 wide.
        {"wrapped lines keep the runs' sizes",
         {{"aa bb ", 10}, {"cc", 4}},
         20,
         24,
         8,
         true,
         10,
         {{{"aa", 10}}, {{"bb ", 10}, {"cc", 4}}},
         12},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFitRequest request;
        request.runs = c.runs;
        request.box_width = c.box_width;
        request.box_height = c.box_height;
        request.font_size = 10;
        request.min_font_size = c.min_font_size;
        request.wrap = c.wrap;
        const FittedText fitted = FitText(request, Monospace);
        EXPECT_FLOAT_EQ(fitted.font_size, c.expected_size);
        EXPECT_FLOAT_EQ(fitted.line_height, c.expected_line_height);
        ASSERT_EQ(fitted.line_runs.size(), c.expected_line_runs.size());
        ASSERT_EQ(fitted.lines.size(), c.expected_line_runs.size());
        for (std::size_t i = 0; i < fitted.line_runs.size(); ++i) {
            std::string plain;
            ASSERT_EQ(fitted.line_runs[i].size(), c.expected_line_runs[i].size()) << "line " << i;
            for (std::size_t k = 0; k < fitted.line_runs[i].size(); ++k) {
                EXPECT_EQ(fitted.line_runs[i][k].text, c.expected_line_runs[i][k].text);
                EXPECT_FLOAT_EQ(fitted.line_runs[i][k].size, c.expected_line_runs[i][k].size);
                plain += fitted.line_runs[i][k].text;
            }
            EXPECT_EQ(fitted.lines[i], plain) << "the line is its runs' text";
        }
    }
}

TEST(TextFitTest, AFontWithoutTheEllipsisGlyphGetsThreeDots) {
    TextFitRequest request;
    request.text = "Winnings";
    request.box_width = 18; // six characters at the minimum 6
    request.box_height = 12;
    request.font_size = 10;
    request.min_font_size = 6;
    request.ellipsis = "...";
    const FittedText fitted = FitText(request, Monospace);
    EXPECT_EQ(fitted.lines, std::vector<std::string>{"Win..."});
    EXPECT_TRUE(fitted.ellipsized);
}

TEST(TextFitTest, SizesBetweenStepsEndOnTheMinimum) {
    // 10, 7, then the minimum 5.5 (not 4): "abcd" is 11 wide at 5.5.
    TextFitRequest request;
    request.text = "abcd";
    request.box_width = 11;
    request.box_height = 100;
    request.font_size = 10;
    request.min_font_size = 5.5f;
    request.size_step = 3;
    const FittedText fitted = FitText(request, Monospace);
    EXPECT_FLOAT_EQ(fitted.font_size, 5.5f);
    EXPECT_FALSE(fitted.ellipsized);
}

} // namespace
} // namespace vexo::engine
