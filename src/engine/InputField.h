// A single-line text entry field: text with a caret, a character limit, a content type
// that decides which characters are accepted, and value-changed and end-edit events.
#pragma once

#include "engine/Image.h"

#include <functional>

namespace vexo::engine {

enum class ContentType {
    Standard,     // any printable character
    Integer,      // digits, a minus sign in front
    Decimal,      // digits, one point, a minus sign in front
    Alphanumeric, // ASCII letters and digits
    Name,         // letters and single spaces
    Email,        // printable ASCII without spaces
    Password,     // any printable character, shown masked
    Pin,          // digits, shown masked
    Phone,        // digits, a plus sign in front
};

enum class EditKey { Backspace, Delete, Left, Right, Home, End, Submit };

class InputField : public Image {
public:
    explicit InputField(std::string name = {});
    NodeKind Kind() const override { return NodeKind::InputField; }

    const std::string& GetText() const { return m_text; }
    // Sets the text (cut to the character limit), puts the caret at its end and reports the
    // change to the value-changed listeners.
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    // What the field shows: the text, or dots for masked content.
    std::string DisplayText() const;

    const std::string& Placeholder() const { return m_placeholder; }
    void SetPlaceholder(std::string placeholder);

    // Characters (not bytes); 0 means no limit.
    int CharacterLimit() const { return m_char_limit; }
    void SetCharacterLimit(int limit);
    ContentType GetContentType() const { return m_content_type; }
    void SetContentType(ContentType type);
    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable);
    float FontSize() const { return m_font_size; }
    void SetFontSize(float size);

    // Caret position in characters, 0..length.
    int Caret() const { return m_caret; }

    bool Focused() const { return m_focused; }
    // Starts editing; the caret goes to the end. Does nothing when not interactable.
    void Focus();
    // Stops editing and reports the text to the end-edit listeners; nothing if not focused.
    void EndEdit();

    // Typed text at the caret; characters the content type refuses, and those beyond the
    // limit, are dropped. Returns whether the text changed.
    bool InsertText(std::string_view utf8);
    void PressKey(EditKey key);

    void AddOnValueChanged(std::function<void(const std::string&)> listener);
    void AddOnEndEdit(std::function<void(const std::string&)> listener);

    bool OnTap(Vec2 world) override;

private:
    bool Accepts(char32_t ch, const std::u32string& text, std::size_t position) const;
    void Store(const std::u32string& text, int caret, bool notify);
    void NotifyValueChanged();

    std::string m_text;
    std::string m_placeholder;
    int m_char_limit = 0;
    ContentType m_content_type = ContentType::Standard;
    bool m_interactable = true;
    float m_font_size = 44;
    int m_caret = 0;
    bool m_focused = false;
    std::vector<std::function<void(const std::string&)>> m_on_value_changed;
    std::vector<std::function<void(const std::string&)>> m_on_end_edit;
};

} // namespace vexo::engine
