// The user record: the "data" of every sign-in answer. Each member is read by its rule and
// is absent when missing or of a wrong type (the reason is kept for the log); which members
// are applied to the session state is each caller's choice.
#pragma once

#include "net/JsonRead.h"

#include <optional>
#include <string>
#include <vector>

namespace vexo::shell::api {

struct UserRecord {
    std::optional<std::string> token;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> username;
    std::optional<std::string> email;
    std::optional<std::string> mobileno;
    std::optional<std::string> profilepic;
    std::optional<std::string> referral_code;
    std::optional<float> main_wallet;
    std::optional<float> win_wallet;
    std::optional<int> total_match;
    std::optional<int> total_win;
    std::optional<bool> otp_verified;
    std::optional<bool> email_verified;
    std::optional<bool> isNameValid;
    std::optional<bool> isAddressValid;
    std::optional<bool> isProfileComplete;
    std::optional<std::string> facebook_id;

    // Members present but unreadable (wrong type, bad text), one line each.
    std::vector<std::string> problems;

    bool ProfileComplete() const { return isProfileComplete.value_or(false); }
    bool HasFacebook() const { return facebook_id.has_value() && !facebook_id->empty(); }
};

// Reads a record from a JSON object; anything else gives an empty record with one problem.
UserRecord ReadUserRecord(const net::Json& node);

} // namespace vexo::shell::api
