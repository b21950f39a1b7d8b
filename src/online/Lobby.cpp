/*
 * Drives the money-game screens: public tables, private rooms, the counter and timer modes, and
 * tournaments. Buttons, lists and toggles found by name are tied to handlers that open panels, ask
 * the server through the menu's socket, or start a game. The join handlers pass their work to
 * CustomAutoLogin as a callback, which reads the chosen colour, size and fee, checks the credit
 * where a fee applies, and loads a table scene. Choices travel in TitleScreen's static fields, so
 * they must be set before the scene load. Widgets may be absent, and the code tests for that
 * before using them.
 */
#include "online/Lobby.h"

#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/InputField.h"
#include "engine/Node.h"
#include "engine/PreferenceStore.h"
#include "engine/Text.h"
#include "engine/Toggle.h"
#include "net/JsonRead.h"
#include "net/SocketIoClient.h"
#include "platform/Analytics.h"
#include "shell/GameDefaults.h"
#include "shell/SecurePrefs.h"
#include "ui/Overlays.h"

#include <array>
#include <charconv>
#include <ctime>
#include <system_error>

namespace vexo::online {

namespace {

using shell::GameDefaults;
using shell::TitleScreen;

constexpr const char* kAlertTitle = "Alert";
constexpr const char* kNoCredit = "You dont have enough credit in main wallet.";
constexpr const char* kNoCreditToCreate = "Not enough amount in main wallet to create the game.";
constexpr const char* kPlayersAvailable = "Players available : ";
// Upper bound for the search for prize rows in the constructor; the rows really found set what
// Action_PricePool can show.
constexpr int kPricePoolRowsMax = 16;
// Where the lobby's opening sends the sign-in panels, each over half a second.
constexpr float kSignInAwayY = 600;
constexpr float kProfileAwayX = -500;
constexpr float kOtpAwayX = 500;

// The position of the toggle switched on; when several are on the last one counts, and a group
// with none on (or none at all) counts as its first.
int IndexOf(const engine::ToggleGroup* group) {
    if (!group) {
        return 0;
    }
    // The index is a position, not a size: callers add the smallest value their group offers. With
    // the second toggle on, a group that starts at 2 players gives 1 + 2 = 3.
    int index = 0;
    const auto& toggles = group->Toggles();
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        if (toggles[i]->IsOn()) {
            index = static_cast<int>(i);
        }
    }
    return index;
}

// Gives null both for a missing group and for a position past its end, so callers need just one
// test.
engine::Toggle* ToggleAt(const engine::ToggleGroup* group, std::size_t i) {
    if (!group || i >= group->Toggles().size()) {
        return nullptr;
    }
    return group->Toggles()[i];
}

// Ignores a null node, so handlers can pass on whatever the constructor's lookup gave them without
// testing it first.
void SetActive(engine::Node* node, bool active) {
    if (node) {
        node->SetActive(active);
    }
}

// A missing node counts as hidden, so code that picks between the winner panels passes over one
// the screen does not have.
bool Shown(const engine::Node* node) {
    return node && node->ActiveSelf();
}

// Amounts are rupees, and say so.
constexpr std::string_view kRupee = "\u20b9";
// The winner tabs: the chosen one in the accent colour, the other plain.
constexpr engine::Color kTabChosen = engine::Color::Rgb(0xffb300);
constexpr engine::Color kTabPlain = engine::Color::Rgb(0xffffff);

std::string ShortestText(float value) {
    std::array<char, 32> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) {
        return "0";
    }
    // to_chars writes no terminating zero, so the end it returns marks the length of the text.
    return std::string(text.data(), end);
}

void StoreLastColor(int colour) {
    GameDefaults::LASTCOLOR(colour);
}

} // namespace

// Looks up every widget once by its node name and keeps the pointers; a renamed node leaves its
// pointer null and its feature quiet instead of failing here. Bind runs last because it walks the
// toggle groups found in this body.
Lobby::Lobby(TitleScreen& menu)
    : m_menu(menu) {
    engine::Node& root = menu.Root();
    PlayWithMoneyUI = root.Find("PlayWithMoneyUI");
    SingleWinnerPanel = root.Find("SingleWinnerPanel");
    MultiWinnerPanel = root.Find("MultiWinnerPanel");
    btnSingleWinner = root.FindAs<engine::Button>("btnSingleWinner");
    btnMultiWinner = root.FindAs<engine::Button>("btnMultiWinner");
    PricePoolUI = root.Find("PricePoolUI");
    // Rows must be numbered from 0 without a gap, as the first missing one ends the search: with
    // rows 0, 1 and 3 present, just 0 and 1 are kept. The position in PricePoolText is therefore
    // also the place in the prize list.
    for (int row = 0; row < kPricePoolRowsMax; ++row) {
        auto* text = root.FindAs<engine::Text>("PricePoolText_" + std::to_string(row));
        if (!text) {
            break;
        }
        PricePoolText.push_back(text);
    }
    PrivateRoomUI = root.Find("PrivateRoomUI");
    PvtCreateUI = root.Find("PvtCreateUI");
    PvtJoinUI = root.Find("PvtJoinUI");
    inpjoinroom = root.FindAs<engine::InputField>("inpjoinroom");
    CreatedRoomUI = root.Find("CreatedRoomUI");
    txtCreatedRoomCode = root.FindAs<engine::Text>("txtCreatedRoomCode");
    txtCreatedRoomInfo = root.FindAs<engine::Text>("txtCreatedRoomInfo");
    // The text the panel starts with is kept because a refused createTable overwrites it; the next
    // room that is made puts it back.
    if (txtCreatedRoomInfo) {
        m_created_room_info = txtCreatedRoomInfo->GetText();
    }
    CounterModePlayerSelectionUI = root.Find("CounterModePlayerSelectionUI");
    counterModeAvailableBalance = root.FindAs<engine::Text>("counterModeAvailableBalance");
    TimerModePlayerSelectionUI = root.Find("TimerModePlayerSelectionUI");
    timerModeAvailableBalance = root.FindAs<engine::Text>("timerModeAvailableBalance");
    TimingUI = root.Find("TimingUI");
    txtOnlinePlayerPerAmount = root.FindAs<engine::Text>("txtOnlinePlayerPerAmount");
    SinglePlayerToggels = root.FindAs<engine::ToggleGroup>("SinglePlayerToggels");
    MultiPlayerToggels = root.FindAs<engine::ToggleGroup>("MultiPlayerToggels");
    MultiWinnerToggels = root.FindAs<engine::ToggleGroup>("MultiWinnerToggels");
    MoneyColorToggles = root.FindAs<engine::ToggleGroup>("MoneyColorToggles");
    CreateColorToggles = root.FindAs<engine::ToggleGroup>("CreateColorToggles");
    PvtJoinColorToggle = root.FindAs<engine::ToggleGroup>("PvtJoinColorToggle");
    CounterColorToggles = root.FindAs<engine::ToggleGroup>("CounterColorToggles");
    TimerModeColorToggles = root.FindAs<engine::ToggleGroup>("TimerModeColorToggles");
    PvtJoinPlayerToggle = root.FindAs<engine::ToggleGroup>("PvtJoinPlayerToggle");
    Bind();
}

Lobby::~Lobby() {
    // Callbacks given to widgets, the socket and CustomAutoLogin capture `this` and are wrapped by
    // this lifetime's Guard. A new callback that uses `this` needs the same wrapping, since it may
    // be called after the lobby is gone.
    m_lifetime.End();
}

// Connects the widgets to their handlers. It is meant to run once, from the constructor: it adds
// listeners and removes none, so a second run would make each press act twice.
void Lobby::Bind() {
    engine::Node& root = m_menu.Root();
    // Skips a button the screen does not have. The click callback copies the member pointer and
    // leaves out `root`, which is a local reference that ends with Bind.
    auto bind = [this, &root](const char* name, void (Lobby::*action)()) {
        if (auto* button = root.FindAs<engine::Button>(name)) {
            button->AddOnClick(m_lifetime.Guard([this, action] { (this->*action)(); }));
        }
    };
    bind("btnPlayOnline", &Lobby::Action_Open_Random_Money);
    bind("btnCloseRandomMoney", &Lobby::Action_Close_Random_Money);
    bind("btnSingleWinner", &Lobby::Action_Open_SingleWinner);
    bind("btnMultiWinner", &Lobby::Action_Open_MultiWinner);
    bind("btnPricePool", &Lobby::Action_PricePool);
    bind("btnClosePricePool", &Lobby::Action_CLose_PricePool);
    bind("btnJoinRandomMoney", &Lobby::Action_Join_Random_Money);
    bind("btnPrivateRoom", &Lobby::Action_Private_Open);
    bind("btnPrivateClose", &Lobby::Action_Private_Close);
    bind("btnPvtCreateOpen", &Lobby::Action_Pvt_Create_Open);
    bind("btnPvtCreateClose", &Lobby::Action_Pvt_Create_Close);
    bind("btnCreateRoom", &Lobby::Action_Create_Room);
    bind("btnCreatedRoomClose", &Lobby::Action_Created_Room_Close);
    bind("btnCreatedRoomCopy", &Lobby::Action_Created_RoomClick);
    bind("btnCreatedRoomShare", &Lobby::Action_Created_RoomShare);
    bind("btnCreatedRoomJoin", &Lobby::Action_Created_JoinRoom);
    bind("btnPvtJoinOpen", &Lobby::Action_Pvt_Join_Open);
    bind("btnPvtJoinClose", &Lobby::Action_Pvt_Join_Close);
    bind("btnPvtJoinRoom", &Lobby::Action_Pvt_Join_Room);
    bind("btnCounterMode", &Lobby::Action_AA_Counter_Mode_Open);
    bind("btnTimerMode", &Lobby::Action_AA_Timer_Mode_Open);
    bind("btnCloseCounter", &Lobby::AA_Close_Counter_Selection);
    bind("btnCloseTimer", &Lobby::AA_Close_Timer_Selection);
    bind("btnTimingClose", &Lobby::Action_Timing_Close);
    bind("btnPlayCounter", &Lobby::Action_Counter_Mode);
    bind("btnPlayTimer", &Lobby::Action_Timer_Mode);

    if (m_menu.dropdownMoneyAmount) {
        m_menu.dropdownMoneyAmount->AddOnValueChanged(
            m_lifetime.Guard([this](int id) { ChangeAmount_Selection(id); }));
    }
    if (m_menu.dropdownCounterAmount) {
        m_menu.dropdownCounterAmount->AddOnValueChanged(
            m_lifetime.Guard([this](int id) { AA_ChangeCounter_Selection(id); }));
    }
    if (m_menu.dropdownTimerModeAmount) {
        m_menu.dropdownTimerModeAmount->AddOnValueChanged(
            m_lifetime.Guard([this](int id) { AA_ChangeTimer_Selection(id); }));
    }
    if (MultiPlayerToggels) {
        for (engine::Toggle* toggle : MultiPlayerToggels->Toggles()) {
            // Reacts to switching on alone. The handler itself switches the other size off, and a
            // notice of that must not start it again.
            toggle->AddOnValueChanged(m_lifetime.Guard([this](bool on) {
                if (on) {
                    Action_MultiPlayerTglSelect();
                }
            }));
        }
    }
    // A size once chosen stays choosable again: the chosen toggle is the one not clickable.
    for (engine::ToggleGroup* group : {SinglePlayerToggels, MultiPlayerToggels}) {
        if (!group) {
            continue;
        }
        for (engine::Toggle* toggle : group->Toggles()) {
            // Captures just the group pointer, as LockChosen needs no lobby state. The
            // multi-winner sizes get this listener as well as the one above, so one press both
            // adjusts the paid places and moves the lock.
            toggle->AddOnValueChanged(m_lifetime.Guard([group](bool on) {
                if (on) {
                    LockChosen(group);
                }
            }));
        }
    }
}

void Lobby::Tap() const {
    m_menu.Tap();
}

void Lobby::ShowHud() const {
    if (auto* overlays = m_menu.Overlays()) {
        overlays->ShowHud("Loading...");
    }
}

void Lobby::LoadScene(int index) const {
    if (m_menu.Services().load_scene) {
        m_menu.Services().load_scene(index);
    }
}

// The warning box has the same text for every refusal; the toast is what the caller can vary, as
// room creation does with its own wording.
void Lobby::RefuseCredit(const std::string& toast) const {
    if (auto* overlays = m_menu.Overlays()) {
        overlays->Warning(kAlertTitle, kNoCredit);
        overlays->Toast(toast);
    }
}

// Winnings and wallet count together towards a fee: 30 won and 25 in the wallet cover a fee of 50.
float Lobby::Credit() {
    return GameDefaults::WINAMOUNT() + GameDefaults::WALLET();
}

// Reads the fee back from the visible caption, so it depends on the format FillTableFees writes: a
// rupee sign directly followed by digits. A missing list, or a caption that does not parse as a
// whole number, gives 0.
int Lobby::SelectedFee(const engine::Dropdown* list) {
    if (!list) {
        return 0;
    }
    // The caption comes by value: the view must not outlive it.
    const std::string text = list->CaptionText();
    std::string_view caption = text;
    if (caption.starts_with(kRupee)) {
        // Removes the whole sign by its byte length, since it takes more than one byte in UTF-8.
        // What is left of "₹50" is "50".
        caption.remove_prefix(kRupee.size());
    }
    const auto fee = net::ParseDecimalInteger(caption);
    return fee ? static_cast<int>(*fee) : 0;
}

// Rebuilds the list from kTableFees. The public tables pass true to go back to the first fee; the
// counter and timer panels pass false, so the position chosen earlier survives reopening.
void Lobby::FillTableFees(engine::Dropdown* list, bool select_first) {
    if (!list) {
        return;
    }
    std::vector<std::string> texts;
    for (const int fee : TitleScreen::kTableFees) {
        texts.push_back(std::string(kRupee) + std::to_string(fee));
    }
    // Must be read before ClearOptions, which may drop the selection. A negative position, meaning
    // nothing selected, becomes 0 below.
    const int selected = list->Value();
    list->ClearOptions();
    list->AddOptions(texts);
    // Refilling does not tell the list's listeners; the caption follows the selection.
    list->SetValueWithoutNotify(select_first ? 0 : std::max(selected, 0));
}

// Leaves every toggle clickable but the chosen one, so a press can move the choice but not clear
// it. When none is on, IndexOf answers 0 and the first toggle is the one locked.
void Lobby::LockChosen(engine::ToggleGroup* group) {
    if (!group) {
        return;
    }
    const int chosen = IndexOf(group);
    const auto& toggles = group->Toggles();
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        toggles[i]->SetInteractable(static_cast<int>(i) != chosen);
    }
}

// Public tables.

void Lobby::MarkWinnerTab(bool single) {
    if (btnSingleWinner) {
        btnSingleWinner->SetColor(single ? kTabChosen : kTabPlain);
    }
    if (btnMultiWinner) {
        btnMultiWinner->SetColor(single ? kTabPlain : kTabChosen);
    }
}

// Always opens on the single-winner tab with the first fee and the smallest table, whatever was
// chosen the last time. The panel itself is shown last, once its contents are set.
void Lobby::Action_Open_Random_Money() {
    Tap();
    SetActive(SingleWinnerPanel, true);
    SetActive(MultiWinnerPanel, false);
    MarkWinnerTab(true);
    FillTableFees(m_menu.dropdownMoneyAmount, true);
    Action_A_Single_WinnerToggel();
    SetActive(PlayWithMoneyUI, true);
}

void Lobby::Action_A_Single_WinnerToggel() {
    if (auto* first = ToggleAt(SinglePlayerToggels, 0)) {
        first->SetIsOn(true);
    }
    // Both groups are locked directly, so the locks are right even if SetIsOn reports no change
    // because the first toggle was already on. The multi-winner group keeps its choice and just
    // has its lock renewed.
    LockChosen(SinglePlayerToggels);
    LockChosen(MultiPlayerToggels);
}

void Lobby::Action_Lobby_Open() {
    Tap();
    shell::PanelSlider& slider = m_menu.Slider();
    slider.Slide(m_menu.enterMobileNoUI, shell::Axis::Y, kSignInAwayY);
    slider.Slide(m_menu.signupUpdateProfile, shell::Axis::X, kProfileAwayX);
    slider.Slide(m_menu.enterOtpUI, shell::Axis::X, kOtpAwayX);
    // The lobby becomes active in the same call that starts the slides; nothing waits for the
    // sign-in panels to be gone.
    SetActive(m_menu.LobbyUI, true);
}

void Lobby::Action_Close_Random_Money() {
    Tap();
    SetActive(PlayWithMoneyUI, false);
}

void Lobby::Action_Open_SingleWinner() {
    Tap();
    TitleScreen::NoOfWinners = 1;
    FillTableFees(m_menu.dropdownMoneyAmount, true);
    SetActive(SingleWinnerPanel, true);
    SetActive(MultiWinnerPanel, false);
    MarkWinnerTab(true);
}

void Lobby::Action_Open_MultiWinner() {
    Tap();
    // A starting value: while this tab is shown, asking for the prize list or joining replaces it
    // with the 2 or 3 places read from the toggles.
    TitleScreen::NoOfWinners = 1;
    FillTableFees(m_menu.dropdownMoneyAmount, true);
    SetActive(SingleWinnerPanel, false);
    SetActive(MultiWinnerPanel, true);
    MarkWinnerTab(false);
}

// Keeps the number of paid places in step with the table size. The toggles are known by position:
// 0 is three players and 1 is four, while for the places 0 is two and 1 is three. Other code adds
// 3 and 2 to these positions, so reordering the toggles changes what is sent to the server. If one
// of the four is missing, nothing is changed.
void Lobby::Action_MultiPlayerTglSelect() {
    engine::Toggle* three = ToggleAt(MultiPlayerToggels, 0);
    engine::Toggle* four = ToggleAt(MultiPlayerToggels, 1);
    engine::Toggle* two_places = ToggleAt(MultiWinnerToggels, 0);
    engine::Toggle* three_places = ToggleAt(MultiWinnerToggels, 1);
    if (!three || !four || !two_places || !three_places) {
        return;
    }
    auto clickable = [&](bool on) {
        two_places->SetInteractable(on);
        three_places->SetInteractable(on);
    };
    if (three->IsOn()) {
        // A 3-player table always pays 2 places.
        four->SetIsOn(false);
        two_places->SetIsOn(true);
        clickable(false);
        return;
    }
    if (four->IsOn()) {
        // A 4-player table pays 2 or 3 places.
        three->SetIsOn(false);
        // Each switch to four players starts again at two places; three places must then be picked
        // anew.
        two_places->SetIsOn(true);
        clickable(true);
    }
}

// Stores the choice and asks how many players are at that fee. The position passed in is not used;
// the lists are read directly.
void Lobby::ChangeAmount_Selection(int /*id*/) {
    Tap();
    // The list starts at two players, so position 0 means 2 and position 2 means 4. A missing list
    // or a negative position also counts as 2.
    const int players =
        (m_menu.dropdownMoneyPlayer ? std::max(m_menu.dropdownMoneyPlayer->Value(), 0) : 0) + 2;
    const std::string fee = std::to_string(SelectedFee(m_menu.dropdownMoneyAmount));
    if (engine::PreferenceStore* store = shell::SecurePrefs::Store()) {
        // What is stored is the position in the fee list, not the amount, so a change in the order
        // of kTableFees changes what a stored value means.
        const int bet = m_menu.dropdownMoneyAmount ? m_menu.dropdownMoneyAmount->Value() : 0;
        // The second value is written only if the first one was. A failure is just logged, and the
        // request below still goes out.
        if (!store->SetString("bet", std::to_string(bet)) ||
            !store->SetString("playercounting", std::to_string(players))) {
            GameDefaults::MyLog("lobby: the fee choice was not stored");
        }
    }
    if (!m_menu.socket) {
        return;
    }
    // Numbers are sent as JSON strings here, as in the other requests of the lobby.
    net::Json payload = {{"no_of_players", std::to_string(players)}, {"room_fee", fee}};
    (void)m_menu.socket->Emit(
        "get_online_players_in_table", std::move(payload), m_lifetime.Guard([this](const net::Json& args) {
            const net::Json& answer = net::FirstArgument(args);
            const net::Json* count = net::FindMember(answer, "count");
            // With no count in the answer, the label keeps its earlier text.
            if (!count) {
                GameDefaults::MyLog("lobby: players at a fee: no count");
                return;
            }
            if (txtOnlinePlayerPerAmount) {
                txtOnlinePlayerPerAmount->SetText(kPlayersAvailable + net::JsonText(*count));
            }
        }));
}

void Lobby::Action_PricePool() {
    Tap();
    if (Shown(MultiWinnerPanel)) {
        // Positions become real numbers: the second size and the first places toggle give 1 + 3 =
        // 4 players and 0 + 2 = 2 winners.
        TitleScreen::NoOfPlayer = IndexOf(MultiPlayerToggels) + 3;
        TitleScreen::NoOfWinners = IndexOf(MultiWinnerToggels) + 2;
    }
    BatAmount = SelectedFee(m_menu.dropdownMoneyAmount);
    if (!m_menu.socket) {
        return;
    }
    net::Json payload = {{"no_of_players", std::to_string(TitleScreen::NoOfPlayer)},
                         {"no_of_winners", std::to_string(TitleScreen::NoOfWinners)},
                         {"room_fee", std::to_string(BatAmount)}};
    (void)m_menu.socket->Emit(
        "prize_pool", std::move(payload), m_lifetime.Guard([this](const net::Json& args) {
            const net::Json& answer = net::FirstArgument(args);
            const net::Json* data = net::FindMember(answer, "data");
            const net::Json* pool = data ? net::FindMember(*data, "pool") : nullptr;
            // The checks come before any row is touched, so a bad answer leaves the panel as it
            // was and does not open it.
            if (!pool || !pool->is_array()) {
                GameDefaults::MyLog("lobby: prize_pool: no pool in the answer");
                return;
            }
            // All rows are hidden first; otherwise an answer with two places after one with three
            // would still show the old third prize.
            for (engine::Text* row : PricePoolText) {
                row->SetActive(false);
            }
            // The order of the list decides the row (row 0 is the first place); the rows are the
            // limit of what can be shown.
            for (std::size_t j = 0; j < pool->size() && j < PricePoolText.size(); ++j) {
                // An entry without a readable amount leaves its own row hidden, and the entries
                // after it keep their places instead of moving up.
                const auto amount = net::ReadNumberField((*pool)[j], "amount");
                if (!amount) {
                    GameDefaults::MyLog("lobby: prize_pool: " + amount.Message());
                    continue;
                }
                PricePoolText[j]->SetText(std::string(kRupee) + std::to_string(*amount));
                PricePoolText[j]->SetActive(true);
            }
            if (pool->size() > PricePoolText.size()) {
                GameDefaults::MyLog("lobby: prize_pool: " + std::to_string(pool->size()) + " places, " +
                                    std::to_string(PricePoolText.size()) + " shown");
            }
            SetActive(PricePoolUI, true);
        }));
}

void Lobby::Action_CLose_PricePool() {
    Tap();
    SetActive(PricePoolUI, false);
}

// The join is handed over as a callback, so nothing after this call may assume that the table is
// loading.
void Lobby::Action_Join_Random_Money() {
    Tap();
    m_menu.CustomAutoLogin(m_lifetime.Guard([this] { OnJoinPublicRoomButtonClick(); }));
}

void Lobby::OnJoinPublicRoomButtonClick() {
    TitleScreen::GameMode = TitleScreen::GAMEMODE::ONLINE;
    TitleScreen::ISCounerMode = false;
    TitleScreen::IsTimerMode = false;
    if (auto* analytics = m_menu.Services().analytics) {
        platform::AnalyticsEvents(*analytics)
            .playWithMoney(std::to_string(BatAmount), std::to_string(TitleScreen::NoOfPlayer));
    }
    // The colour is the toggle's position, and the toggles of each colour group must keep the same
    // order for it to mean the same thing in every mode.
    TitleScreen::LocalColor = IndexOf(MoneyColorToggles);
    if (Shown(SingleWinnerPanel)) {
        TitleScreen::NoOfWinners = 1;
        // Choices are read from the toggles again here, so joining does not depend on the prize
        // list having been opened. The single-winner group starts at two players: position 0 gives
        // 2.
        TitleScreen::NoOfPlayer = IndexOf(SinglePlayerToggels) + 2;
    } else if (Shown(MultiWinnerPanel)) {
        TitleScreen::NoOfPlayer = IndexOf(MultiPlayerToggels) + 3;
        TitleScreen::NoOfWinners = IndexOf(MultiWinnerToggels) + 2;
    }
    // Stored ahead of the credit check, so a refused player's colour is still remembered.
    StoreLastColor(TitleScreen::LocalColor);
    BatAmount = SelectedFee(m_menu.dropdownMoneyAmount);
    // Credit equal to the fee is enough: 50 against a fee of 50 goes through, 49.5 is refused. On
    // refusal the Random fields below keep their earlier values.
    if (Credit() < static_cast<float>(BatAmount)) {
        RefuseCredit(kNoCredit);
        return;
    }
    // The table's terms are copied to fields of their own before the scene is loaded.
    // TitleScreen's fields are static, so they hold whatever the last game left until they are set
    // here.
    TitleScreen::RandomJoinAmount = BatAmount;
    TitleScreen::RandomJoinPlayer = TitleScreen::NoOfPlayer;
    TitleScreen::RandomWinners = TitleScreen::NoOfWinners;
    TitleScreen::ISRandomJoin = true;
    TitleScreen::ISCounerMode = false;
    ShowHud();
    LoadScene(kOnlineTableScene);
}

// Private rooms.

void Lobby::Action_Private_Open() {
    Tap();
    m_menu.CheckGameVersion();
    SetActive(PrivateRoomUI, true);
}

void Lobby::Action_Private_Close() {
    Tap();
    SetActive(PrivateRoomUI, false);
}

void Lobby::Action_Pvt_Create_Open() {
    Tap();
    SetActive(PvtCreateUI, true);
}

void Lobby::Action_Pvt_Create_Close() {
    Tap();
    SetActive(PvtCreateUI, false);
}

void Lobby::Action_Create_Room() {
    Tap();
    m_menu.CustomAutoLogin(m_lifetime.Guard([this] { CreatePrivateRoomAfterAutoLogin(); }));
}

// Asks the server for a new room and shows its code; the table itself is loaded later, from the
// created-room panel. The table size comes from PvtJoinPlayerToggle, where position 0 means 2
// players, and goes to pvtNoOfPlayer, which leaves the public table's NoOfPlayer alone.
void Lobby::CreatePrivateRoomAfterAutoLogin() {
    TitleScreen::pvtNoOfPlayer = IndexOf(PvtJoinPlayerToggle) + 2;
    BatAmount = SelectedFee(m_menu.dropdownCreateAmount);
    if (Credit() < static_cast<float>(BatAmount)) {
        RefuseCredit(kNoCreditToCreate);
        return;
    }
    if (auto* analytics = m_menu.Services().analytics) {
        platform::AnalyticsEvents(*analytics)
            .PrivateroomCreate(std::to_string(BatAmount), std::to_string(TitleScreen::pvtNoOfPlayer));
    }
    TitleScreen::LocalColor = IndexOf(CreateColorToggles);
    StoreLastColor(TitleScreen::LocalColor);
    ShowHud();
    if (!m_menu.socket) {
        return;
    }
    net::Json payload = {{"token", GameDefaults::AUTH_KEY()},
                         {"no_of_players", std::to_string(TitleScreen::pvtNoOfPlayer)},
                         {"room_fee", std::to_string(BatAmount)}};
    (void)m_menu.socket->Emit("createTable", std::move(payload),
                              m_lifetime.Guard([this](const net::Json& args) {
                                  const net::Json& answer = net::FirstArgument(args);
                                  // Status 1 means the room exists and 0 means the server refused
                                  // it. An answer without a readable status is logged and opens
                                  // nothing.
                                  const auto status = net::ReadIntField(answer, "status");
                                  if (!status) {
                                      GameDefaults::MyLog("lobby: createTable: " + status.Message());
                                      return;
                                  }
                                  ui::Overlays* overlays = m_menu.Overlays();
                                  if (*status == 1) {
                                      const auto room = net::ReadStringField(answer, "room");
                                      if (!room) {
                                          GameDefaults::MyLog("lobby: createTable: " + room.Message());
                                          return;
                                      }
                                      // Kept in a static field because the copy and share buttons
                                      // read it from there, and LobbyShown can put it back in the
                                      // join field later.
                                      TitleScreen::RoomCode = *room;
                                      if (txtCreatedRoomCode) {
                                          txtCreatedRoomCode->SetText(TitleScreen::RoomCode);
                                      }
                                      // A refusal before may have left its message in the panel.
                                      if (txtCreatedRoomInfo) {
                                          txtCreatedRoomInfo->SetText(m_created_room_info);
                                      }
                                      SetActive(CreatedRoomUI, true);
                                      if (overlays) {
                                          overlays->HudHideSuccess();
                                      }
                                      return;
                                  }
                                  if (*status == 0) {
                                      // A refusal without a readable message becomes empty text,
                                      // which clears the info line and raises no toast.
                                      const auto message = net::ReadStringField(answer, "message");
                                      const std::string text = message ? *message : std::string{};
                                      if (txtCreatedRoomInfo) {
                                          txtCreatedRoomInfo->SetText(text);
                                      }
                                      if (overlays) {
                                          overlays->HudHideFailed();
                                          // The info text lies in the created-room panel, which stays closed:
                                          // the player reads the refusal in a toast.
                                          if (!text.empty()) {
                                              overlays->Toast(text);
                                          }
                                      }
                                  }
                              }));
}

void Lobby::Action_Created_Room_Close() {
    Tap();
    SetActive(CreatedRoomUI, false);
}

void Lobby::Action_Created_RoomClick() {
    Tap();
    if (m_menu.Services().copy_to_clipboard) {
        m_menu.Services().copy_to_clipboard(TitleScreen::RoomCode);
    }
    if (m_menu.Services().overlays) {
        m_menu.Services().overlays->Toast("Code is copied");
    }
}

void Lobby::Action_Created_RoomShare() {
    Tap();
    if (m_menu.Services().share) {
        m_menu.Services().share("Vexo Vadu", "Join the room with " + TitleScreen::RoomCode, " ");
    }
}

void Lobby::Action_Created_JoinRoom() {
    Tap();
    JoinCreateRoomAction();
}

// Enters the room just made. The credit check, the colour and the room code were dealt with by
// CreatePrivateRoomAfterAutoLogin and its answer, so just the two mode flags are cleared, as an
// earlier counter or timer game may have left one set.
void Lobby::JoinCreateRoomAction() {
    TitleScreen::IsTimerMode = false;
    TitleScreen::ISCounerMode = false;
    ShowHud();
    LoadScene(kOnlineTableScene);
}

void Lobby::Action_Pvt_Join_Open() {
    Tap();
    // Opening by button starts with an empty field, unlike LobbyShown, which fills in the last
    // room code.
    if (inpjoinroom) {
        inpjoinroom->SetText("");
    }
    SetActive(PvtJoinUI, true);
}

// Reopens the join panel with the last code when ReturnToJoinByCode asks for it. The flag is
// cleared before anything else, so one request opens the panel once and later visits to the lobby
// are left alone.
void Lobby::LobbyShown() {
    if (!TitleScreen::ReturnToJoinByCode) {
        return;
    }
    TitleScreen::ReturnToJoinByCode = false;
    if (inpjoinroom) {
        inpjoinroom->SetText(TitleScreen::RoomCode);
    }
    SetActive(PvtJoinUI, true);
}

void Lobby::Action_Pvt_Join_Close() {
    Tap();
    SetActive(PvtJoinUI, false);
}

void Lobby::Action_Pvt_Join_Room() {
    Tap();
    m_menu.CustomAutoLogin(m_lifetime.Guard([this] { JoinPrivateRoomAfterAutoLogin(); }));
}

void Lobby::JoinPrivateRoomAfterAutoLogin() {
    TitleScreen::IsTimerMode = false;
    TitleScreen::ISCounerMode = false;
    // The room's own fee plays no part here: the server's join answer accepts or refuses.
    if (Credit() <= 0.0f) {
        RefuseCredit(kNoCredit);
        return;
    }
    if (auto* analytics = m_menu.Services().analytics) {
        platform::AnalyticsEvents(*analytics).PrivateroomJoin("0");
    }
    // Without a code nothing is loaded, and the colour and room code held from before stay
    // unchanged.
    if (!inpjoinroom || inpjoinroom->GetText().empty()) {
        return;
    }
    TitleScreen::LocalColor = IndexOf(PvtJoinColorToggle);
    StoreLastColor(TitleScreen::LocalColor);
    TitleScreen::RoomCode = inpjoinroom->GetText();
    ShowHud();
    LoadScene(kOnlineTableScene);
}

// Counter and timer modes.

bool Lobby::InPlayWindow(std::chrono::seconds time_of_day) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    // Two stretches of the day are open: after 05:00 until just before 23:59:59, and after
    // midnight until before 03:00. All bounds are strict. 01:00 is 3600 s, below 10800, so it is
    // open; 04:30 is 16200 s, between 10800 and 18000, so it is closed.
    const seconds t = time_of_day;
    const seconds five = hours(5);
    const seconds last = hours(23) + minutes(59) + seconds(59);
    const seconds three = hours(3);
    return (t > five && t < last) || (t > seconds(0) && t < three);
}

// Seconds since midnight in the time zone set for the process, whatever clock the moment came
// from: 14:30:05 gives 50400 + 1800 + 5 = 52205.
std::chrono::seconds Lobby::LocalTimeOfDay(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        // Zero falls outside InPlayWindow, which needs a time above 0, so a failed conversion
        // counts as closed.
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

void Lobby::Action_AA_Counter_Mode_Open() {
    Tap();
    OpenModePanel(Mode::Counter);
}

void Lobby::Action_AA_Timer_Mode_Open() {
    Tap();
    OpenModePanel(Mode::Timer);
}

// Shared opening of the counter and timer panels. The balance is written first, before the checks
// that may end the call. Developer mode skips both the version check and the opening hours.
void Lobby::OpenModePanel(Mode mode) {
    engine::Text* balance = mode == Mode::Counter ? counterModeAvailableBalance : timerModeAvailableBalance;
    if (balance) {
        balance->SetText(std::string(kRupee) + ShortestText(Credit()));
    }
    if (!m_menu.ISDeveloperMode) {
        m_menu.CheckGameVersion();
        // The moment comes from the menu's ServerNow and not straight from the device clock.
        // Outside the hours the timing panel opens in place of the mode's own.
        if (!InPlayWindow(LocalTimeOfDay(m_menu.ServerNow()))) {
            SetActive(TimingUI, true);
            return;
        }
    }
    engine::Dropdown* list =
        mode == Mode::Counter ? m_menu.dropdownCounterAmount : m_menu.dropdownTimerModeAmount;
    FillTableFees(list, false);
    SetActive(mode == Mode::Counter ? CounterModePlayerSelectionUI : TimerModePlayerSelectionUI, true);
}

void Lobby::AA_ChangeCounter_Selection(int /*id*/) {
    // Nothing is stored on a change: PlayMode reads the fee from the list when the game is
    // started.
    Tap();
}

void Lobby::AA_ChangeTimer_Selection(int /*id*/) {
    Tap();
}

void Lobby::AA_Close_Counter_Selection() {
    SetActive(CounterModePlayerSelectionUI, false);
}

void Lobby::AA_Close_Timer_Selection() {
    SetActive(TimerModePlayerSelectionUI, false);
}

void Lobby::Action_Timing_Close() {
    Tap();
    SetActive(TimingUI, false);
}

void Lobby::Action_Counter_Mode() {
    Tap();
    m_menu.CustomAutoLogin(m_lifetime.Guard([this] { AA_OnCounterPlayButtonClick(); }));
}

void Lobby::Action_Timer_Mode() {
    Tap();
    m_menu.CustomAutoLogin(m_lifetime.Guard([this] { AA_OnTimerModePlayButtonClick(); }));
}

// Starts a counter or timer game, always for two players and one winner. Both use
// GAMEMODE::COUNTERMODE, so ISCounerMode and IsTimerMode are what tell them apart. The fee comes
// from the list of the chosen mode, and the same scene is loaded for both.
void Lobby::PlayMode(Mode mode) {
    TitleScreen::GameMode = TitleScreen::GAMEMODE::COUNTERMODE;
    TitleScreen::LocalColor = IndexOf(mode == Mode::Counter ? CounterColorToggles : TimerModeColorToggles);
    TitleScreen::NoOfWinners = 1;
    TitleScreen::NoOfPlayer = 2;
    StoreLastColor(TitleScreen::LocalColor);
    BatAmount =
        SelectedFee(mode == Mode::Counter ? m_menu.dropdownCounterAmount : m_menu.dropdownTimerModeAmount);
    // A refusal returns before the two mode flags are touched, but the game mode, colour and table
    // size above are already set by then.
    if (Credit() < static_cast<float>(BatAmount)) {
        RefuseCredit(kNoCredit);
        return;
    }
    TitleScreen::RandomJoinAmount = BatAmount;
    TitleScreen::RandomJoinPlayer = 2;
    TitleScreen::RandomWinners = 1;
    platform::Analytics* analytics = m_menu.Services().analytics;
    if (mode == Mode::Counter) {
        // Both flags are written in each branch, because a static flag left on from the other mode
        // would make the two indistinguishable.
        TitleScreen::ISCounerMode = true;
        TitleScreen::IsTimerMode = false;
        if (analytics) {
            platform::AnalyticsEvents(*analytics).BeastMode(std::to_string(BatAmount));
        }
    } else {
        TitleScreen::ISCounerMode = false;
        TitleScreen::IsTimerMode = true;
        if (analytics) {
            platform::AnalyticsEvents(*analytics).TimerMode(std::to_string(BatAmount));
        }
    }
    ShowHud();
    LoadScene(kCounterTableScene);
}

void Lobby::PlayTournament(const std::string& tournamentID) {
    // The callback takes its own copy of the id, as the caller's string may be gone by the time it
    // runs.
    m_menu.CustomAutoLogin(
        m_lifetime.Guard([this, tournamentID] { JoinTournamentAfterAutoLogin(tournamentID); }));
}

// Enters a tournament table by its id. No fee or credit is checked here, and the colour is fixed
// at 0, which also replaces the stored last colour. The counter and timer flags are cleared so
// that an earlier game's mode does not carry over.
void Lobby::JoinTournamentAfterAutoLogin(const std::string& tournamentID) {
    TitleScreen::GameMode = TitleScreen::GAMEMODE::TOURNAMENT;
    TitleScreen::LocalColor = 0;
    StoreLastColor(0);
    TitleScreen::TournamentID = tournamentID;
    TitleScreen::ISRandomJoin = true;
    TitleScreen::ISCounerMode = false;
    TitleScreen::IsTimerMode = false;
    ShowHud();
    LoadScene(kTournamentTableScene);
}

} // namespace vexo::online
