#pragma once
// The lobby's online choices, hosted by the menu: public cash tables (one winner or several),
// the prize split of a fee, private rooms (created, shared and joined by code), counter-mode and
// timer-mode tables and the tournament table. Each choice re-checks the session, checks the
// wallet, writes the menu's hand-over fields and loads the match scene that makes the join.

#include "engine/Lifetime.h"
#include "shell/TitleScreen.h"

#include <chrono>
#include <string>
#include <vector>

namespace vexo::engine {
class Dropdown;
class InputField;
class Node;
class Text;
class Toggle;
class ToggleGroup;
} // namespace vexo::engine

namespace vexo::online {

class Lobby : public shell::MenuPart {
public:
    // Attached to the menu (Attach<Lobby>()): finds its panels under the menu's root (laid out by
    // MenuLayout) and binds their buttons, lists and toggles through its own lifetime guard.
    explicit Lobby(shell::TitleScreen& menu);
    ~Lobby() override;
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    static constexpr int kOnlineTableScene = 3;
    static constexpr int kTournamentTableScene = 4;
    static constexpr int kCounterTableScene = 5;

    // The fee last chosen, in whole rupees.
    static inline int BatAmount = 0;

    // A table that refused a room code asked for the join-by-code panel again: it opens with
    // the code in it.
    void LobbyShown() override;

    // Public tables.
    // Slides the sign-in panels away (mobile down, profile left, password right) and shows the lobby.
    void Action_Lobby_Open();
    void Action_Open_Random_Money();
    void Action_Close_Random_Money();
    // The chosen winner tab (one winner, or two or three) stands out from the other.
    void MarkWinnerTab(bool single);
    void Action_Open_SingleWinner();
    void Action_Open_MultiWinner();
    void Action_MultiPlayerTglSelect();
    void ChangeAmount_Selection(int id);
    void Action_PricePool();
    void Action_CLose_PricePool();
    void Action_Join_Random_Money();

    // Private rooms.
    void Action_Private_Open();
    void Action_Private_Close();
    void Action_Pvt_Create_Open();
    void Action_Pvt_Create_Close();
    void Action_Create_Room();
    void Action_Created_Room_Close();
    void Action_Created_RoomClick();
    void Action_Created_RoomShare();
    void Action_Created_JoinRoom();
    void Action_Pvt_Join_Open();
    void Action_Pvt_Join_Close();
    void Action_Pvt_Join_Room();

    // Counter and timer modes.
    void Action_AA_Counter_Mode_Open();
    void Action_AA_Timer_Mode_Open();
    void AA_ChangeCounter_Selection(int id);
    void AA_ChangeTimer_Selection(int id);
    void AA_Close_Counter_Selection();
    void AA_Close_Timer_Selection();
    void Action_Timing_Close();
    void Action_Counter_Mode();
    void Action_Timer_Mode();

    // The play button of a running tournament: the session check, then the tournament table.
    void PlayTournament(const std::string& tournamentID);
    // The tournament table, once the session is confirmed.
    void JoinTournamentAfterAutoLogin(const std::string& tournamentID);

    // Whether the counter and timer modes are open at this local time of day: strictly between
    // 05:00:00 and 23:59:59, or strictly between 00:00:00 and 03:00:00.
    static bool InPlayWindow(std::chrono::seconds time_of_day);
    // The local time of day (whole seconds since midnight) of a moment.
    static std::chrono::seconds LocalTimeOfDay(std::chrono::system_clock::time_point when);

    engine::Node* PlayWithMoneyUI = nullptr;
    engine::Node* SingleWinnerPanel = nullptr;
    engine::Node* MultiWinnerPanel = nullptr;
    engine::Button* btnSingleWinner = nullptr;
    engine::Button* btnMultiWinner = nullptr;
    engine::Node* PricePoolUI = nullptr;
    std::vector<engine::Text*> PricePoolText;
    engine::Node* PrivateRoomUI = nullptr;
    engine::Node* PvtCreateUI = nullptr;
    engine::Node* PvtJoinUI = nullptr;
    engine::InputField* inpjoinroom = nullptr;
    engine::Node* CreatedRoomUI = nullptr;
    engine::Text* txtCreatedRoomCode = nullptr;
    engine::Text* txtCreatedRoomInfo = nullptr;
    engine::Node* CounterModePlayerSelectionUI = nullptr;
    engine::Text* counterModeAvailableBalance = nullptr;
    engine::Node* TimerModePlayerSelectionUI = nullptr;
    engine::Text* timerModeAvailableBalance = nullptr;
    engine::Node* TimingUI = nullptr;
    engine::Text* txtOnlinePlayerPerAmount = nullptr;

    engine::ToggleGroup* SinglePlayerToggels = nullptr;
    engine::ToggleGroup* MultiPlayerToggels = nullptr;
    engine::ToggleGroup* MultiWinnerToggels = nullptr;
    engine::ToggleGroup* MoneyColorToggles = nullptr;
    engine::ToggleGroup* CreateColorToggles = nullptr;
    engine::ToggleGroup* PvtJoinColorToggle = nullptr;
    engine::ToggleGroup* CounterColorToggles = nullptr;
    engine::ToggleGroup* TimerModeColorToggles = nullptr;
    engine::ToggleGroup* PvtJoinPlayerToggle = nullptr;

private:
    enum class Mode { Counter, Timer };

    void Bind();
    void Tap() const;
    void ShowHud() const;
    void LoadScene(int index) const;
    // The warning and the toast of a wallet too small for the fee.
    void RefuseCredit(const std::string& toast) const;
    // The sum of both balances, as the wallet checks compare it.
    static float Credit();
    // The selected fee of a list, 0 when it shows none.
    static int SelectedFee(const engine::Dropdown* list);
    // Refills a fee list with the table fees; `select_first` also selects the first fee again.
    static void FillTableFees(engine::Dropdown* list, bool select_first);
    // The public toggles as the panel opens: two players, the chosen toggle not clickable.
    void Action_A_Single_WinnerToggel();
    // The chosen toggle of a group is not clickable, the others are.
    static void LockChosen(engine::ToggleGroup* group);
    void OnJoinPublicRoomButtonClick();
    void CreatePrivateRoomAfterAutoLogin();
    void JoinPrivateRoomAfterAutoLogin();
    void JoinCreateRoomAction();
    void OpenModePanel(Mode mode);
    void PlayMode(Mode mode);
    void AA_OnCounterPlayButtonClick() { PlayMode(Mode::Counter); }
    void AA_OnTimerModePlayButtonClick() { PlayMode(Mode::Timer); }

    shell::TitleScreen& m_menu;
    // What the created-room panel says under the code, as laid out.
    std::string m_created_room_info;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::online
