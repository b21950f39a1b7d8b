/*
 * Checks the two steps that turn a server answer into user data. ReadEnvelope takes a body or a
 * whole HTTP response and sorts it into read, empty or unreadable, with status, message and
 * payload; ReadUserRecord then reads a payload into optional members and lists the ones it could
 * not accept. The tests feed both with literal JSON, including answers with wrong types, missing
 * members and unusual order.
 */
#include "shell/api/Envelope.h"

#include "shell/api/UserRecord.h"

#include <gtest/gtest.h>

namespace vexo::shell::api {
namespace {

// For kinds other than Read the test compares only the kind and Ok(), so status and message in
// those rows are mere fillers.
struct EnvelopeCase {
    const char* name;
    const char* body;
    AnswerKind kind;
    std::int64_t status;
    const char* message;
};

TEST(ReadEnvelope, StatusAndMessageByTheReadingRules) {
    // A status may be a number or digits in text, so "0" reads as 0. Without a usable status the
    // whole answer is Unreadable, whereas a missing or non-text message only reads as empty. No
    // body at all is a kind of its own.
    const EnvelopeCase cases[] = {
        {"plain", R"({"status":1,"message":"ok","data":{}})", AnswerKind::Read, 1, "ok"},
        {"status as text", R"({"status":"0","message":"Invalid OTP","data":{}})", AnswerKind::Read, 0,
         "Invalid OTP"},
        {"session refused", R"({"status":3,"message":"gone","data":[]})", AnswerKind::Read, 3, "gone"},
        {"members out of order", R"({"data":{},"message":"m","status":"1"})", AnswerKind::Read, 1, "m"},
        {"no message", R"({"status":1})", AnswerKind::Read, 1, ""},
        {"message not text", R"({"status":0,"message":5})", AnswerKind::Read, 0, ""},
        {"empty", "", AnswerKind::Empty, 0, ""},
        {"not json", "<html>502</html>", AnswerKind::Unreadable, 0, ""},
        {"truncated", R"({"status":1,"mess)", AnswerKind::Unreadable, 0, ""},
        {"array", R"([1,2,3])", AnswerKind::Unreadable, 0, ""},
        {"no status", R"({"message":"x"})", AnswerKind::Unreadable, 0, ""},
        {"status of letters", R"({"status":"one"})", AnswerKind::Unreadable, 0, ""},
        {"status a flag", R"({"status":true})", AnswerKind::Unreadable, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Envelope e = ReadEnvelope(std::string_view(c.body));
        EXPECT_EQ(e.kind, c.kind);
        if (c.kind != AnswerKind::Read) {
            EXPECT_FALSE(e.Ok());
            continue;
        }
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(ReadEnvelope, StatusKinds) {
    EXPECT_EQ(ReadEnvelope(std::string_view(R"({"status":1})")).Status(), StatusKind::Success);
    EXPECT_EQ(ReadEnvelope(std::string_view(R"({"status":0})")).Status(), StatusKind::Failure);
    EXPECT_EQ(ReadEnvelope(std::string_view(R"({"status":3})")).Status(), StatusKind::SessionInvalid);
    // 7 is treated like 3: a status other than 0 and 1 ends the session here instead of counting
    // as an ordinary failure.
    EXPECT_EQ(ReadEnvelope(std::string_view(R"({"status":"7"})")).Status(), StatusKind::SessionInvalid);
}

TEST(ReadEnvelope, ThirdMemberFollowsTheOrderOfTheAnswer) {
    const Envelope in_order =
        ReadEnvelope(std::string_view(R"({"status":1,"message":"m","data":{"id":"7"}})"));
    // In the usual order the payload is the third member, so position and name lead to the same
    // value.
    EXPECT_EQ(in_order.third, in_order.data);
    EXPECT_EQ(in_order.third.at("id"), "7");

    // An answer with the payload first: by name it is still found, as the third member it is not.
    const Envelope reordered =
        ReadEnvelope(std::string_view(R"({"data":{"id":"7"},"status":1,"message":"m"})"));
    EXPECT_EQ(reordered.data.at("id"), "7");
    // Counted by position the members are data, status, message, so the third is the text "m".
    // Reading a user from it yields no id, because text is not an object.
    EXPECT_EQ(reordered.third, "m");
    EXPECT_FALSE(ReadUserRecord(reordered.third).id.has_value());

    const Envelope short_answer = ReadEnvelope(std::string_view(R"({"status":1,"message":"m"})"));
    // With only two members there is neither a third nor a payload, and both read as null instead
    // of throwing.
    EXPECT_TRUE(short_answer.third.is_null());
    EXPECT_TRUE(short_answer.data.is_null());
}

TEST(ReadEnvelope, TransportFailureIsAnEmptyAnswerButAnErrorBodyIsRead) {
    net::HttpResponse failed;
    // A transport error brings no body and so counts as Empty. The 404 below has one, and its body
    // is read in spite of the HTTP status.
    failed.error = net::TransportError::Connect;
    failed.error_message = "refused";
    EXPECT_EQ(ReadEnvelope(failed).kind, AnswerKind::Empty);

    net::HttpResponse error_body;
    error_body.status = 404;
    error_body.body = R"({"status":0,"message":"Unknown path","data":{}})";
    const Envelope e = ReadEnvelope(error_body);
    EXPECT_EQ(e.kind, AnswerKind::Read);
    EXPECT_EQ(e.message, "Unknown path");
}

TEST(ReadUserRecord, MembersByTheirRules) {
    const auto json = net::Json::parse(R"({
        "token":"tk","id":"12","name":"Ravi","username":"ravi","email":"r@x.in","mobileno":"9876543210",
        "profilepic":"http://p/x.png","referral_code":"AB12",
        "main_wallet":"100.50","win_wallet":7.25,"total_match":"4","total_win":2,
        "otp_verified":"TRUE","email_verified":false,"isNameValid":"true","isAddressValid":"False",
        "isProfileComplete":true,"facebook_id":""})");
    const UserRecord r = ReadUserRecord(json);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_EQ(r.token, "tk");
    EXPECT_EQ(r.id, "12");
    EXPECT_EQ(r.username, "ravi");
    // Amounts and counts come as text or as numbers: "100.50" and 7.25 both read, as do "4" and 2.
    EXPECT_FLOAT_EQ(*r.main_wallet, 100.5f);
    EXPECT_FLOAT_EQ(*r.win_wallet, 7.25f);
    EXPECT_EQ(r.total_match, 4);
    EXPECT_EQ(r.total_win, 2);
    // Flags are compared with a value because testing the optional itself would only tell that it
    // is set, which also holds for a stored false.
    EXPECT_EQ(r.otp_verified, true);
    EXPECT_EQ(r.email_verified, false);
    EXPECT_EQ(r.isNameValid, true);
    EXPECT_EQ(r.isAddressValid, false);
    EXPECT_TRUE(r.ProfileComplete());
    // An empty facebook_id is present but counts as no account.
    EXPECT_FALSE(r.HasFacebook());
}

TEST(ReadUserRecord, WrongTypesAreReportedNotGuessed) {
    const auto json = net::Json::parse(R"({
        "token":17,"main_wallet":"12abc","total_match":"2.5","otp_verified":"yes",
        "isProfileComplete":1,"facebook_id":"fb1","username":"ok"})");
    const UserRecord r = ReadUserRecord(json);
    EXPECT_FALSE(r.token.has_value());
    EXPECT_FALSE(r.main_wallet.has_value());
    EXPECT_FALSE(r.total_match.has_value());
    EXPECT_FALSE(r.otp_verified.has_value());
    EXPECT_FALSE(r.isProfileComplete.has_value());
    EXPECT_FALSE(r.ProfileComplete());
    EXPECT_EQ(r.username, "ok");
    EXPECT_TRUE(r.HasFacebook());
    // One problem each for the numeric token, "12abc", "2.5" as a count, "yes" and the number 1 as
    // flags. A bad member does not stop the rest: username and facebook_id still read.
    EXPECT_EQ(r.problems.size(), 5u);
}

TEST(ReadUserRecord, NotAnObject) {
    const UserRecord r = ReadUserRecord(net::Json::parse(R"("text")"));
    EXPECT_FALSE(r.id.has_value());
    // The value as a whole is one problem, not one for each absent member.
    EXPECT_EQ(r.problems.size(), 1u);
}

} // namespace
} // namespace vexo::shell::api
