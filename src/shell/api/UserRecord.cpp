/*
 * Reads a JSON object into a UserRecord, one member at a time and independently, so one bad member
 * does not stop the rest. Each read result goes through Take, which either fills the optional or,
 * where needed, adds a line to the record's own problem list.
 */
#include "shell/api/UserRecord.h"

namespace vexo::shell::api {
namespace {

// On failure `out` is left untouched, so it stays empty in a fresh record. T ties the optional to
// the reader: a float member needs a reader that returns net::Read<float>, or the call does not
// compile.
template <class T>
void Take(std::optional<T>& out, const net::Read<T>& read, std::vector<std::string>& problems) {
    if (read) {
        out = *read;
        return;
    }
    // A missing member is normal (each answer carries its own set); any other failure is reported.
    if (read.Error() != net::ReadError::Missing) {
        problems.push_back(read.Message());
    }
}

} // namespace

UserRecord ReadUserRecord(const net::Json& node) {
    UserRecord r;
    // Checked once up front, so a wrong node gives a single problem.
    if (!node.is_object()) {
        r.problems.push_back("the user record is not a JSON object");
        return r;
    }
    auto& p = r.problems;
    Take(r.token, net::ReadStringField(node, "token"), p);
    Take(r.id, net::ReadStringField(node, "id"), p);
    Take(r.name, net::ReadStringField(node, "name"), p);
    Take(r.username, net::ReadStringField(node, "username"), p);
    Take(r.email, net::ReadStringField(node, "email"), p);
    Take(r.mobileno, net::ReadStringField(node, "mobileno"), p);
    Take(r.profilepic, net::ReadStringField(node, "profilepic"), p);
    Take(r.referral_code, net::ReadStringField(node, "referral_code"), p);
    Take(r.main_wallet, net::ReadLooseFloat(node, "main_wallet"), p);
    Take(r.win_wallet, net::ReadLooseFloat(node, "win_wallet"), p);
    Take(r.total_match, net::ReadLooseInt32(node, "total_match"), p);
    Take(r.total_win, net::ReadLooseInt32(node, "total_win"), p);
    Take(r.otp_verified, net::ReadLooseFlag(node, "otp_verified"), p);
    Take(r.email_verified, net::ReadLooseFlag(node, "email_verified"), p);
    Take(r.isNameValid, net::ReadLooseFlag(node, "isNameValid"), p);
    Take(r.isAddressValid, net::ReadLooseFlag(node, "isAddressValid"), p);
    Take(r.isProfileComplete, net::ReadLooseFlag(node, "isProfileComplete"), p);
    Take(r.facebook_id, net::ReadStringField(node, "facebook_id"), p);
    return r;
}

} // namespace vexo::shell::api
