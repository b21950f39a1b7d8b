#include "shell/api/Masking.h"

#include <regex>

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

} // namespace

std::string MaskText(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        ReplaceAll(out, secret);
    }
    // A token the client does not know yet (the one a sign-in answer hands out).
    static const std::regex member(R"re(("(?:token|session-data)"\s*:\s*)"(?:[^"\\]|\\.)*")re");
    return std::regex_replace(out, member, "$1\"****\"");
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
