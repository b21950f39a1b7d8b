// Parsing of size tags.
#include "engine/RichText.h"

#include <charconv>
#include <cstddef>

namespace vexo::engine {

namespace {

constexpr std::string_view kOpenPrefix = "<size=";
constexpr std::string_view kClose = "</size>";

enum class TokenKind { Text, Open, Close };

struct Token {
    TokenKind kind = TokenKind::Text;
    std::string_view text; // as written, tags included
    int size = 0;          // for an opening tag
    bool matched = false;  // tags only: whether it pairs with another and is taken out
};

// An opening tag at the start of `text`, with its length and size; zero length when there is
// none (a bad number included).
std::size_t OpenTag(std::string_view text, int* size) {
    if (!text.starts_with(kOpenPrefix)) {
        return 0;
    }
    const std::size_t end = text.find('>', kOpenPrefix.size());
    if (end == std::string_view::npos || end == kOpenPrefix.size()) {
        return 0;
    }
    const std::string_view digits = text.substr(kOpenPrefix.size(), end - kOpenPrefix.size());
    // from_chars alone would accept a leading '-'; only digits are a size.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    int value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || value < 1 || value > kMaxRichTextSize) {
        return 0;
    }
    *size = value;
    return end + 1;
}

std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t plain_start = 0;
    std::size_t at = 0;
    auto flush_plain = [&](std::size_t end) {
        if (end > plain_start) {
            tokens.push_back({TokenKind::Text, text.substr(plain_start, end - plain_start)});
        }
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        int size = 0;
        std::size_t length = OpenTag(rest, &size);
        TokenKind kind = TokenKind::Open;
        if (length == 0 && rest.starts_with(kClose)) {
            length = kClose.size();
            kind = TokenKind::Close;
        }
        if (length == 0) {
            ++at;
            continue;
        }
        flush_plain(at);
        tokens.push_back({kind, rest.substr(0, length), size});
        at += length;
        plain_start = at;
    }
    flush_plain(text.size());
    return tokens;
}

// Pairs each closing tag with the nearest open one before it; what stays unpaired is text.
void MatchTags(std::vector<Token>* tokens) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        Token& token = (*tokens)[i];
        if (token.kind == TokenKind::Open) {
            open.push_back(i);
        } else if (token.kind == TokenKind::Close && !open.empty()) {
            (*tokens)[open.back()].matched = true;
            token.matched = true;
            open.pop_back();
        }
    }
}

std::vector<Token> Parse(std::string_view text) {
    std::vector<Token> tokens = Tokenize(text);
    MatchTags(&tokens);
    return tokens;
}

} // namespace

std::vector<TextRun> ParseRichText(std::string_view text, float base_size) {
    std::vector<TextRun> runs;
    std::vector<float> sizes{base_size};
    for (const Token& token : Parse(text)) {
        if (token.matched && token.kind == TokenKind::Open) {
            sizes.push_back(static_cast<float>(token.size));
            continue;
        }
        if (token.matched && token.kind == TokenKind::Close) {
            sizes.pop_back();
            continue;
        }
        if (!runs.empty() && runs.back().size == sizes.back()) {
            runs.back().text.append(token.text);
            continue;
        }
        runs.push_back({std::string(token.text), sizes.back()});
    }
    return runs;
}

std::string StripRichText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (const Token& token : Parse(text)) {
        if (!token.matched) {
            plain.append(token.text);
        }
    }
    return plain;
}

} // namespace vexo::engine
