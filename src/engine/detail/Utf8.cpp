// UTF-8 decoding and encoding.
#include "engine/detail/Utf8.h"

namespace vexo::engine::detail {

// The lead byte gives the number of continuation bytes and the top bits of the code point; each
// continuation byte then adds six bits.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            // A stray continuation byte, or a lead of 0xF8 and above, is dropped alone.
            ++i;
            continue;
        }
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            break; // a sequence cut short at the end
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // For C3 A9, the lead leaves 3 and the next byte adds 0x29: (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (!ok) {
            // Skips only the lead, because the byte that broke the sequence may begin a character:
            // E2 41 42 still yields A and B.
            ++i;
            continue;
        }
        // Advances before the range checks, so a well-formed but rejected sequence is skipped
        // whole.
        i += static_cast<std::size_t>(extra) + 1;
        // Longer than needed for its value, such as C0 80 for 0. Rejecting these leaves one
        // accepted spelling per code point.
        const bool overlong =
            (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            continue;
        }
        out.push_back(cp);
    }
    return out;
}

// The value's size picks one to four bytes: 0x20AC takes three, E2 82 AC.
std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    for (const char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace vexo::engine::detail
