// A text label: a UTF-8 string drawn in the node's rectangle with the node's colour. A text
// fits its rectangle: it shrinks down to its minimum size, then ends with an ellipsis.
#pragma once

#include "engine/Node.h"

namespace vexo::engine {

enum class TextAlign { Left, Center, Right };

class Text : public Node {
public:
    explicit Text(std::string name = {}, std::string text = {});
    NodeKind Kind() const override { return NodeKind::Text; }

    const std::string& GetText() const { return m_text; }
    void SetText(std::string text);
    // The em size of the font in canvas units.
    float FontSize() const { return m_font_size; }
    void SetFontSize(float size);
    // The smallest em size the text shrinks to before it is cut short; unless set, a fixed
    // share of the font size.
    float MinFontSize() const;
    void SetMinFontSize(float size);
    static constexpr float kDefaultMinFontScale = 0.7f;
    bool Bold() const { return m_bold; }
    void SetBold(bool bold);
    TextAlign Align() const { return m_align; }
    void SetAlign(TextAlign align);
    // Long text wraps onto further lines at the node's width when set; every line keeps the
    // alignment.
    bool Wrap() const { return m_wrap; }
    void SetWrap(bool wrap);

private:
    std::string m_text;
    float m_font_size = 40;
    float m_min_font_size = 0;
    bool m_bold = false;
    TextAlign m_align = TextAlign::Center;
    bool m_wrap = false;
};

} // namespace vexo::engine
