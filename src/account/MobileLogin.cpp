/*
 * Drives mobile sign-in as a chain of sliding panels: number entry, then the one-time password,
 * then a username form for an account whose profile is incomplete. Click handlers check the typed
 * text and start a routine, which sends the request, waits for the answer and only then moves the
 * panels. The phone number passes between steps through the settings store, so verifying and
 * resending use the number of the last accepted send, not the input field. A refused request
 * leaves its panel in place.
 */
#include "account/MobileLogin.h"

#include "platform/Analytics.h"
#include "shell/Constant.h"
#include "shell/GameDefaults.h"
#include "shell/api/ApplyUserRecord.h"

namespace vexo::account {
namespace {

using shell::Axis;
using shell::GameDefaults;
using shell::TitleScreen;
using shell::api::UserField;

// Tolerates null because the widget pointers stay null when the menu has no canvas.
void SetText(engine::Text* text, const std::string& value) {
    if (text) {
        text->SetText(value);
    }
}

void Clear(engine::InputField* input) {
    if (input) {
        input->SetText("");
    }
}

// A missing field reads as empty, so the click handlers treat it like a field left blank.
std::string TextOf(const engine::InputField* input) {
    return input ? input->GetText() : std::string();
}

} // namespace

MobileLogin::MobileLogin(TitleScreen& menu)
    : m_menu(menu) {
    // Without a canvas the constructor stops before any binding, so the title buttons stay unbound
    // too.
    engine::Node* root = menu.canvas;
    if (!root) {
        return;
    }
    titleText = root->FindAs<engine::Text>("titleText");
    EnterMobileNumber = root->FindAs<engine::InputField>("EnterMobileNumber");
    infoText = root->FindAs<engine::Text>("infoText");
    EnterOtp = root->FindAs<engine::InputField>("EnterOtp");
    infoOtpText = root->FindAs<engine::Text>("infoOtpText");
    resendButton = root->FindAs<engine::Button>("resendButton");
    EnterUsername = root->FindAs<engine::InputField>("EnterUsername");
    EnterReferralCode = root->FindAs<engine::InputField>("EnterReferralCode");
    infoUpdateProfileText = root->FindAs<engine::Text>("infoUpdateProfileText");

    // Looks up a button by name and skips it if absent. The click captures this, so it goes
    // through the lifetime guard instead of being attached bare.
    auto bind = [this](engine::Node* under, const char* name, void (MobileLogin::*action)()) {
        if (!under) {
            return;
        }
        if (auto* button = under->FindAs<engine::Button>(name)) {
            button->AddOnClick(m_lifetime.Guard([this, action] { (this->*action)(); }));
        }
    };
    // The two entry buttons are searched for under the title panel, the others under the canvas.
    engine::Node* title = menu.TitleUI;
    bind(title, "btnMobileLogin", &MobileLogin::Action_Login_Click);
    bind(title, "btnSignUp", &MobileLogin::Action_SignUp_Click);
    bind(root, "btnSendOtp", &MobileLogin::OnSentOTPButtonClick);
    bind(root, "resendButton", &MobileLogin::OnResendButtonClick);
    bind(root, "btnVerifyOtp", &MobileLogin::OnOTPVerifyButtonClick);
    bind(root, "btnCloseMobile", &MobileLogin::OnCloseButtonClick);
    bind(root, "btnCloseOtp", &MobileLogin::OnCloseButtonClick);
    bind(root, "btnUpdateProfile", &MobileLogin::OnUpdateProfileProcess);
}

MobileLogin::~MobileLogin() {
    // Every click and routine started here carries this lifetime and uses this object, so it has
    // to end before the members go.
    m_lifetime.End();
}

std::string MobileLogin::Mobile() {
    return GameDefaults::GetText(kMobileKey);
}

void MobileLogin::Mobile(const std::string& number) {
    GameDefaults::SetText(kMobileKey, number);
}

void MobileLogin::Action_Login_Click() {
    m_menu.Tap();
    m_menu.Slider().Slide(m_menu.TitleUI, Axis::Y, TitleScreen::kTitleHiddenY);
    show("Login");
    if (auto* analytics = m_menu.Services().analytics) {
        platform::AnalyticsEvents(*analytics).loginattempt();
    }
}

// Takes the same path as a login. Only the panel title differs, and no login attempt is reported.
void MobileLogin::Action_SignUp_Click() {
    m_menu.Tap();
    m_menu.Slider().Slide(m_menu.TitleUI, Axis::Y, TitleScreen::kTitleHiddenY);
    show("Signup");
}

// The title set here is read back by SentOTP for its failure text. The canvas is activated first,
// since closing the panels switches it off.
void MobileLogin::show(const std::string& TitleText) {
    if (m_menu.canvas) {
        m_menu.canvas->SetActive(true);
    }
    SetText(titleText, TitleText);
    Clear(EnterMobileNumber);
    SetText(infoText, "");
    SetText(infoOtpText, "");
    m_menu.Slider().Slide(m_menu.enterMobileNoUI, Axis::Y, 0);
}

void MobileLogin::OnSentOTPButtonClick() {
    m_menu.Tap();
    const std::string number = TextOf(EnterMobileNumber);
    if (number.empty()) {
        SetText(infoText, "Incorrect mobile no.");
        return;
    }
    m_menu.Scheduler().StartRoutine(m_lifetime, SentOTP(number));
}

// The number is taken by value: the click handler's local string is gone by the time the routine
// resumes after the request.
engine::Routine MobileLogin::SentOTP(std::string mobileNo) {
    auto& services = m_menu.Services();
    const std::string push_id = shell::api::ResolvePushId(
        GameDefaults::PUSHID(), [](const std::string& id) { GameDefaults::PUSHID(id); });
    // The loader argument keeps its default here, while the verify and profile requests pass
    // Loader::None.
    const shell::api::ApiAnswer answer = co_await services.api->Request(
        "login-send-otp", services.forms->LoginSendOtp(mobileNo, services.device, push_id));
    // The message is built from the panel title, so a sign-up gives "Signup Failed". The toast is
    // added only when the server could not be reached.
    if (answer.NoAnswer()) {
        SetText(infoText, (titleText ? titleText->GetText() : std::string()) + " Failed");
        if (answer.outcome == shell::api::Outcome::Unreachable && services.overlays) {
            services.overlays->Toast(shell::Constant::serverUnreachable);
        }
        co_return;
    }
    if (answer.outcome == shell::api::Outcome::Unreadable) {
        GameDefaults::MyLog("login-send-otp: " + answer.error);
        co_return; // the loader's watchdog takes the overlay down
    }
    if (!answer.Ok()) {
        SetText(infoText, answer.Message());
        co_return;
    }
    // Stored only once the server has accepted the number, because VerifyOTP and the resend read
    // it from there. A refused number therefore never replaces the stored one.
    Mobile(mobileNo);
    m_menu.Slider().Slide(m_menu.enterMobileNoUI, Axis::Y, TitleScreen::kMobileHiddenY);
    // A resend comes through here as well, so the countdown starts again when its answer arrives,
    // and a password typed earlier is cleared.
    StartResendTimer();
    Clear(EnterOtp);
    m_menu.Slider().Slide(m_menu.enterOtpUI, Axis::X, 0);
}

void MobileLogin::StartResendTimer() {
    // The old countdown must stop first, or it would enable the button early. If a resend is
    // answered after 5 seconds, the countdown begun at the click would finish 5 seconds before the
    // new one.
    m_resend_timer.Stop();
    m_resend_timer = m_menu.Scheduler().StartRoutine(m_lifetime, OtpResendTimer());
}

engine::Routine MobileLogin::OtpResendTimer() {
    if (resendButton) {
        resendButton->SetInteractable(false);
    }
    // Sixty waits of one second keep the button disabled for about a minute.
    for (int i = 0; i < kResendSeconds; ++i) {
        co_await engine::Wait(1.0);
    }
    if (resendButton) {
        resendButton->SetInteractable(true);
    }
}

void MobileLogin::OnResendButtonClick() {
    // The countdown begins at the click, before the request. If the send fails, SentOTP does not
    // restart it, and the button returns when this one runs out.
    StartResendTimer();
    m_menu.Tap();
    if (resendButton) {
        resendButton->SetInteractable(false);
    }
    m_menu.Scheduler().StartRoutine(m_lifetime, Otp_Resend_Process());
}

engine::Routine MobileLogin::Otp_Resend_Process() {
    co_await SentOTP(Mobile());
}

void MobileLogin::OnOTPVerifyButtonClick() {
    m_menu.Tap();
    const std::string otp = TextOf(EnterOtp);
    if (otp.empty()) {
        // Shown on the password panel, where the player is looking.
        SetText(infoOtpText, "Please Enter OTP.");
        return;
    }
    m_menu.Scheduler().StartRoutine(m_lifetime, VerifyOTP(otp));
}

// Gate shared by VerifyOTP and UpdateProfile, each passing the text of its own panel. False tells
// the caller to stop, whether or not a message was written.
bool MobileLogin::Accepted(const shell::api::ApiAnswer& answer, engine::Text* info) {
    // Without an envelope nothing changes on screen: the loader's watchdog has the last word.
    if (answer.outcome != shell::api::Outcome::Success && answer.outcome != shell::api::Outcome::Refused) {
        return false;
    }
    // No loader is shown for these calls; one that something else left up goes all the same.
    m_menu.HideHud();
    if (!answer.Ok()) {
        SetText(info, answer.Message());
        return false;
    }
    return true;
}

engine::Routine MobileLogin::VerifyOTP(std::string Otp) {
    auto& services = m_menu.Services();
    // Pairs the password with the stored number, so later edits to the number field have no
    // effect.
    const shell::api::ApiAnswer answer = co_await services.api->Request(
        "login-verify-otp", services.forms->LoginVerifyOtp(Mobile(), Otp), shell::api::Loader::None);
    if (!Accepted(answer, infoOtpText)) {
        co_return;
    }
    // The payload is the answer's third member.
    const auto record = shell::api::ApplyUserRecord(
        "login-verify-otp", answer.envelope.third,
        {UserField::token, UserField::id, UserField::isNameValid, UserField::isAddressValid,
         UserField::email_verified, UserField::main_wallet, UserField::win_wallet, UserField::mobileno,
         UserField::otp_verified, UserField::referral_code, UserField::total_match, UserField::total_win,
         UserField::profilepic});
    m_menu.Slider().Slide(m_menu.enterOtpUI, Axis::X, TitleScreen::kOtpHiddenX);
    m_menu.CheckSettings();
    platform::Analytics* analytics = services.analytics;
    // The first pass left out name, username and email. They are applied from the same record only
    // when the profile is complete; otherwise the username form slides in and the lobby waits.
    if (record.ProfileComplete()) {
        shell::api::ApplyUserRecord(
            record, {UserField::name, UserField::username, UserField::email, UserField::mobileno});
        m_menu.EnterLobby();
        if (analytics) {
            platform::AnalyticsEvents(*analytics).loginsucessfull();
        }
        co_return;
    }
    m_menu.Slider().Slide(m_menu.signupUpdateProfile, Axis::X, 0);
    if (analytics) {
        platform::AnalyticsEvents(*analytics).loginfailed();
    }
}

void MobileLogin::OnCloseButtonClick() {
    m_menu.Tap();
    // Both close buttons land here, so both panels are sent away whichever one is open.
    m_menu.Slider().Slide(m_menu.enterMobileNoUI, Axis::Y, TitleScreen::kMobileHiddenY);
    m_menu.Slider().Slide(m_menu.enterOtpUI, Axis::X, TitleScreen::kOtpHiddenX);
    // A second tap replaces the pending delay, so the title is brought back once, 0.3 seconds
    // after the last tap.
    m_close_delay.Stop();
    m_close_delay = m_menu.Scheduler().StartRoutine(m_lifetime, waitForsecond());
}

engine::Routine MobileLogin::waitForsecond() {
    // Switching the canvas off at once would hide the panels before their slide could be seen.
    co_await engine::Wait(0.3);
    m_menu.Slider().Slide(m_menu.TitleUI, Axis::Y, 0);
    if (m_menu.canvas) {
        m_menu.canvas->SetActive(false);
    }
}

// Resets with Place and no delay, unlike the close button, and leaves the title panel where it is.
void MobileLogin::Hide() {
    m_menu.Slider().Place(m_menu.enterMobileNoUI, Axis::Y, TitleScreen::kMobileHiddenY);
    m_menu.Slider().Place(m_menu.enterOtpUI, Axis::X, TitleScreen::kOtpHiddenX);
    SetText(infoText, "");
    Clear(EnterMobileNumber);
    SetText(infoOtpText, "");
    if (m_menu.canvas) {
        m_menu.canvas->SetActive(false);
    }
}

void MobileLogin::OnUpdateProfileProcess() {
    m_menu.Tap();
    const std::string username = TextOf(EnterUsername);
    // Only the username is required; an empty referral code is passed on as it is.
    if (username.empty()) {
        return;
    }
    UpdateProfileProcess(username, TextOf(EnterReferralCode));
}

// Does no check for an empty username, which the click handler does before calling. The strings
// are moved into the routine, which owns them across its wait.
void MobileLogin::UpdateProfileProcess(std::string username, std::string referralCode) {
    m_menu.Scheduler().StartRoutine(m_lifetime, UpdateProfile(std::move(username), std::move(referralCode)));
}

engine::Routine MobileLogin::UpdateProfile(std::string username, std::string referralCode) {
    auto& services = m_menu.Services();
    const shell::api::ApiAnswer answer = co_await services.api->Request(
        "complete-profile", services.forms->CompleteProfile(GameDefaults::AUTH_KEY(), username, referralCode),
        shell::api::Loader::None);
    if (!Accepted(answer, infoUpdateProfileText)) {
        co_return;
    }
    // Unlike the first pass in VerifyOTP, this list includes the username, which the player has
    // just supplied.
    const auto record = shell::api::ApplyUserRecord(
        "complete-profile", answer.envelope.third,
        {UserField::token, UserField::id, UserField::isNameValid, UserField::isAddressValid,
         UserField::email_verified, UserField::main_wallet, UserField::win_wallet, UserField::mobileno,
         UserField::otp_verified, UserField::referral_code, UserField::total_match, UserField::total_win,
         UserField::username, UserField::profilepic});
    // An accepted answer may still describe an incomplete profile. The form then keeps its text,
    // and the lobby is not entered.
    if (!record.ProfileComplete()) {
        co_return; // the panel stays
    }
    Clear(EnterUsername);
    SetText(infoUpdateProfileText, "");
    Clear(EnterReferralCode);
    m_menu.Slider().Slide(m_menu.signupUpdateProfile, Axis::X, TitleScreen::kProfileHiddenX);
    m_menu.EnterLobby();
}

} // namespace vexo::account
