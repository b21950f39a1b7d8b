// A text label.
#include "engine/Text.h"

namespace vexo::engine {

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

void Text::SetFontSize(float size) {
    m_font_size = size;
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
