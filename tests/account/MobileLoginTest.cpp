#include "MenuHarness.h"
#include "shell/Constant.h"

#include <algorithm>

namespace vexo::testing {
namespace {

using shell::GameDefaults;

class MobileLoginFlow : public MenuHarness {
protected:
    // Leaves the number typed but not sent. Passing an empty string gives the case of a player who
    // typed nothing.
    void OpenLogin(const char* number = "9876543210") {
        StartMenu();
        AnswerVersion();
        ButtonNode("btnMobileLogin")->Click();
        InputNode("EnterMobileNumber")->SetText(number);
    }
    // Leaves the password typed but not submitted. No time has passed since the panel began to
    // slide in, so a test that needs it in place must call Run first.
    void ReachOtpPanel() {
        OpenLogin();
        ButtonNode("btnSendOtp")->Click();
        Answer("login-send-otp", Ok("{}", "OTP sent"));
        InputNode("EnterOtp")->SetText("123456");
    }
};

TEST_F(MobileLoginFlow, OpeningSlidesTheTitleAwayAndRecordsTheAttempt) {
    OpenLogin();
    Run(0.5);
    EXPECT_FLOAT_EQ(Y("TitleUI"), shell::TitleScreen::kTitleHiddenY);
    EXPECT_TRUE(Active("canvas"));
    EXPECT_EQ(TextOf("titleText"), "Login");
    EXPECT_FLOAT_EQ(Y("enterMobileNoUI"), 0);
    // The attempt is recorded when the panel opens, before any number has been sent.
    EXPECT_EQ(analytics.EventNames(), std::vector<std::string>{"log in Attempt"});
}

TEST_F(MobileLoginFlow, EmptyNumberSendsNothing) {
    OpenLogin("");
    ButtonNode("btnSendOtp")->Click();
    EXPECT_EQ(TextOf("infoText"), "Incorrect mobile no.");
    EXPECT_EQ(Sent("login-send-otp"), 0);
}

TEST_F(MobileLoginFlow, AcceptedNumberOpensThePasswordPanelWithResendHeldFor60s) {
    // The space shows that the number is sent, and later kept, exactly as typed rather than
    // reduced to its digits.
    OpenLogin("98765 43210");
    ButtonNode("btnSendOtp")->Click();
    EXPECT_TRUE(hud_shown);
    const auto& sent = LastSent("login-send-otp");
    EXPECT_EQ(FakeHttp::Field(sent, "mobile_no"), "98765 43210");
    EXPECT_EQ(FakeHttp::Field(sent, "onesignal_id"), "ABC");
    // The id sent as onesignal_id is already stored at this point, before the server has answered.
    EXPECT_EQ(GameDefaults::PUSHID(), "ABC");
    Answer("login-send-otp", Ok("{}", "OTP sent"));
    EXPECT_FALSE(hud_shown);
    EXPECT_EQ(account::MobileLogin::Mobile(), "98765 43210");
    Run(0.5);
    EXPECT_FLOAT_EQ(X("enterOtpUI"), 0);
    EXPECT_FLOAT_EQ(Y("enterMobileNoUI"), shell::TitleScreen::kMobileHiddenY);
    EXPECT_FALSE(ButtonNode("resendButton")->Interactable());
    // Half a second has passed since the answer, so this makes 59.5 s, still inside the hold. The
    // next second brings it to 60.5 s and frees the button.
    Run(59);
    EXPECT_FALSE(ButtonNode("resendButton")->Interactable());
    Run(1);
    EXPECT_TRUE(ButtonNode("resendButton")->Interactable());

    // The button is held again by the click itself, before the answer to the new request arrives.
    ButtonNode("resendButton")->Click();
    EXPECT_FALSE(ButtonNode("resendButton")->Interactable());
    EXPECT_EQ(Sent("login-send-otp"), 2);
    EXPECT_EQ(FakeHttp::Field(LastSent("login-send-otp"), "mobile_no"), "98765 43210");
    Answer("login-send-otp", Ok("{}", "OTP sent"));
    // No time passes between the click and the answer, so 59.5 s is just short of the hold and the
    // further 0.5 s meets it exactly.
    Run(59.5);
    EXPECT_FALSE(ButtonNode("resendButton")->Interactable()) << "the resend restarted the 60 s";
    Run(0.5);
    EXPECT_TRUE(ButtonNode("resendButton")->Interactable());
}

TEST_F(MobileLoginFlow, FailuresOfThePasswordRequest) {
    OpenLogin();
    ButtonNode("btnSendOtp")->Click();
    Answer("login-send-otp", R"({"status":0,"message":"Please enter a valid mobile number","data":{}})");
    EXPECT_EQ(TextOf("infoText"), "Please enter a valid mobile number");
    EXPECT_FALSE(hud_shown);

    // The sign-up title, then a network failure.
    ButtonNode("btnCloseMobile")->Click();
    // Closing takes time, so the wait lets it run out before sign-up opens the same panel.
    Run(1);
    ButtonNode("btnSignUp")->Click();
    EXPECT_EQ(TextOf("titleText"), "Signup");
    InputNode("EnterMobileNumber")->SetText("9876543210");
    ButtonNode("btnSendOtp")->Click();
    // Sign-up sends the same request as login. What differs is the title and the text shown when
    // the failure brings no message from the server.
    EXPECT_EQ(FakeHttp::PathOf(http.pending.front().request, kBase), "login-send-otp");
    EXPECT_TRUE(toasts.empty()) << "a refusal is the server's own word";
    http.Fail();
    loop.RunFrame();
    EXPECT_EQ(TextOf("infoText"), "Signup Failed");
    EXPECT_FALSE(hud_shown);
    // A server that cannot be reached at all is named as such.
    EXPECT_EQ(toasts, (std::vector<std::string>{shell::Constant::serverUnreachable}));
}

TEST_F(MobileLoginFlow, CompleteAccountGoesToTheLobby) {
    ReachOtpPanel();
    ButtonNode("btnVerifyOtp")->Click();
    const auto& sent = LastSent("login-verify-otp");
    EXPECT_EQ(FakeHttp::Field(sent, "mobile_no"), "9876543210");
    EXPECT_EQ(FakeHttp::Field(sent, "otp"), "123456");
    Answer("login-verify-otp", Ok(Record(true, "fresh-token")));
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "fresh-token");
    EXPECT_EQ(GameDefaults::USERNAME(), "ravi_7");
    EXPECT_TRUE(Active("LobbyUI"));
    EXPECT_FALSE(Active("canvas"));
    EXPECT_EQ(TextOf("txtLobbyWallet"), "\u20b9100.00");
    EXPECT_EQ(analytics.EventNames(), (std::vector<std::string>{"log in Attempt", "logged in"}));
    Run(2);
    EXPECT_EQ(RegisterCalls(), 1);
}

TEST_F(MobileLoginFlow, IncompleteAccountStoresTheTokenAndAsksForAName) {
    ReachOtpPanel();
    ButtonNode("btnVerifyOtp")->Click();
    Answer("login-verify-otp", Ok(Record(false, "fresh-token")));
    Run(0.5);
    // The token is kept although the account is unfinished, because the profile request further
    // down has to send it.
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "fresh-token");
    EXPECT_FLOAT_EQ(X("signupUpdateProfile"), 0);
    EXPECT_FLOAT_EQ(X("enterOtpUI"), shell::TitleScreen::kOtpHiddenX);
    EXPECT_FALSE(Active("LobbyUI"));
    // A right password on an unfinished account still counts as a failed attempt in the analytics.
    EXPECT_EQ(analytics.EventNames(), (std::vector<std::string>{"log in Attempt", "log in Attempt failed"}));

    ButtonNode("btnUpdateProfile")->Click();
    EXPECT_EQ(Sent("complete-profile"), 0) << "an empty user name sends nothing";

    InputNode("EnterUsername")->SetText("ravi_7");
    ButtonNode("btnUpdateProfile")->Click();
    const auto& sent = LastSent("complete-profile");
    // The referral code is sent even when it is empty, so the form has the same three fields
    // either way.
    EXPECT_EQ(FakeHttp::FieldNames(sent), (std::vector<std::string>{"token", "username", "referral_code"}));
    EXPECT_EQ(FakeHttp::Field(sent, "token"), "fresh-token");
    EXPECT_EQ(FakeHttp::Field(sent, "referral_code"), "");
    Answer("complete-profile", R"({"status":0,"message":"This user name is already taken","data":{}})");
    EXPECT_EQ(TextOf("infoUpdateProfileText"), "This user name is already taken");

    // The name is not typed again: the refusal left it in its field, and this click sends it a
    // second time.
    ButtonNode("btnUpdateProfile")->Click();
    Answer("complete-profile", Ok(Record(true, "fresh-token")));
    Run(0.5);
    EXPECT_TRUE(Active("LobbyUI"));
    EXPECT_FLOAT_EQ(X("signupUpdateProfile"), shell::TitleScreen::kProfileHiddenX);
    EXPECT_EQ(InputNode("EnterUsername")->GetText(), "");
}

TEST_F(MobileLoginFlow, WrongPasswordShowsTheServersMessage) {
    ReachOtpPanel();
    ButtonNode("btnVerifyOtp")->Click();
    // The status is the text "0" here, not the number 0 used in the other refusals, and it must be
    // understood as a refusal too.
    Answer("login-verify-otp", R"({"status":"0","message":"Invalid OTP","data":{}})");
    EXPECT_EQ(TextOf("infoOtpText"), "Invalid OTP");
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());

    // An empty password is stopped before the request, so the count stays at the one sent above.
    InputNode("EnterOtp")->SetText("");
    ButtonNode("btnVerifyOtp")->Click();
    EXPECT_EQ(TextOf("infoOtpText"), "Please Enter OTP.");
    EXPECT_EQ(Sent("login-verify-otp"), 1);
}

// The payload is found by its position, not by its key. In this answer the third member is the
// text "ok", so no token is stored and the lobby stays closed even though the status is 1.
TEST_F(MobileLoginFlow, PayloadIsTheThirdMember) {
    ReachOtpPanel();
    ButtonNode("btnVerifyOtp")->Click();
    // The same record, but as the first member: it is not taken.
    Answer("login-verify-otp",
           R"({"data":)" + Record(true, "moved-token") + R"(,"status":1,"message":"ok"})");
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_FALSE(Active("LobbyUI"));
}

TEST_F(MobileLoginFlow, CloseReturnsToTheTitleScreen) {
    ReachOtpPanel();
    Run(0.5);
    ButtonNode("btnCloseOtp")->Click();
    // The canvas outlives the click by 0.3 s so that the panel can slide out: it is still on at
    // 0.29 s and off at 0.30 s.
    Run(0.29);
    EXPECT_TRUE(Active("canvas"));
    Run(0.01);
    EXPECT_FALSE(Active("canvas"));
    Run(0.5);
    EXPECT_FLOAT_EQ(Y("TitleUI"), 0);
    EXPECT_FLOAT_EQ(Y("enterMobileNoUI"), shell::TitleScreen::kMobileHiddenY);
    EXPECT_FLOAT_EQ(X("enterOtpUI"), shell::TitleScreen::kOtpHiddenX);

    login->Hide();
    EXPECT_EQ(TextOf("infoOtpText"), "");
}

struct CallCase {
    const char* name;
    std::function<void(MobileLoginFlow&)> make;
    const char* path;
    std::vector<std::string> fields;
};

// The form of each call through the HTTP layer, with developer mode off and on.
class FormFieldOrder : public MobileLoginFlow {};

TEST_F(FormFieldOrder, EachCallWithDeveloperModeOffAndOn) {
    for (const bool developer_mode : {false, true}) {
        SCOPED_TRACE(developer_mode ? "developer mode" : "release");
        // A stored token makes the menu send auto-login as it starts, which is the first form
        // checked in each pass.
        GameDefaults::AUTH_KEY("tk");
        // A new fake drops the requests of the pass before, so LastSent can find only those of the
        // current mode.
        http = FakeHttp();
        StartMenu(developer_mode);
        // Checks the latest request to the path: field names in order, a form post and the full
        // address. Developer mode appends one field at the very end, so {"token"} becomes
        // {"token", "session-data"}.
        auto expect = [&](const char* path, std::vector<std::string> fields) {
            SCOPED_TRACE(path);
            if (developer_mode) {
                fields.push_back("session-data");
            }
            const auto& sent = LastSent(path);
            EXPECT_EQ(FakeHttp::FieldNames(sent), fields);
            EXPECT_EQ(sent.method, net::HttpMethod::PostForm);
            EXPECT_EQ(sent.url, std::string(kBase) + path);
            if (developer_mode) {
                EXPECT_EQ(sent.fields.back().value, "dev-access-secret");
            }
        };
        expect("auto-login", {"token"});
        Answer("auto-login", Ok(Record(false, "tk")));
        AnswerVersion();
        login->Action_Login_Click();
        InputNode("EnterMobileNumber")->SetText("9876543210");
        login->OnSentOTPButtonClick();
        expect("login-send-otp", {"mobile_no", "device_id", "platform", "onesignal_id", "deviceName",
                                  "deviceModel", "os", "processorType", "systemMemorySize"});
        EXPECT_EQ(FakeHttp::Field(LastSent("login-send-otp"), "platform"), "Android");
        EXPECT_EQ(FakeHttp::Field(LastSent("login-send-otp"), "systemMemorySize"), "4096");
        Answer("login-send-otp", Ok("{}"));
        InputNode("EnterOtp")->SetText("111111");
        login->OnOTPVerifyButtonClick();
        expect("login-verify-otp", {"mobile_no", "otp"});
        Answer("login-verify-otp", Ok(Record(false, "tk")));
        login->UpdateProfileProcess("ravi", "");
        expect("complete-profile", {"token", "username", "referral_code"});
        Answer("complete-profile", Ok(Record(true, "tk")));
        // Sends auto-login a second time by a direct call, to show that it has the same form as
        // the one sent at the start.
        menu->CustomAutoLogin({});
        expect("auto-login", {"token"});
        // Closes the request that is still open before the menu is torn down.
        http.Answer("{}");
        TearDownMenu();
    }
}

} // namespace
} // namespace vexo::testing
