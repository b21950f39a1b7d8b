#include "shell/MenuLayout.h"

#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Text.h"
#include "engine/Toggle.h"

namespace vexo::shell {
namespace {

using engine::Color;
using engine::Node;
using engine::Vec2;

constexpr Color kBackdrop = Color::Rgb(0x3b0a54);
constexpr Color kPanel = Color::Rgb(0x5b1a7a);
constexpr Color kCard = Color::Rgb(0xffffff);
constexpr Color kAccent = Color::Rgb(0xffb300);
constexpr Color kGreen = Color::Rgb(0x1e7b3a);
constexpr Color kDim = Color::Rgb(0x000000, 0.6f);
constexpr Color kInk = Color::Rgb(0x222222);
constexpr Color kWhite = Color::Rgb(0xffffff);
// Errors in a light red that reads on the purple panels.
constexpr Color kInfo = Color::Rgb(0xff9e9e);

engine::Image* Panel(Node& parent, const char* name, Vec2 size, Vec2 position, Color color,
                     float radius = 0) {
    auto* panel = parent.Add<engine::Image>(name);
    panel->SetSize(size);
    panel->SetLocalPosition(position);
    panel->SetColor(color);
    panel->SetCornerRadius(radius);
    panel->SetRaycastTarget(true); // panels block taps on what lies below
    return panel;
}

engine::Text* Label(Node& parent, const char* name, const char* text, Vec2 position, float font = 44,
                    Color color = kWhite, Vec2 size = {900, 80}) {
    auto* label = parent.Add<engine::Text>(name, text);
    label->SetLocalPosition(position);
    label->SetSize(size);
    label->SetFontSize(font);
    label->SetColor(color);
    label->SetWrap(true);
    return label;
}

engine::Button* Btn(Node& parent, const char* name, const char* text, Vec2 position, Vec2 size = {600, 120},
                    Color color = kAccent, Color ink = kInk) {
    auto* button = parent.Add<engine::Button>(name);
    button->SetSize(size);
    button->SetLocalPosition(position);
    button->SetColor(color);
    button->SetCornerRadius(30);
    auto* label = button->Add<engine::Text>(std::string(name) + "Text", text);
    label->SetSize(size);
    label->SetFontSize(48);
    label->SetBold(true);
    label->SetColor(ink);
    return button;
}

engine::InputField* Input(Node& parent, const char* name, const char* placeholder, Vec2 position,
                          engine::ContentType type = engine::ContentType::Standard, int limit = 0) {
    auto* input = parent.Add<engine::InputField>(name);
    input->SetSize({800, 120});
    input->SetLocalPosition(position);
    input->SetColor(kCard);
    input->SetCornerRadius(20);
    input->SetPlaceholder(placeholder);
    input->SetContentType(type);
    input->SetCharacterLimit(limit);
    return input;
}

engine::Toggle* Switch(Node& parent, const char* name, const char* label, Vec2 position) {
    Label(parent, (std::string(name) + "Label").c_str(), label, {position.x - 150, position.y}, 48, kWhite,
          {500, 90});
    auto* toggle = parent.Add<engine::Toggle>(name);
    toggle->SetSize({110, 110});
    toggle->SetLocalPosition({position.x + 250, position.y});
    toggle->SetColor(kCard);
    toggle->SetCornerRadius(24);
    return toggle;
}

engine::Dropdown* List(Node& parent, const char* name, Vec2 position) {
    auto* list = parent.Add<engine::Dropdown>(name);
    list->SetLocalPosition(position);
    list->SetColor(kCard);
    return list;
}

// A lobby panel that its own screen fills in and switches on.
engine::Image* LobbyPanel(Node& parent, const char* name, const char* title) {
    auto* panel = Panel(parent, name, {1000, 1200}, {0, 0}, kPanel, 40);
    panel->SetActive(false);
    Label(*panel, (std::string(name) + "Title").c_str(), title, {0, 500}, 64, kAccent);
    return panel;
}

void BuildTitle(Node& root) {
    auto* backdrop = Panel(root, "UI_18", {1080, 1920}, {0, 0}, kBackdrop);
    backdrop->SetRaycastTarget(false);
    Label(*backdrop, "txtGameName", "Vexo Vadu", {0, 560}, 120, kAccent, {1000, 200})->SetBold(true);
    Label(*backdrop, "txtTagline", "Roll. Race. Win.", {0, 420}, 52);
    // The game's art between the tagline and the sign-in choices.
    auto* art = backdrop->Add<engine::Image>("imgTitleArt", "menu/title_art");
    art->SetSize({900, 460});
    art->SetLocalPosition({0, 110});

    // The sign-in choices sit in a clipped strip at the bottom: sliding them up by 700 takes
    // them out of the strip, which hides them.
    auto* area = root.Add<Node>("TitleArea");
    area->SetSize({1080, 700});
    area->SetLocalPosition({0, -500});
    area->SetClipsChildren(true);
    auto* title = Panel(*area, "TitleUI", {1080, 700}, {0, 700}, Color::Rgb(0x000000, 0), 0);
    Btn(*title, "btnMobileLogin", "Login with mobile", {0, 225});
    Btn(*title, "btnSignUp", "Sign up", {0, 75}, {600, 120}, kGreen, kWhite);
    Btn(*title, "btnFacebookLogin", "Continue with Facebook", {0, -75}, {700, 120}, Color::Rgb(0x1464d2),
        kWhite);
    Btn(*title, "btnTitlePlayOffline", "Play offline", {0, -225}, {600, 120}, kGreen, kWhite);
}

void BuildLoginCanvas(Node& root) {
    auto* canvas = root.Add<Node>("canvas");
    canvas->SetSize({1080, 1920});
    canvas->SetActive(false);

    auto* mobile = Panel(*canvas, "enterMobileNoUI", {960, 900}, {0, 2000}, kPanel, 40);
    Label(*mobile, "titleText", "Login", {0, 340}, 72, kAccent)->SetBold(true);
    Label(*mobile, "txtMobileHint", "Enter your mobile number", {0, 220}, 44);
    Input(*mobile, "EnterMobileNumber", "Mobile number", {0, 90}, engine::ContentType::Standard, 20);
    Label(*mobile, "infoText", "", {0, -30}, 40, kInfo);
    Btn(*mobile, "btnSendOtp", "Send OTP", {0, -170});
    Btn(*mobile, "btnCloseMobile", "X", {400, 370}, {100, 100}, kWhite);

    auto* otp = Panel(*canvas, "enterOtpUI", {960, 900}, {-2000, 0}, kPanel, 40);
    Label(*otp, "txtOtpTitle", "Enter OTP", {0, 340}, 72, kAccent)->SetBold(true);
    Label(*otp, "txtOtpHint", "We sent a one-time password to your number", {0, 220}, 40);
    Input(*otp, "EnterOtp", "OTP", {0, 90}, engine::ContentType::Integer, 6);
    Label(*otp, "infoOtpText", "", {0, -30}, 40, kInfo);
    Btn(*otp, "btnVerifyOtp", "Verify", {0, -170});
    Btn(*otp, "resendButton", "Resend OTP", {0, -320}, {500, 100}, kWhite);
    Btn(*otp, "btnCloseOtp", "X", {400, 370}, {100, 100}, kWhite);

    auto* profile = Panel(*canvas, "signupUpdateProfile", {960, 1000}, {2000, 0}, kPanel, 40);
    Label(*profile, "txtProfileTitle", "Complete your profile", {0, 390}, 64, kAccent)->SetBold(true);
    Input(*profile, "EnterUsername", "User name", {0, 220}, engine::ContentType::Standard, 20);
    Input(*profile, "EnterReferralCode", "Referral code (optional)", {0, 70},
          engine::ContentType::Alphanumeric, 16);
    Label(*profile, "infoUpdateProfileText", "", {0, -60}, 40, kInfo);
    Btn(*profile, "btnUpdateProfile", "Continue", {0, -200});

    auto* facebook = Panel(*canvas, "facebookUpdateProfile", {960, 1000}, {2000, 0}, kPanel, 40);
    Label(*facebook, "txtFacebookProfileTitle", "Complete your profile", {0, 390}, 64, kAccent);
}

void BuildLobby(Node& root) {
    auto* lobby = Panel(root, "LobbyUI", {1080, 1920}, {0, 0}, kBackdrop);
    lobby->SetActive(false);
    auto* top = Panel(*lobby, "lobbyTopBar", {1080, 220}, {0, 850}, kPanel);
    // The name over the two buttons on the left; the two balances, each under its label, in
    // a column on the right that stays inside the bar's 220 units.
    Label(*top, "txtLobbyName", "", {-200, 40}, 52, kWhite, {600, 80})->SetBold(true);
    Label(*top, "txtLobbyWalletLabel", "Deposit", {300, 80}, 34, kAccent, {300, 40});
    Label(*top, "txtLobbyWallet", "0.00", {300, 34}, 44, kWhite, {300, 52});
    Label(*top, "txtLobbyWinningsLabel", "Winnings", {300, -16}, 34, kAccent, {300, 40});
    Label(*top, "txtLobbyWinnings", "0.00", {300, -62}, 44, kWhite, {300, 52});
    for (auto* button : {Btn(*top, "btnMyAccount", "Account", {-390, -55}, {260, 90}, kWhite),
                         Btn(*top, "btnSettings", "Settings", {-110, -55}, {260, 90}, kWhite)}) {
        button->FindAs<engine::Text>(button->Name() + "Text")->SetFontSize(40);
    }
    Label(*lobby, "txtOnlinePlayerCount", "", {0, 640}, 40, kAccent, {900, 60});

    Btn(*lobby, "btnPlayOnline", "Play online", {0, 300}, {700, 160});
    Btn(*lobby, "btnPlayOffline", "Play offline", {0, 100}, {700, 160}, kGreen, kWhite);
    Btn(*lobby, "btnPrivateRoom", "Private room", {0, -100}, {700, 160});
    Btn(*lobby, "btnTournaments", "Tournaments", {0, -300}, {700, 160});
    Btn(*lobby, "btnWallet", "Add cash", {0, -500}, {700, 160});

    // Deposit choices of the wallet; the version check shows or hides these buttons.
    auto* wallet = Panel(*lobby, "WalletAddUI", {1000, 800}, {0, 0}, kPanel, 40);
    wallet->SetActive(false);
    Btn(*wallet, "payTMButton", "Paytm", {0, 100})->SetActive(false);
    Btn(*wallet, "netBankingButton", "Net banking", {0, -100})->SetActive(false);

    auto* account = Panel(*lobby, "MyAccountUI", {1080, 1920}, {0, 0}, kDim);
    account->SetActive(false);
    auto* card = Panel(*account, "myAccountCard", {900, 900}, {0, 0}, kPanel, 40);
    Label(*card, "txtMyAccountTitle", "My account", {0, 360}, 64, kAccent);
    Btn(*card, "btnProfile", "Profile", {0, 200});
    Btn(*card, "btnchangepws", "Change password", {0, 50});
    Btn(*card, "btnContactUs", "Contact us", {0, -100});
    Btn(*card, "btnMyAccountClose", "Close", {0, -300}, {400, 110}, kWhite);

    // Online fees and rooms: the lists the menu fills at start; their screens switch them on.
    auto* money = LobbyPanel(*lobby, "PlayWithMoneyUI", "Play with money");
    List(*money, "dropdownMoneyAmount", {0, 200});
    List(*money, "dropdownMoneyPlayer", {0, 50});
    auto* room = LobbyPanel(*lobby, "PrivateRoomUI", "Private room");
    auto* create = LobbyPanel(*room, "PvtCreateUI", "Create a room");
    List(*create, "dropdownCreateAmount", {0, 200});
    List(*create, "dropdownCreatePlayer", {0, 50});
    auto* counter = LobbyPanel(*lobby, "CounterModePlayerSelectionUI", "Counter mode");
    List(*counter, "dropdownCounterAmount", {0, 200});
    auto* timer = LobbyPanel(*lobby, "TimerModePlayerSelectionUI", "Timer mode");
    List(*timer, "dropdownTimerModeAmount", {0, 200});

    auto* settings = Panel(*lobby, "SettingsUI", {900, 900}, {0, 0}, kPanel, 40);
    settings->SetActive(false);
    Label(*settings, "txtSettingsTitle", "Settings", {0, 360}, 64, kAccent);
    Btn(*settings, "Sound", "Sound: On", {0, 230}, {600, 120}, kGreen, kWhite);
    Switch(*settings, "TglVibration", "Vibration", {0, 80});
    Switch(*settings, "TglNotification", "Notifications", {0, -60});
    Btn(*settings, "btnLogOut", "Log out", {0, -210}, {400, 110}, Color::Rgb(0xc62828), kWhite);
    Btn(*settings, "btnSettingsClose", "Close", {0, -350}, {400, 110}, kWhite);
    // Over the account panel, which opens it.
    auto* contact = Panel(*lobby, "ContactUSUI", {900, 1000}, {0, 0}, kPanel, 40);
    contact->SetActive(false);
    Label(*contact, "txtContactTitle", "Contact us", {0, 400}, 64, kAccent);
    Label(*contact, "txtContactNo", "", {0, 280}, 44);
    Label(*contact, "txtCOntactEmail", "", {0, 200}, 44);
    Btn(*contact, "btnMakeCall", "Chat on WhatsApp", {0, 60}, {600, 110}, kGreen, kWhite);
    Btn(*contact, "btnTelegram", "Telegram channel", {0, -80}, {600, 110}, Color::Rgb(0x1464d2), kWhite);
    Btn(*contact, "btnMakeEmail", "E-mail us", {0, -220}, {600, 110});
    Btn(*contact, "btnContactClose", "Close", {0, -380}, {400, 110}, kWhite);
}

void BuildDialogs(Node& root) {
    auto* coming = Panel(root, "ComingSoonUI", {1080, 1920}, {0, 0}, kDim);
    coming->SetActive(false);
    auto* coming_card = Panel(*coming, "comingSoonCard", {800, 500}, {0, 0}, kPanel, 40);
    Label(*coming_card, "txtComingSoon", "Coming soon", {0, 100}, 64, kAccent, {700, 100})->SetBold(true);
    Btn(*coming_card, "btnComingSoonClose", "OK", {0, -120}, {400, 110});

    auto* exit = Panel(root, "ExitUI", {1080, 1920}, {0, 0}, kDim);
    exit->SetActive(false);
    auto* exit_card = Panel(*exit, "exitCard", {800, 500}, {0, 0}, kPanel, 40);
    Label(*exit_card, "txtExitQuestion", "Do you want to leave the game?", {0, 90}, 48, kWhite, {700, 140});
    Btn(*exit_card, "btnExitYes", "Yes", {-200, -120}, {300, 110});
    Btn(*exit_card, "btnExitNo", "No", {200, -120}, {300, 110}, kWhite);
}

} // namespace

void MenuLayout::Build(engine::Node& root) {
    BuildTitle(root);
    BuildLoginCanvas(root);
    BuildLobby(root);
    BuildDialogs(root);
}

} // namespace vexo::shell
