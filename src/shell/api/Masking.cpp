#include "shell/api/Masking.h"

#include <algorithm>
#include <array>
#include <cctype>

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

// The session token and access string, and the player's one-time password and mobile number.
constexpr std::array<std::string_view, 6> kMaskedNames = {"token",     "session-data", "otp",
                                                          "mobile_no", "mobileno",     "mobile"};

bool IsSecretField(std::string_view name) {
    return std::find(kMaskedNames.begin(), kMaskedNames.end(), name) != kMaskedNames.end();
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

// Where the JSON number that starts at `at` ends, or npos when none starts there.
std::size_t NumberEnd(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-' ||
            text[end] == '+' || text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
        ++end;
    }
    const bool has_digit = std::any_of(
        text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end),
        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    return has_digit ? end : std::string_view::npos;
}

// Whether the member name that opens at the quote `at` is one of the masked names; then `after`
// is one past its closing quote.
bool MaskedNameAt(std::string_view text, std::size_t at, std::size_t& after) {
    for (const auto name : kMaskedNames) {
        if (text.size() - at < name.size() + 2 || text.substr(at + 1, name.size()) != name ||
            text[at + 1 + name.size()] != '"') {
            continue;
        }
        after = at + name.size() + 2;
        return true;
    }
    return false;
}

// Every string or number value of a member with a masked name replaced by the mask. A plain scan
// rather than a regular expression: answers can be long, and a backtracking matcher recurses once
// per character.
std::string MaskSecretMembers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '"') {
            continue;
        }
        std::size_t after = 0;
        // Every quote is tried as the start of a name, so that a stray quote in text that is not
        // JSON hides nothing; a name that is a value is followed by no colon.
        if (!MaskedNameAt(text, at, after)) {
            continue;
        }
        std::size_t value = SkipSpace(text, after);
        if (value >= text.size() || text[value] != ':') {
            continue;
        }
        value = SkipSpace(text, value + 1);
        const bool is_string = value < text.size() && text[value] == '"';
        const std::size_t end = is_string ? StringEnd(text, value) : NumberEnd(text, value);
        if (end == std::string_view::npos) {
            continue;
        }
        out.append(text.substr(copied, value - copied));
        out += '"';
        out += kMask;
        out += '"';
        copied = end;
        at = end - 1;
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

std::string MaskPath(std::string_view path) {
    static constexpr std::string_view kMobilePath = "kyc_status/";
    const std::size_t at = path.find(kMobilePath);
    if (at == std::string_view::npos) {
        return std::string(path);
    }
    const std::size_t number = at + kMobilePath.size();
    const std::size_t end = std::min(path.find_first_of("/?", number), path.size());
    if (end == number) {
        return std::string(path);
    }
    return std::string(path.substr(0, number)) + std::string(kMask) + std::string(path.substr(end));
}

} // namespace vexo::shell::api
