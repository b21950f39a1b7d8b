// Secrets never reach the log: the session token, the developer access string, the one-time
// password and the mobile number are masked in every logged request and answer.
#pragma once

#include "shell/api/ApiForms.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexo::shell::api {

inline constexpr std::string_view kMask = "****";

// `text` with every occurrence of each non-empty secret, and the string or number value of every
// JSON member named "token", "session-data", "otp", "mobile_no", "mobileno" or "mobile", replaced
// by the mask.
std::string MaskText(std::string_view text, const std::vector<std::string>& secrets);

// A form as "name=value&..." for the log, with the values of the fields of those names (and any
// other occurrence of a secret) masked.
std::string MaskForm(const Form& form, const std::vector<std::string>& secrets);

// An endpoint path for the log: the mobile number of "kyc_status/" + number masked.
std::string MaskPath(std::string_view path);

} // namespace vexo::shell::api
