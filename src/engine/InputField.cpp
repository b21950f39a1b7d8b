// A single-line text entry field.
#include "engine/InputField.h"

#include "engine/detail/Utf8.h"

#include <algorithm>

namespace vexo::engine {

namespace {

// Keeps one line of editable text as UTF-8 and edits it as code points. An edit decodes m_text,
// changes the decoded copy and hands it to Store, which encodes it, clamps the caret and reports a
// change if asked to. The caret and the character limit therefore count code points, not bytes.
// Inserted text passes both the content-type filter and the limit, while text set by code is only
// cut to the limit.
bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool IsAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}
// Letters of any script: everything printable beyond ASCII counts, as names use many.
bool IsLetter(char32_t c) {
    // Starting at 0xC0 leaves out the Latin-1 range just below it, for example the no-break space
    // at 0xA0.
    return IsAsciiLetter(c) || (c >= 0xC0 && !IsControl(c));
}

} // namespace

InputField::InputField(std::string name)
    : Image(std::move(name)) {
    SetCornerRadius(16);
}

void InputField::SetText(std::string text) {
    const std::string before = m_text;
    SetTextWithoutNotify(std::move(text));
    // The stored result is compared, not the argument: with a limit of 3 and "abc" stored, setting
    // "abcd" is cut back to "abc" and reports nothing.
    if (m_text != before) {
        NotifyValueChanged();
    }
}

void InputField::SetTextWithoutNotify(std::string text) {
    std::u32string chars = detail::DecodeUtf8(text);
    if (m_char_limit > 0 && chars.size() > static_cast<std::size_t>(m_char_limit)) {
        chars.resize(static_cast<std::size_t>(m_char_limit));
    }
    Store(chars, static_cast<int>(chars.size()), false);
}

std::string InputField::DisplayText() const {
    if (m_content_type != ContentType::Password && m_content_type != ContentType::Pin) {
        return m_text;
    }
    // One star per code point, so a two-byte character still shows as a single star.
    return std::string(detail::DecodeUtf8(m_text).size(), '*');
}

void InputField::SetPlaceholder(std::string placeholder) {
    m_placeholder = std::move(placeholder);
    MarkChanged();
}

void InputField::SetCharacterLimit(int limit) {
    m_char_limit = limit < 0 ? 0 : limit;
    std::u32string chars = detail::DecodeUtf8(m_text);
    if (m_char_limit > 0 && chars.size() > static_cast<std::size_t>(m_char_limit)) {
        chars.resize(static_cast<std::size_t>(m_char_limit));
        // With "hello" and the caret at 5, a new limit of 3 leaves "hel" with the caret at 3. The
        // cut is reported as a value change.
        Store(chars, std::min(m_caret, m_char_limit), true);
    }
}

void InputField::SetContentType(ContentType type) {
    // Text already stored is not filtered again; Accepts only sees characters inserted later.
    m_content_type = type;
    MarkChanged();
}

void InputField::SetInteractable(bool interactable) {
    m_interactable = interactable;
    if (!interactable) {
        // m_interactable is already false here, so an end-edit listener that calls Focus is
        // refused.
        EndEdit();
    }
    MarkChanged();
}

void InputField::SetFontSize(float size) {
    m_font_size = size;
    MarkChanged();
}

void InputField::Focus() {
    if (!m_interactable || m_focused) {
        return;
    }
    m_focused = true;
    m_caret = static_cast<int>(detail::DecodeUtf8(m_text).size());
    MarkChanged();
}

void InputField::EndEdit() {
    if (!m_focused) {
        return;
    }
    // Cleared before the listeners run, so a listener that calls EndEdit returns at the check
    // above and does not recurse.
    m_focused = false;
    MarkChanged();
    const std::string text = m_text;
    const auto listeners = m_on_end_edit;
    for (const auto& listener : listeners) {
        listener(text);
    }
}

// text is the content before ch goes in, and position is the index ch would take, from 0 to
// text.size().
bool InputField::Accepts(char32_t ch, const std::u32string& text, std::size_t position) const {
    if (IsControl(ch)) {
        return false;
    }
    switch (m_content_type) {
    case ContentType::Standard:
    case ContentType::Password:
        return true;
    case ContentType::Integer:
        return IsDigit(ch) || (ch == U'-' && position == 0 && (text.empty() || text[0] != U'-'));
    case ContentType::Decimal:
        if (ch == U'.') {
            return text.find(U'.') == std::u32string::npos;
        }
        return IsDigit(ch) || (ch == U'-' && position == 0 && (text.empty() || text[0] != U'-'));
    case ContentType::Pin:
        return IsDigit(ch);
    case ContentType::Phone:
        return IsDigit(ch) || (ch == U'+' && position == 0 && (text.empty() || text[0] != U'+'));
    case ContentType::Alphanumeric:
        return IsDigit(ch) || IsAsciiLetter(ch);
    case ContentType::Name:
        if (ch == U' ') {
            // No leading space and no two in a row.
            return position > 0 && text[position - 1] != U' ' &&
                   (position >= text.size() || text[position] != U' ');
        }
        return IsLetter(ch);
    case ContentType::Email:
        return ch > U' ' && ch < 0x7F;
    }
    return false;
}

bool InputField::InsertText(std::string_view utf8) {
    if (!m_interactable) {
        return false;
    }
    std::u32string chars = detail::DecodeUtf8(m_text);
    std::size_t caret = static_cast<std::size_t>(m_caret);
    bool changed = false;
    for (const char32_t ch : detail::DecodeUtf8(utf8)) {
        // Tested per character, so a long insert is cut, not refused: limit 4, "ab" and an insert
        // of "xyz" at the end give "abxy".
        if (m_char_limit > 0 && chars.size() >= static_cast<std::size_t>(m_char_limit)) {
            break;
        }
        // chars already holds the earlier characters of this insert, so "1.2.3" put into an empty
        // Decimal field becomes "1.23".
        if (!Accepts(ch, chars, caret)) {
            continue;
        }
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(caret), ch);
        ++caret;
        changed = true;
    }
    if (changed) {
        Store(chars, static_cast<int>(caret), true);
    }
    return changed;
}

void InputField::PressKey(EditKey key) {
    std::u32string chars = detail::DecodeUtf8(m_text);
    const int length = static_cast<int>(chars.size());
    switch (key) {
    case EditKey::Backspace:
        if (m_caret > 0) {
            chars.erase(chars.begin() + (m_caret - 1));
            Store(chars, m_caret - 1, true);
        }
        return;
    case EditKey::Delete:
        if (m_caret < length) {
            chars.erase(chars.begin() + m_caret);
            Store(chars, m_caret, true);
        }
        return;
    case EditKey::Left:
        m_caret = std::max(0, m_caret - 1);
        break;
    case EditKey::Right:
        m_caret = std::min(length, m_caret + 1);
        break;
    case EditKey::Home:
        m_caret = 0;
        break;
    case EditKey::End:
        m_caret = length;
        break;
    case EditKey::Submit:
        // Returns without the shared MarkChanged below, as EndEdit marks the change itself when
        // the field was focused.
        EndEdit();
        return;
    }
    MarkChanged();
}

void InputField::AddOnValueChanged(std::function<void(const std::string&)> listener) {
    m_on_value_changed.push_back(std::move(listener));
}

void InputField::AddOnEndEdit(std::function<void(const std::string&)> listener) {
    m_on_end_edit.push_back(std::move(listener));
}

bool InputField::OnTap(Vec2 /*world*/) {
    if (!m_interactable) {
        return false;
    }
    // A tap on a field that already has focus leaves the caret where it is and still returns true.
    Focus();
    return true;
}

void InputField::Store(const std::u32string& text, int caret, bool notify) {
    std::string encoded = detail::EncodeUtf8(text);
    // Must be worked out before the move replaces m_text. Text and caret are both in place before
    // listeners run, so they read the new state.
    const bool changed = encoded != m_text;
    m_text = std::move(encoded);
    m_caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    MarkChanged();
    if (notify && changed) {
        NotifyValueChanged();
    }
}

void InputField::NotifyValueChanged() {
    const std::string text = m_text;
    // Copies keep the loop valid when a listener changes the field: later listeners still get this
    // text, and a listener added now first runs at the next change.
    const auto listeners = m_on_value_changed;
    for (const auto& listener : listeners) {
        listener(text);
    }
}

} // namespace vexo::engine
