/*
 * Checks how request forms are built and how secrets are kept out of logged text. The form tests
 * compare field names as ordered lists, since the order is part of what is sent, and look up
 * single values by name. The masking tests cover two separate rules: known secret values are
 * replaced wherever they occur, and values under certain member names are replaced whatever they
 * contain. Passing an empty secrets list isolates the second rule.
 */
#include "shell/api/ApiForms.h"

#include "shell/api/Masking.h"

#include <gtest/gtest.h>

namespace vexo::shell::api {
namespace {

// Keeps order and duplicates, so comparing the result also catches a field that was moved or sent
// twice.
std::vector<std::string> Names(const Form& form) {
    std::vector<std::string> names;
    for (const auto& f : form) {
        names.push_back(f.name);
    }
    return names;
}

// Returns the first match. The marker for a missing field differs from an empty value, which the
// referral code test needs to tell "sent empty" from "not sent".
std::string ValueOf(const Form& form, const std::string& name) {
    for (const auto& f : form) {
        if (f.name == name) {
            return f.value;
        }
    }
    return "<absent>";
}

TEST(ResolvePushId, StoredIdWinsOtherwiseABCIsStored) {
    std::string stored_now;
    auto store = [&](const std::string& v) { stored_now = v; };
    EXPECT_EQ(ResolvePushId("push-77", store), "push-77");
    // Still empty: an id that already exists is returned without being written again.
    EXPECT_EQ(stored_now, "");
    EXPECT_EQ(ResolvePushId("", store), "ABC");
    EXPECT_EQ(stored_now, "ABC");
}

TEST(ApiForms, LoginSendOtpSendsTheDeviceFieldsInOrder) {
    // A session value is configured but developer mode is off, so the exact list of names below
    // also proves that the value is not added.
    ApiForms forms({.developer_mode = false, .session_data = "dev-access", .platform = "Android"});
    DeviceFields device{"dev-1", "desk", "pc", "Linux 6.1", "x86_64 8 cores", 16000};
    const Form form = forms.LoginSendOtp("98765 43210", device, "ABC");
    EXPECT_EQ(Names(form),
              (std::vector<std::string>{"mobile_no", "device_id", "platform", "onesignal_id", "deviceName",
                                        "deviceModel", "os", "processorType", "systemMemorySize"}));
    EXPECT_EQ(ValueOf(form, "mobile_no"), "98765 43210"); // as typed
    EXPECT_EQ(ValueOf(form, "platform"), "Android");
    // The memory size is a number in DeviceFields and becomes plain decimal text in the form.
    EXPECT_EQ(ValueOf(form, "systemMemorySize"), "16000");
}

TEST(ApiForms, PlatformIsASetting) {
    ApiForms forms({.platform = "Linux"});
    EXPECT_EQ(ValueOf(forms.LoginSendOtp("1", {}, "ABC"), "platform"), "Linux");
}

struct FormCase {
    const char* name;
    // A function instead of a finished form, so that the same call can be built by both ApiForms
    // objects in the test.
    std::function<Form(const ApiForms&)> build;
    std::vector<std::string> fields; // without developer mode
};

TEST(ApiForms, FieldOrderOfEachCallWithDeveloperModeOnAndOff) {
    const std::vector<FormCase> cases = {
        {"auto-login", [](const ApiForms& f) { return f.AutoLogin("tk"); }, {"token"}},
        {"login-verify-otp",
         [](const ApiForms& f) { return f.LoginVerifyOtp("98", "1234"); },
         {"mobile_no", "otp"}},
        {"complete-profile",
         [](const ApiForms& f) { return f.CompleteProfile("tk", "ravi", ""); },
         {"token", "username", "referral_code"}},
        {"push_status", [](const ApiForms& f) { return f.PushStatus("tk", true); }, {"token", "push_status"}},
        {"login-send-otp",
         [](const ApiForms& f) { return f.LoginSendOtp("98", {}, "ABC"); },
         {"mobile_no", "device_id", "platform", "onesignal_id", "deviceName", "deviceModel", "os",
          "processorType", "systemMemorySize"}},
    };
    const ApiForms off({.developer_mode = false, .session_data = "dev-access"});
    const ApiForms on({.developer_mode = true, .session_data = "dev-access"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Names(c.build(off)), c.fields);
        auto with_session = c.fields;
        // Developer mode may change a form in one way only: session-data is appended last. For
        // auto-login the names go from token to token, session-data.
        with_session.push_back("session-data");
        const Form dev = c.build(on);
        EXPECT_EQ(Names(dev), with_session);
        EXPECT_EQ(dev.back().value, "dev-access");
    }
}

TEST(ApiForms, SessionFirstCallsCarryItInEveryBuild) {
    const ApiForms off({.developer_mode = false, .session_data = "dev-access"});
    // Developer mode is off and the session value is still sent, this time in front of the given
    // fields instead of behind them.
    const Form form = off.SessionFirst({{"token", "tk"}, {"username", "x"}});
    EXPECT_EQ(Names(form), (std::vector<std::string>{"session-data", "token", "username"}));
    EXPECT_EQ(form.front().value, "dev-access");
}

TEST(ApiForms, EmptyReferralCodeIsSentAsAnEmptyField) {
    const ApiForms forms({});
    EXPECT_EQ(ValueOf(forms.CompleteProfile("tk", "ravi", ""), "referral_code"), "");
}

TEST(ApiForms, PushStatusCapitals) {
    const ApiForms forms({});
    // The server text is "True" or "False" with a capital, not the lower-case form that C++
    // streams and JSON use.
    EXPECT_EQ(ValueOf(forms.PushStatus("tk", true), "push_status"), "True");
    EXPECT_EQ(ValueOf(forms.PushStatus("tk", false), "push_status"), "False");
}

TEST(Masking, SecretsNeverSurviveInTextOrForms) {
    const std::vector<std::string> secrets = {"SeCrEtToKeN123", "dev-access"};
    // Each member tests something different: the message holds a listed secret inside other text,
    // token holds a value that is not listed, and session-data has an escaped quote, which must
    // not be taken for the end of the value. The id has to survive.
    const std::string answer =
        R"({"status":1,"message":"hi SeCrEtToKeN123","data":{"token":"brand-new-token","session-data":"x\"y","id":"1"}})";
    const std::string masked = MaskText(answer, secrets);
    EXPECT_EQ(masked.find("SeCrEtToKeN123"), std::string::npos);
    EXPECT_EQ(masked.find("brand-new-token"), std::string::npos);
    EXPECT_EQ(masked.find("x\\\"y"), std::string::npos);
    EXPECT_NE(masked.find(R"("id":"1")"), std::string::npos) << masked;

    const Form form = {
        {"token", "SeCrEtToKeN123"}, {"username", "a dev-access b"}, {"session-data", "dev-access"}};
    // A field with a secret name loses its whole value, while in username only the matching part
    // is replaced and the words around it stay.
    EXPECT_EQ(MaskForm(form, secrets), "token=****&username=a **** b&session-data=****");
}

TEST(Masking, MemberValuesAreMaskedWhateverTheirSpacingOrLength) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // 200000 characters make sure that masking does not depend on the value being short, as a
    // matcher that recurses for each character would.
    const std::string long_token(200000, 'k');
    // The name must match in full and be followed by a colon, so mytoken and a value "token" are
    // left alone. A number is replaced by a quoted mask, which keeps the text valid JSON: 12
    // becomes "****". Spacing around the colon is preserved.
    const Case cases[] = {
        {"spaces around the colon", R"({"token" :  "abc", "x":1})", R"({"token" :  "****", "x":1})"},
        {"a name that only ends like a secret", R"({"mytoken":"abc"})", R"({"mytoken":"abc"})"},
        {"a number value is masked too", R"({"token":12})", R"({"token":"****"})"},
        {"an unterminated value is left as it is", R"({"token":"abc)", R"({"token":"abc)"},
        {"a value as long as a whole answer", R"({"token":")" + long_token + R"("})", R"({"token":"****"})"},
        {"the name as a value is not a member", R"({"a":"token","b":"c"})", R"({"a":"token","b":"c"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskText(c.text, {}), c.expected);
    }
}

TEST(Masking, OneTimePasswordsAndMobileNumbersAreMaskedInAnswers) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Strings and numbers are masked, but true and null are kept because they reveal only a state.
    // The search works on the raw text without parsing it, so a member inside text that is not
    // JSON is masked too.
    const Case cases[] = {
        {"otp as a string", R"({"otp":"482913"})", R"({"otp":"****"})"},
        {"otp as a number", R"({"status":1,"otp":482913,"x":2})", R"({"status":1,"otp":"****","x":2})"},
        {"mobile_no", R"({"mobile_no":"9876543210"})", R"({"mobile_no":"****"})"},
        {"mobileno in a user record, as a number", R"({"data":{"mobileno":9876543210,"name":"A"}})",
         R"({"data":{"mobileno":"****","name":"A"}})"},
        {"mobile with spaces", R"({ "mobile" : "+91 98765 43210" })", R"({ "mobile" : "****" })"},
        {"every one in one answer", R"({"otp":"1","mobile":"2","mobileno":"3","mobile_no":"4","token":"5"})",
         R"({"otp":"****","mobile":"****","mobileno":"****","mobile_no":"****","token":"****"})"},
        {"names that only look alike", R"({"otp_verified":true,"mobile_verified":"9","motp":"7"})",
         R"({"otp_verified":true,"mobile_verified":"9","motp":"7"})"},
        {"a flag or null is no secret", R"({"otp":true,"mobile":null})", R"({"otp":true,"mobile":null})"},
        {"the name as a value", R"({"field":"otp","value":"1234"})", R"({"field":"otp","value":"1234"})"},
        {"text that is not JSON", R"(oops "otp":"1234" then)", R"(oops "otp":"****" then)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskText(c.text, {}), c.expected);
    }
}

TEST(Masking, OneTimePasswordsAndMobileNumbersAreMaskedInRequests) {
    // The last two fields are there to show that ordinary values pass through unchanged.
    const Form form = {{"mobile_no", "9876543210"}, {"otp", "482913"}, {"mobileno", "9876543210"},
                       {"mobile", "9876543210"},    {"name", "Asha"},  {"device_id", "d-1"}};
    EXPECT_EQ(MaskForm(form, {}),
              "mobile_no=****&otp=****&mobileno=****&mobile=****&name=Asha&device_id=d-1");

    struct Case {
        const char* path;
        const char* expected;
    };
    // Only the part after kyc_status/ is masked, and it ends at the question mark, so the query
    // stays. With nothing after the slash no mask is added, and the 7 in the tournament path shows
    // that numbers in other paths are kept.
    const Case paths[] = {
        {"kyc_status/9876543210", "kyc_status/****"},
        {"kyc_status/9876543210?x=1", "kyc_status/****?x=1"},
        {"kyc_status/", "kyc_status/"},
        {"upload_kyc", "upload_kyc"},
        {"tournaments/7/winners", "tournaments/7/winners"},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MaskPath(c.path), c.expected);
    }
}

TEST(Masking, EmptySecretMasksNothing) {
    // An empty search string matches at every position, so without a special case the mask would
    // be inserted throughout the text or the search would never advance.
    EXPECT_EQ(MaskText("plain text", {""}), "plain text");
}

} // namespace
} // namespace vexo::shell::api
