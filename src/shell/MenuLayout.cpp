/*
 * Builds the menu's node tree in code: the title, the login panels, the lobby with its dialogs,
 * and two general dialogs. Small helpers at the top each create one styled widget, and the Build
 * functions below place them by hand-set coordinates on a 1080 by 1920 screen. Positions are
 * relative to the parent's centre, with y growing upwards. No handler is connected and no pointer
 * is handed back, so other code reaches these widgets through the tree; node names, odd spellings
 * included, must stay as they are. Most screens start inactive or off screen and wait to be
 * opened.
 */
#include "shell/MenuLayout.h"

#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Text.h"
#include "engine/Toggle.h"

#include <initializer_list>
#include <string>

namespace vexo::shell {
namespace {

using engine::Color;
using engine::Node;
using engine::Vec2;

constexpr Color kBackdrop = Color::Rgb(0x3b0a54);
constexpr Color kPanel = Color::Rgb(0x5b1a7a);
// Same value as kWhite but a separate role: this one fills input fields, toggles and lists, while
// kWhite colours text and the plain buttons. Changing one leaves the other group as it is.
constexpr Color kCard = Color::Rgb(0xffffff);
constexpr Color kAccent = Color::Rgb(0xffb300);
constexpr Color kGreen = Color::Rgb(0x1e7b3a);
// Partly transparent, so the screen underneath stays visible behind an open dialog.
constexpr Color kDim = Color::Rgb(0x000000, 0.6f);
// The default button text colour, meant for the light amber and white buttons. Green, blue and red
// buttons pass kWhite instead, since dark text would be hard to read on them.
constexpr Color kInk = Color::Rgb(0x222222);
constexpr Color kWhite = Color::Rgb(0xffffff);
// A private room code: nine digits and a check digit.
constexpr int kRoomCodeDigits = 10;
// Errors in a light red that reads on the purple panels.
constexpr Color kInfo = Color::Rgb(0xff9e9e);

// The parent gets the new node as a child, and position and size are in that parent's space. A
// panel that should let taps through has to turn its raycast target off afterwards, as BuildTitle
// does with the backdrop.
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

// Wrapping is on, so text wider than the box breaks into lines instead of running out sideways.
// The default box is 900 by 80; a longer message or a bigger font needs a taller size passed in,
// as the hints and the 120-unit game name do.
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
    // The caption is a child named after the button plus "Text", for example "btnWalletText" for
    // "btnWallet". BuildLobby looks captions up by that suffix to shrink their font, so the suffix
    // here and there must stay equal.
    auto* label = button->Add<engine::Text>(std::string(name) + "Text", text);
    // The caption box covers the whole button, so a caller that makes a button narrow has to check
    // that its text still fits at font 48.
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

// One settings row: `position` is the middle of the row, not of the toggle. At x = 0 the 500-wide
// label spans -400 to 100 and the 110-wide toggle spans 195 to 305, so the two never touch. Only
// the toggle is returned; the label is the node named with "Label" added.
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

// Sets no size, so the list keeps the one Dropdown gives itself, and adds no options; those have
// to be filled in before the list is of use.
engine::Dropdown* List(Node& parent, const char* name, Vec2 position) {
    auto* list = parent.Add<engine::Dropdown>(name);
    list->SetLocalPosition(position);
    list->SetColor(kCard);
    return list;
}

// The colour buttons in shades that carry the check mark: red, green, yellow, blue.
constexpr unsigned kColourRgb[4] = {0xC62828, 0x2E7D32, 0xFBC02D, 0x1565C0};

// A full-screen shade with a card in its middle; hidden until its screen opens it.
engine::Image* Dialog(Node& parent, const char* name, const char* title, Vec2 card_size) {
    // The shade carries the dialog's own name and is the node to activate; the card inside is
    // named with "Card" added. Covering the full screen as a raycast target, the shade also keeps
    // taps from the screen below while the dialog is open.
    auto* shade = Panel(parent, name, {1080, 1920}, {0, 0}, kDim);
    shade->SetActive(false);
    auto* card = Panel(*shade, (std::string(name) + "Card").c_str(), card_size, {0, 0}, kPanel, 40);
    // The title's centre sits 80 units under the card's top edge whatever the card's height: a
    // 1560-high card puts it at y = 700, a 900-high one at y = 370.
    Label(*card, (std::string(name) + "Title").c_str(), title, {0, card_size.y / 2 - 80}, 64, kAccent,
          {card_size.x - 100, 90})
        ->SetBold(true);
    // Returns the card, not the shade, so that callers add content in card coordinates. Calling
    // SetActive on this result would hide the card only and leave the shade as it was.
    return card;
}

// A group of radio toggles in a row or a column, each with its label beside it; the first one on.
engine::ToggleGroup* Choices(Node& parent, const char* group_name, std::initializer_list<const char*> labels,
                             Vec2 first, Vec2 step) {
    auto* group = parent.Add<engine::ToggleGroup>(group_name);
    int i = 0;
    for (const char* label : labels) {
        // Names end in the position within `labels`, counted from 0, so the number is not the
        // value shown: in "SinglePlayerToggels", _0 stands for 2 players and _2 for 4 players.
        // Reordering the labels changes what each name means.
        const std::string name = std::string(group_name) + "_" + std::to_string(i);
        // Each option is one step further from the first. With first {0, 80} and step {0, -100},
        // three options land at y = 80, -20 and -120.
        const Vec2 at{first.x + step.x * static_cast<float>(i), first.y + step.y * static_cast<float>(i)};
        auto* toggle = parent.Add<engine::Toggle>(name);
        toggle->SetSize({90, 90});
        // The toggle goes left of the option's point and its label right of it. For x = 0 the
        // toggle spans -145 to -55 and the label -50 to 170, which leaves 5 units between them.
        toggle->SetLocalPosition({at.x - 100, at.y});
        toggle->SetColor(kCard);
        toggle->SetCornerRadius(20);
        toggle->SetGroup(group);
        toggle->SetIsOn(i == 0);
        Label(parent, (name + "Label").c_str(), label, {at.x + 60, at.y}, 40, kWhite, {220, 70});
        ++i;
    }
    return group;
}

// The four colours as round toggles in a row, the first one on.
engine::ToggleGroup* Colours(Node& parent, const char* group_name, float y) {
    // `y` is the centre of the row of toggles; the caption stands 120 above it, so a caller has to
    // keep about 155 units free over `y`.
    Label(parent, (std::string(group_name) + "Label").c_str(), "Your colour", {0, y + 120}, 44, kWhite,
          {600, 70});
    auto* group = parent.Add<engine::ToggleGroup>(group_name);
    for (int c = 0; c < 4; ++c) {
        auto* toggle = parent.Add<engine::Toggle>(std::string(group_name) + "_" + std::to_string(c));
        toggle->SetSize({130, 130});
        // Centres the four toggles on the parent: x = -255, -85, 85 and 255. At 130 wide each,
        // they stand 40 units apart.
        toggle->SetLocalPosition({-255.0f + 170.0f * static_cast<float>(c), y});
        // Half of the 130-unit side, which turns the square into a circle; change both together.
        toggle->SetCornerRadius(65);
        // The number in a toggle's name is its index in kColourRgb, so _0 is red, _1 green, _2
        // yellow and _3 blue in every colour group.
        toggle->SetColor(Color::Rgb(kColourRgb[c]));
        toggle->SetGroup(group);
        toggle->SetIsOn(c == 0);
    }
    return group;
}

// A captioned list for entry fees, where `y` is the list's centre and the caption stands 95 above
// it. The options are left empty here.
engine::Dropdown* FeeList(Node& parent, const char* name, const char* label, float y) {
    Label(parent, (std::string(name) + "Label").c_str(), label, {0, y + 95}, 44, kWhite, {600, 70});
    return List(parent, name, {0, y});
}

// Public cash tables: one winner (2 to 4 players) or several (3 or 4 players, 2 or 3 paid places).
void BuildPublicTables(Node& lobby) {
    // The card is 1560 high, so its content must stay between y = -780 and 780. From the top it
    // holds the winner choice, fee, waiting count, one of two player panels, colours and the
    // closing buttons.
    auto* card = Dialog(lobby, "PlayWithMoneyUI", "Play with money", {1000, 1560});
    Btn(*card, "btnSingleWinner", "1 winner", {-230, 560}, {420, 110}, kWhite);
    Btn(*card, "btnMultiWinner", "2-3 winners", {230, 560}, {420, 110}, kWhite);
    FeeList(*card, "dropdownMoneyAmount", "Entry fee", 360);
    // The table size behind the waiting count: one option, filled at start.
    List(*card, "dropdownMoneyPlayer", {0, 360})->SetActive(false);
    Label(*card, "txtOnlinePlayerPerAmount", "", {0, 260}, 40, kAccent, {900, 70});

    // This panel and MultiWinnerPanel take up the same 1000 by 420 area, y from -210 to 210, so
    // just one of them may be active at a time. The fee, colours and buttons lie outside both and
    // are shared.
    auto* single = card->Add<Node>("SingleWinnerPanel");
    single->SetSize({1000, 420});
    single->SetLocalPosition({0, 0});
    // Opening the panel shows one side or the other.
    single->SetActive(false);
    Label(*single, "txtSinglePlayers", "Players", {0, 170}, 44, kAccent, {600, 70});
    Choices(*single, "SinglePlayerToggels", {"2 players", "3 players", "4 players"}, {0, 80}, {0, -100});

    auto* multi = card->Add<Node>("MultiWinnerPanel");
    multi->SetSize({1000, 420});
    multi->SetLocalPosition({0, 0});
    multi->SetActive(false);
    Label(*multi, "txtMultiPlayers", "Players", {-230, 170}, 44, kAccent, {400, 70});
    Label(*multi, "txtMultiWinners", "Paid places", {230, 170}, 44, kAccent, {400, 70});
    Choices(*multi, "MultiPlayerToggels", {"3 players", "4 players"}, {-200, 80}, {0, -100});
    // The first option, 2 places, starts switched on, which agrees with the 3 players preselected
    // in the group to its left.
    auto* places = Choices(*multi, "MultiWinnerToggels", {"2 places", "3 places"}, {260, 80}, {0, -100});
    // Three players, the first size, always pay 2 places.
    for (engine::Toggle* toggle : places->Toggles()) {
        toggle->SetInteractable(false);
    }
    // Sits under the two rows of choices: the lower toggles end at y = -65 and this button starts
    // at y = -80, still inside the panel, whose bottom edge is at -210.
    Btn(*multi, "btnPricePool", "Prize pool", {0, -125}, {420, 90}, kWhite);

    Colours(*card, "MoneyColorToggles", -360);
    Btn(*card, "btnJoinRandomMoney", "Play", {-210, -620}, {380, 120}, kGreen, kWhite);
    Btn(*card, "btnCloseRandomMoney", "Close", {210, -620}, {380, 120}, kWhite);

    // A dialog of its own beside PlayWithMoneyUI under the lobby, not a child of that card, so
    // each is opened and closed separately.
    auto* pool = Dialog(lobby, "PricePoolUI", "Prize pool", {800, 900});
    for (int row = 0; row < 3; ++row) {
        // Rows run downwards from first place: y = 220, 100 and -20 for places 1, 2 and 3. Names
        // count from 0, so PricePoolText_0 is the amount for place 1.
        const float y = 220.0f - 120.0f * static_cast<float>(row);
        const std::string place = "Place " + std::to_string(row + 1);
        // A row is its amount with the place beside it: hiding the row hides both.
        auto* amount = Label(*pool, ("PricePoolText_" + std::to_string(row)).c_str(), "", {170, y}, 48,
                             kAccent, {300, 90});
        amount->SetBold(true);
        // The offset is relative to the amount, which is at x = 170, so the place name ends up at
        // x = -170 on the card: two 300-wide columns, mirrored around the middle.
        Label(*amount, ("txtPricePoolPlace_" + std::to_string(row)).c_str(), place.c_str(), {-340, 0}, 48,
              kWhite, {300, 90});
    }
    Btn(*pool, "btnClosePricePool", "Close", {0, -330}, {400, 110}, kWhite);
}

// Private rooms: create one (size, fee, colour) and share its code, or join one by its code.
void BuildPrivateRooms(Node& lobby) {
    // The entry dialog of the four in this function. All four are siblings under the lobby and
    // start hidden, so closing one neither closes nor opens another by itself.
    auto* room = Dialog(lobby, "PrivateRoomUI", "Private room", {900, 900});
    Label(*room, "txtPrivateRoomHint", "Play with friends at a table of your own", {0, 200}, 44, kWhite,
          {800, 120});
    Btn(*room, "btnPvtCreateOpen", "Create a room", {0, 30}, {600, 130});
    Btn(*room, "btnPvtJoinOpen", "Join a room", {0, -130}, {600, 130}, kGreen, kWhite);
    Btn(*room, "btnPrivateClose", "Close", {0, -330}, {400, 110}, kWhite);

    auto* create = Dialog(lobby, "PvtCreateUI", "Create a room", {1000, 1300});
    Label(*create, "txtPvtPlayers", "Players", {0, 470}, 44, kAccent, {600, 70});
    Choices(*create, "PvtJoinPlayerToggle", {"2 players", "3 players", "4 players"}, {0, 380}, {0, -100});
    FeeList(*create, "dropdownCreateAmount", "Entry fee", -20);
    // The size list of older screens: one option, filled at start.
    List(*create, "dropdownCreatePlayer", {0, -20})->SetActive(false);
    Colours(*create, "CreateColorToggles", -280);
    Btn(*create, "btnCreateRoom", "Create", {-210, -510}, {380, 120}, kGreen, kWhite);
    Btn(*create, "btnPvtCreateClose", "Close", {210, -510}, {380, 120}, kWhite);

    auto* join = Dialog(lobby, "PvtJoinUI", "Join a room", {1000, 1000});
    Label(*join, "txtPvtJoinHint", "Enter the room code", {0, 290}, 44, kWhite, {800, 70});
    // Digits only, cut off at the full length of a room code. The placeholder names the length in
    // words of its own, so it has to be edited along with kRoomCodeDigits.
    Input(*join, "inpjoinroom", "Room code (10 digits)", {0, 180}, engine::ContentType::Integer, kRoomCodeDigits);
    Colours(*join, "PvtJoinColorToggle", -60);
    Btn(*join, "btnPvtJoinRoom", "Join", {-210, -330}, {380, 120}, kGreen, kWhite);
    Btn(*join, "btnPvtJoinClose", "Close", {210, -330}, {380, 120}, kWhite);

    auto* created = Dialog(lobby, "CreatedRoomUI", "Room created", {900, 1000});
    Label(*created, "txtCreatedRoomLabel", "Room code", {0, 300}, 44, kWhite, {600, 70});
    // Starts empty and is given a large box of its own, since the code is what players read out or
    // copy from this dialog.
    Label(*created, "txtCreatedRoomCode", "", {0, 200}, 96, kAccent, {700, 130})->SetBold(true);
    Label(*created, "txtCreatedRoomInfo", "Share the code with your friends", {0, 70}, 40, kWhite,
          {800, 110});
    Btn(*created, "btnCreatedRoomCopy", "Copy", {-200, -90}, {340, 110}, kWhite);
    Btn(*created, "btnCreatedRoomShare", "Share", {200, -90}, {340, 110}, kWhite);
    Btn(*created, "btnCreatedRoomJoin", "Enter the room", {0, -240}, {600, 120}, kGreen, kWhite);
    Btn(*created, "btnCreatedRoomClose", "Close", {0, -390}, {400, 100}, kWhite);
}

// Counter and timer modes: two players, one winner, a fee and a colour; open at set hours.
void BuildTimedModes(Node& lobby) {
    // The two modes share one layout and differ only in these names and texts. The rows of `modes`
    // are filled by position and every member is a plain string, so two swapped entries would
    // still compile and give widgets the wrong names.
    struct ModePanel {
        const char* panel;
        const char* title;
        const char* list;
        const char* balance;
        const char* colours;
        const char* play;
        const char* close;
        // What the mode is, in a line under its title.
        const char* line;
    };
    const ModePanel modes[] = {
        {"CounterModePlayerSelectionUI", "Counter mode", "dropdownCounterAmount",
         "counterModeAvailableBalance", "CounterColorToggles", "btnPlayCounter", "btnCloseCounter",
         "A set number of turns each; the higher score wins."},
        {"TimerModePlayerSelectionUI", "Timer mode", "dropdownTimerModeAmount", "timerModeAvailableBalance",
         "TimerModeColorToggles", "btnPlayTimer", "btnCloseTimer",
         "The game runs against a clock; the higher score wins."},
    };
    for (const ModePanel& mode : modes) {
        auto* card = Dialog(lobby, mode.panel, mode.title, {1000, 1200});
        Label(*card, (std::string(mode.panel) + "Line").c_str(), mode.line, {0, 455}, 32, kWhite, {900, 44});
        Label(*card, (std::string(mode.balance) + "Label").c_str(), "Available balance", {0, 400}, 40, kWhite,
              {600, 60});
        // Shows "0" until a balance is written into it. The node has the plain name from the
        // table, while its caption above has "Label" added.
        Label(*card, mode.balance, "0", {0, 330}, 56, kAccent, {600, 80})->SetBold(true);
        FeeList(*card, mode.list, "Entry fee", 140);
        Colours(*card, mode.colours, -140);
        Btn(*card, mode.play, "Play", {-210, -440}, {380, 120}, kGreen, kWhite);
        Btn(*card, mode.close, "Close", {210, -440}, {380, 120}, kWhite);
    }

    auto* timing = Dialog(lobby, "TimingUI", "Closed now", {860, 700});
    // The opening hours here are fixed text; nothing in this function reads or enforces them.
    Label(*timing, "txtTimingInfo", "Counter and timer tables are open from 5 AM to 3 AM.", {0, 60}, 44,
          kWhite, {760, 200});
    Btn(*timing, "btnTimingClose", "OK", {0, -200}, {400, 110});
}

void BuildOnlineChoices(Node& lobby) {
    BuildPublicTables(lobby);
    BuildPrivateRooms(lobby);
    BuildTimedModes(lobby);
}

void BuildTitle(Node& root) {
    auto* backdrop = Panel(root, "UI_18", {1080, 1920}, {0, 0}, kBackdrop);
    // Panels take taps by default; the title's backdrop is decoration, so it gives that up.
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
    // Starts 700 up, in the hidden position, with a fully transparent colour so that the backdrop
    // shows through. Moved to y = 0 it fills the strip exactly, and its four buttons, from y =
    // -285 to 285, all fit in it.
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

    // The panels of this canvas are parked off screen rather than switched off: activating the
    // canvas shows nothing until one is moved to the middle. This one waits above, its lower edge
    // at y = 1550 against a screen top of 960.
    auto* mobile = Panel(*canvas, "enterMobileNoUI", {960, 900}, {0, 2000}, kPanel, 40);
    Label(*mobile, "titleText", "Login", {0, 340}, 72, kAccent)->SetBold(true);
    Label(*mobile, "txtMobileHint", "Enter your mobile number", {0, 220}, 44);
    Input(*mobile, "EnterMobileNumber", "Mobile number", {0, 90}, engine::ContentType::Standard, 20);
    // Reserved for error messages, empty at first, between the field and the button. The OTP and
    // profile panels have the same kind of line under their own names.
    Label(*mobile, "infoText", "", {0, -30}, 40, kInfo);
    Btn(*mobile, "btnSendOtp", "Send OTP", {0, -170});
    Btn(*mobile, "btnCloseMobile", "X", {400, 370}, {100, 100}, kWhite);

    // Waits to the left, spanning x = -2480 to -1520, well past the screen's edge at -540. The
    // profile panels wait at the same distance on the right.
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
    // Centred at y = 850 with a height of 220, the bar ends exactly at the top of the screen, 960.
    auto* top = Panel(*lobby, "lobbyTopBar", {1080, 220}, {0, 850}, kPanel);
    // The name over the two buttons on the left; the two balances, each under its label, in
    // a column on the right that stays inside the bar's 220 units.
    Label(*top, "txtLobbyName", "", {-200, 40}, 52, kWhite, {600, 80})->SetBold(true);
    // The four lines of this column meet without overlapping: the deposit caption spans y = 60 to
    // 100, its amount 8 to 60, the winnings caption -36 to 4 and its amount -88 to -36.
    Label(*top, "txtLobbyWalletLabel", "Deposit", {300, 80}, 34, kAccent, {300, 40});
    Label(*top, "txtLobbyWallet", "0.00", {300, 34}, 44, kWhite, {300, 52});
    Label(*top, "txtLobbyWinningsLabel", "Winnings", {300, -16}, 34, kAccent, {300, 40});
    Label(*top, "txtLobbyWinnings", "0.00", {300, -62}, 44, kWhite, {300, 52});
    for (auto* button : {Btn(*top, "btnMyAccount", "Account", {-390, -55}, {260, 90}, kWhite),
                         Btn(*top, "btnSettings", "Settings", {-110, -55}, {260, 90}, kWhite)}) {
        // These buttons are 260 wide, less than half the default, so their captions drop from 48
        // to 40. The lookup relies on the "Text" suffix that Btn adds.
        button->FindAs<engine::Text>(button->Name() + "Text")->SetFontSize(40);
    }
    Label(*lobby, "txtOnlinePlayerCount", "", {0, 640}, 40, kAccent, {900, 60});

    // The main buttons step down by 170 with a height of 140, leaving 30 between rows. A new row
    // has to shift those below it; the last one, at y = -550, ends at -620.
    Btn(*lobby, "btnPlayOnline", "Play online", {0, 470}, {700, 140});
    Btn(*lobby, "btnPlayOffline", "Play offline", {0, 300}, {700, 140}, kGreen, kWhite);
    Btn(*lobby, "btnPrivateRoom", "Private room", {0, 130}, {700, 140});
    Btn(*lobby, "btnCounterMode", "Counter mode", {0, -40}, {700, 140});
    Btn(*lobby, "btnTimerMode", "Timer mode", {0, -210}, {700, 140});
    // Two buttons share one row: at 340 wide each they span x = -350 to -10 and 10 to 350,
    // together as wide as the 700-unit buttons around them.
    for (auto* button : {Btn(*lobby, "btnTournaments", "Tournaments", {-180, -380}, {340, 140}),
                         Btn(*lobby, "btnLeaderboard", "Leaderboard", {180, -380}, {340, 140})}) {
        button->FindAs<engine::Text>(button->Name() + "Text")->SetFontSize(38);
    }
    Btn(*lobby, "btnWallet", "Add cash", {0, -550}, {700, 140});

    // Deposit choices of the wallet; the version check shows or hides these buttons.
    auto* wallet = Panel(*lobby, "WalletAddUI", {1000, 800}, {0, 0}, kPanel, 40);
    wallet->SetActive(false);
    // Hidden on its own as well as through the panel, so opening WalletAddUI shows no payment
    // choice until the button itself is activated too.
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

    // Adds the play dialogs as children of the lobby, so they can be seen only while the lobby is
    // active.
    BuildOnlineChoices(*lobby);

    // The settings card sits on a shade over the lobby, as every other dialog does.
    auto* settings_shade = Panel(*lobby, "SettingsUI", {1080, 1920}, {0, 0}, kDim);
    settings_shade->SetActive(false);
    auto* settings = Panel(*settings_shade, "SettingsCard", {900, 900}, {0, 0}, kPanel, 40);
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
    // This line and the next start empty; the contact details have to be written in before the
    // panel is of use.
    Label(*contact, "txtContactNo", "", {0, 280}, 44);
    Label(*contact, "txtCOntactEmail", "", {0, 200}, 44);
    Btn(*contact, "btnMakeCall", "Chat on WhatsApp", {0, 60}, {600, 110}, kGreen, kWhite);
    Btn(*contact, "btnTelegram", "Telegram channel", {0, -80}, {600, 110}, Color::Rgb(0x1464d2), kWhite);
    Btn(*contact, "btnMakeEmail", "E-mail us", {0, -220}, {600, 110});
    Btn(*contact, "btnContactClose", "Close", {0, -380}, {400, 110}, kWhite);
}

void BuildDialogs(Node& root) {
    // Both dialogs here hang on the root and not on the lobby, so they can also open over the
    // title or login screens while the lobby is inactive. Their cards have names of their own,
    // without the pattern that Dialog uses.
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

// Meant to run once per root: the helpers add nodes without looking for existing ones, so a second
// call would build the whole menu again under the same names. The dialogs come last, after the
// screens they have to cover.
void MenuLayout::Build(engine::Node& root) {
    BuildTitle(root);
    BuildLoginCanvas(root);
    BuildLobby(root);
    BuildDialogs(root);
}

} // namespace vexo::shell
