// Secrets never reach the log: the session token and the developer access string are
// masked in every logged request and answer.
#pragma once

#include "shell/api/ApiForms.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexo::shell::api {

inline constexpr std::string_view kMask = "****";

// `text` with every occurrence of each non-empty secret, and the value of every JSON member
// named "token" or "session-data", replaced by the mask.
std::string MaskText(std::string_view text, const std::vector<std::string>& secrets);

// A form as "name=value&..." for the log, with the values of "token" and "session-data"
// (and any other occurrence of a secret) masked.
std::string MaskForm(const Form& form, const std::vector<std::string>& secrets);

} // namespace vexo::shell::api
