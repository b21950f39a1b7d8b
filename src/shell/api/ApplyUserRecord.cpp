/*
 * Copies selected members of a user record into the GameDefaults session state. The JSON overload
 * reads the node with ReadUserRecord, logs the problems that reading collected, then hands the
 * record to the other overload, which does the storing. A value is written only when the caller
 * lists its field and the record holds it. Problems are logged before anything is stored.
 */
#include "shell/api/ApplyUserRecord.h"

#include "shell/GameDefaults.h"

namespace vexo::shell::api {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// UserField added without a case; at run time such a field would be skipped silently.
void ApplyUserRecord(const UserRecord& r, std::initializer_list<UserField> fields) {
    using G = GameDefaults;
    for (const UserField field : fields) {
        switch (field) {
        case UserField::token:
            // An empty token counts as absent, so "" keeps the current AUTH_KEY. The other text
            // members have no such test: a name that was read as "" is still passed to FULLNAME.
            if (r.token && !r.token->empty()) {
                G::AUTH_KEY(*r.token);
            }
            break;
        case UserField::id:
            if (r.id) {
                G::USERID(*r.id);
            }
            break;
        case UserField::name:
            if (r.name) {
                G::FULLNAME(*r.name);
            }
            break;
        case UserField::username:
            if (r.username) {
                G::USERNAME(*r.username);
            }
            break;
        case UserField::email:
            if (r.email) {
                G::EMAIL(*r.email);
            }
            break;
        case UserField::mobileno:
            if (r.mobileno) {
                G::PHONE(*r.mobileno);
            }
            break;
        case UserField::profilepic:
            if (r.profilepic) {
                G::PROFILEPIC(*r.profilepic);
            }
            break;
        case UserField::referral_code:
            if (r.referral_code) {
                G::REFCODE(*r.referral_code);
            }
            break;
        case UserField::main_wallet:
            if (r.main_wallet) {
                G::WALLET(*r.main_wallet);
            }
            break;
        case UserField::win_wallet:
            if (r.win_wallet) {
                G::WINAMOUNT(*r.win_wallet);
            }
            break;
        case UserField::total_match:
            if (r.total_match) {
                G::TOTALMATCH(*r.total_match);
            }
            break;
        case UserField::total_win:
            if (r.total_win) {
                G::TOTALWINMATCH(*r.total_win);
            }
            break;
        case UserField::otp_verified:
            if (r.otp_verified) {
                G::MOBILE_VERIFIED(*r.otp_verified);
            }
            break;
        case UserField::email_verified:
            if (r.email_verified) {
                G::EMAIL_VERIFIED(*r.email_verified);
            }
            break;
        case UserField::isNameValid:
            if (r.isNameValid) {
                G::IsNameValid(*r.isNameValid);
            }
            break;
        case UserField::isAddressValid:
            if (r.isAddressValid) {
                G::IsAddressValid(*r.isAddressValid);
            }
            break;
        }
    }
}

UserRecord ApplyUserRecord(std::string_view call, const net::Json& node,
                           std::initializer_list<UserField> fields) {
    UserRecord record = ReadUserRecord(node);
    // Covers the whole record, so a bad member is logged even when `fields` does not list it.
    for (const auto& problem : record.problems) {
        GameDefaults::MyLog(std::string(call) + ": " + problem);
    }
    // If `node` was not an object, the record holds no values and this stores nothing.
    ApplyUserRecord(record, fields);
    return record;
}

} // namespace vexo::shell::api
