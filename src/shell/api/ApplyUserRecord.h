// Storing a user record into the session state. Each answer names the members it applies;
// a member that is absent or unreadable leaves the stored value as it was.
#pragma once

#include "shell/api/UserRecord.h"

#include <initializer_list>
#include <string_view>

namespace vexo::shell::api {

enum class UserField {
    token,
    id,
    name,
    username,
    email,
    mobileno,
    profilepic,
    referral_code,
    main_wallet,
    win_wallet,
    total_match,
    total_win,
    otp_verified,
    email_verified,
    isNameValid,
    isAddressValid,
};

// Every member the session state has a place for.
inline constexpr std::initializer_list<UserField> kWholeRecord = {
    UserField::token,        UserField::id,
    UserField::name,         UserField::username,
    UserField::email,        UserField::mobileno,
    UserField::profilepic,   UserField::referral_code,
    UserField::main_wallet,  UserField::win_wallet,
    UserField::total_match,  UserField::total_win,
    UserField::otp_verified, UserField::email_verified,
    UserField::isNameValid,  UserField::isAddressValid,
};

void ApplyUserRecord(const UserRecord& record, std::initializer_list<UserField> fields);

// A sign-in answer's user record: reads it from `node`, logs each unreadable member under the
// call's path, stores `fields`, and returns the record (for "isProfileComplete" and "facebook_id").
UserRecord ApplyUserRecord(std::string_view call, const net::Json& node,
                           std::initializer_list<UserField> fields);

} // namespace vexo::shell::api
