// Signing in with a mobile number and a one-time password, and completing the profile of a
// new account: the sign-in operations of the menu controller, on its login canvas.
#pragma once

#include "engine/Button.h"
#include "engine/InputField.h"
#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "engine/Text.h"
#include "shell/TitleScreen.h"
#include "shell/api/ApiClient.h"

#include <string>

namespace vexo::account {

class MobileLogin : public shell::MenuPart {
public:
    // Store key of the number of the last successful password request.
    static constexpr const char* kMobileKey = "mobile";
    static constexpr int kResendSeconds = 60;

    // Finds the panels' widgets under the menu and binds their buttons (made by the menu's
    // Attach<MobileLogin>()).
    explicit MobileLogin(shell::TitleScreen& menu);
    ~MobileLogin() override;
    MobileLogin(const MobileLogin&) = delete;
    MobileLogin& operator=(const MobileLogin&) = delete;

    static std::string Mobile();
    static void Mobile(const std::string& number);

    void Action_Login_Click();
    void Action_SignUp_Click();
    void OnSentOTPButtonClick();
    void OnResendButtonClick();
    void OnOTPVerifyButtonClick();
    void OnCloseButtonClick();
    void Hide();
    void OnUpdateProfileProcess();

    // Also run by the Facebook sign-in.
    void UpdateProfileProcess(std::string username, std::string referralCode);

    engine::Text* titleText = nullptr;
    engine::InputField* EnterMobileNumber = nullptr;
    engine::Text* infoText = nullptr;
    engine::InputField* EnterOtp = nullptr;
    engine::Text* infoOtpText = nullptr;
    engine::Button* resendButton = nullptr;
    engine::InputField* EnterUsername = nullptr;
    engine::InputField* EnterReferralCode = nullptr;
    engine::Text* infoUpdateProfileText = nullptr;

private:
    void show(const std::string& TitleText);
    void StartResendTimer();
    engine::Routine SentOTP(std::string mobileNo);
    engine::Routine OtpResendTimer();
    engine::Routine Otp_Resend_Process();
    // Whether a sign-in answer was accepted; a refusal shows the server's message in `info`.
    bool Accepted(const shell::api::ApiAnswer& answer, engine::Text* info);
    engine::Routine VerifyOTP(std::string Otp);
    engine::Routine UpdateProfile(std::string username, std::string referralCode);
    engine::Routine waitForsecond();

    shell::TitleScreen& m_menu;
    engine::RoutineHandle m_resend_timer;
    engine::RoutineHandle m_close_delay;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::account
