// A text label: a UTF-8 string drawn in the node's rectangle with the node's colour. A text
// fits its rectangle: it shrinks down to its minimum size, then ends with an ellipsis.
#pragma once

#include "engine/Node.h"
#include "engine/RichText.h"

namespace vexo::engine {

enum class TextAlign { Left, Center, Right };

class Text : public Node {
public:
    explicit Text(std::string name = {}, std::string text = {});
    NodeKind Kind() const override { return NodeKind::Text; }

    // The text as set, size tags included.
    const std::string& GetText() const { return m_text; }
    void SetText(std::string text);
    // When on, `<size=N>...</size>` in the text draws its inside at N (in font size units);
    // see ParseRichText. Off unless set: the tags are then drawn as they are written.
    bool RichText() const { return m_rich_text; }
    void SetRichText(bool rich_text);
    // Canvas units per unit of a size tag: texts whose tags were written for a canvas of half
    // this one's size take 2. 1 unless set; it scales the tags only, not the font size.
    float RichTextScale() const { return m_rich_text_scale; }
    void SetRichTextScale(float scale);
    // The runs to draw, at the font size; one run holding the whole text when rich text is off,
    // none when the text is empty.
    std::vector<TextRun> Runs() const;
    // What is drawn, without the tags that rich text takes out.
    std::string PlainText() const;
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
    bool m_rich_text = false;
    float m_rich_text_scale = 1;
};

} // namespace vexo::engine
