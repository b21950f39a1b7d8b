// Fitting a text into its box: the text keeps its size when it fits, shrinks step by step down
// to its minimum size, and past that is cut short with an ellipsis. Pure layout logic; the
// front end measures with its fonts and draws the lines it gets back.
#pragma once

#include "engine/RichText.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::engine {

// What a measurer reports for one line of text at one font size, in the box's units.
struct TextExtent {
    float width = 0;
    // The distance from one line to the next.
    float line_height = 0;
};

using TextMeasurer = std::function<TextExtent(std::string_view text, float font_size)>;

struct TextFitRequest {
    std::string_view text;
    // When not empty, what is laid out in place of `text`: runs at their sizes for the font
    // size (see ParseRichText). Every run shrinks in step with the font size, a line's width is
    // the sum of its runs' and its height that of its largest run.
    std::vector<TextRun> runs;
    float box_width = 0;
    float box_height = 0;
    float font_size = 0;
    // Never drawn smaller than this (clamped to font_size).
    float min_font_size = 0;
    // Sizes tried: font_size, font_size - size_step, ... down to min_font_size.
    float size_step = 1;
    // Breaks at spaces (and at '\n') onto further lines; otherwise one line.
    bool wrap = false;
    // Ends a shortened text; a font without the "…" glyph passes "...".
    std::string_view ellipsis = "\u2026";
};

struct FittedText {
    float font_size = 0;
    // Lines top to bottom; one line when the request did not wrap.
    std::vector<std::string> lines;
    // The same lines as runs at the sizes they are drawn at; a text without runs gives each
    // line one run at `font_size`. The ellipsis takes the size of the text it follows.
    std::vector<std::vector<TextRun>> line_runs;
    // The distance from one line to the next at the fitted sizes.
    float line_height = 0;
    // Whether the text had to be cut short (it did not fit even at the minimum size).
    bool ellipsized = false;
};

// Lays the text out at the largest tried size at which every line is at most the box's width
// and all lines together at most its height. When none fits, lays it out at the minimum size
// and cuts it: a line too wide loses characters at its end, lines past the box's height are
// dropped, and the last kept line ends with the ellipsis. A UTF-8 sequence is never split.
FittedText FitText(const TextFitRequest& request, const TextMeasurer& measure);

} // namespace vexo::engine
