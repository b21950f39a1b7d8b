// Size tags in a text: "<size=25>3</size>/16" is drawn as "3" at 25 and "/16" at the text's own
// size. Only the size tag is understood; anything else between '<' and '>' is plain text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexo::engine {

// A stretch of text drawn at one size, in the same units as the text's font size.
struct TextRun {
    std::string text;
    float size = 0;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Sizes above this are taken as a mistake and the tag is left as it was written.
constexpr int kMaxRichTextSize = 1000;

// Splits the text into runs: `<size=N>...</size>` (N a whole number from 1 to kMaxRichTextSize)
// draws its inside at N, tags nest, and text outside any tag is at `base_size`. A tag that is
// not closed, a closing tag with no opening one, a bad number and any other tag stay in the
// text as written, so nothing is lost. Neighbouring runs of one size are merged; empty runs are
// left out, so an empty text gives no runs.
std::vector<TextRun> ParseRichText(std::string_view text, float base_size);

// The text without the tags that ParseRichText takes out.
std::string StripRichText(std::string_view text);

} // namespace vexo::engine
