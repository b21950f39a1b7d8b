#include "shell/api/Masking.h"

#include <array>

namespace vexo::shell::api {
namespace {

void ReplaceAll(std::string& text, std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
        text.replace(at, secret.size(), kMask);
    }
}

bool IsSecretField(std::string_view name) {
    return name == "token" || name == "session-data";
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return at;
}

// Where the JSON string that opens at `quote` ends (one past its closing quote), or npos.
std::size_t StringEnd(std::string_view text, std::size_t quote) {
    for (std::size_t at = quote + 1; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
            continue;
        }
        if (text[at] == '"') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// Every string value of a member named "token" or "session-data" replaced by the mask.
// A plain scan rather than a regular expression: answers can be long, and a backtracking
// matcher recurses once per character.
std::string MaskSecretMembers(std::string_view text) {
    static constexpr std::array<std::string_view, 2> kNames = {"\"token\"", "\"session-data\""};
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '"') {
            continue;
        }
        for (const auto name : kNames) {
            if (text.substr(at, name.size()) != name) {
                continue;
            }
            std::size_t value = SkipSpace(text, at + name.size());
            if (value >= text.size() || text[value] != ':') {
                break;
            }
            value = SkipSpace(text, value + 1);
            if (value >= text.size() || text[value] != '"') {
                break;
            }
            const std::size_t end = StringEnd(text, value);
            if (end == std::string_view::npos) {
                break;
            }
            out.append(text.substr(copied, value - copied));
            out += '"';
            out += kMask;
            out += '"';
            copied = end;
            at = end - 1;
            break;
        }
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace

std::string MaskText(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        ReplaceAll(out, secret);
    }
    // A token the client does not know yet (the one a sign-in answer hands out).
    return MaskSecretMembers(out);
}

std::string MaskForm(const Form& form, const std::vector<std::string>& secrets) {
    std::string out;
    for (const auto& field : form) {
        if (!out.empty()) {
            out += '&';
        }
        out += field.name;
        out += '=';
        out += IsSecretField(field.name) ? std::string(kMask) : MaskText(field.value, secrets);
    }
    return out;
}

} // namespace vexo::shell::api
