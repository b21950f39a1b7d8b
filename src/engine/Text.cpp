// A text label.
#include "engine/Text.h"

#include <algorithm>

namespace vexo::engine {

// Holds a label's string and style, and turns them into runs for drawing. Setters store a value
// and mark the node changed; runs, plain text and the minimum size are worked out afresh on each
// call, so no cached result can go stale.
Text::Text(std::string name, std::string text)
    : Node(std::move(name))
    , m_text(std::move(text)) {}

void Text::SetText(std::string text) {
    if (m_text == text) {
        return;
    }
    m_text = std::move(text);
    MarkChanged();
}

void Text::SetRichText(bool rich_text) {
    if (m_rich_text == rich_text) {
        return;
    }
    m_rich_text = rich_text;
    MarkChanged();
}

void Text::SetRichTextScale(float scale) {
    // Written as a negation so that NaN is refused along with zero and negatives; Runs divides by
    // this value.
    if (!(scale > 0) || m_rich_text_scale == scale) {
        return;
    }
    m_rich_text_scale = scale;
    MarkChanged();
}

std::vector<TextRun> Text::Runs() const {
    if (m_rich_text) {
        // Read in the tags' own units, so that a tag of the font's size still merges with it.
        std::vector<TextRun> runs = ParseRichText(m_text, m_font_size / m_rich_text_scale);
        for (TextRun& run : runs) {
            // With font size 40 and scale 2, parsing is given 20; a run that comes back at 30 is
            // drawn at 60.
            run.size *= m_rich_text_scale;
        }
        return runs;
    }
    if (m_text.empty()) {
        return {};
    }
    return {TextRun{m_text, m_font_size}};
}

std::string Text::PlainText() const {
    return m_rich_text ? StripRichText(m_text) : m_text;
}

void Text::SetFontSize(float size) {
    m_font_size = size;
    MarkChanged();
}

float Text::MinFontSize() const {
    // Zero or less selects the default share, 28 for a font size of 40. A larger setting is capped
    // at the font size.
    if (m_min_font_size > 0) {
        return std::min(m_min_font_size, m_font_size);
    }
    return m_font_size * kDefaultMinFontScale;
}

void Text::SetMinFontSize(float size) {
    m_min_font_size = size;
    MarkChanged();
}

void Text::SetBold(bool bold) {
    m_bold = bold;
    MarkChanged();
}

void Text::SetAlign(TextAlign align) {
    m_align = align;
    MarkChanged();
}

void Text::SetWrap(bool wrap) {
    m_wrap = wrap;
    MarkChanged();
}

} // namespace vexo::engine
