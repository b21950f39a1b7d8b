// The tournament list of the menu: its two tabs (current tournaments and history), their list
// requests, the cells with their registration and start countdowns on the server clock, and
// the paging of the history. Opened by the lobby's tournament button and by the details
// screen's back action.
#pragma once

#include "engine/Button.h"
#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"
#include "shell/TitleScreen.h"
#include "tournaments/TournamentData.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexo::tournaments {

class TournamentScreen;

// A tab of the list screen: its button, which shows the selected or unselected picture, and its
// page.
class Tab {
public:
    Tab(TournamentScreen& screen, engine::Node& page, engine::Button* tab_button);
    virtual ~Tab() = default;
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    virtual void Show();
    virtual void Hide();

    engine::Button* tabImage = nullptr;
    engine::Color selectedTab = engine::Color::Rgb(0xffb300);
    engine::Color unSelectedTab = engine::Color::Rgb(0x7a2f9c);
    engine::Node* canvas = nullptr;

protected:
    TournamentScreen& m_screen;
};

class TournamentScreenCellView {
public:
    TournamentScreenCellView(TournamentScreen& screen, engine::Node& cell);
    ~TournamentScreenCellView();

    void SetData(const TournamentData& tournamentScreenData);
    // The cell left the view: both countdowns stop.
    void Deactivated();
    void OnTournamentButtonClick();

    engine::Node* cell = nullptr;
    engine::Text* txtTournamentName = nullptr;
    engine::Text* txtTournamentRoomSize = nullptr;
    engine::Text* txtTournamentWinningPrice = nullptr;
    engine::Text* txtTournamentDuration = nullptr;
    engine::Text* txtTournamentTotalWinners = nullptr;
    engine::Text* txtTournamentTotalTime = nullptr;
    engine::Text* txtTournamentEntryFee = nullptr;
    engine::Text* txtTournamentMessage = nullptr;
    engine::Text* txtPlayerJoined = nullptr;
    TournamentData tournamentData;
    engine::RoutineHandle registerTillRoutine;
    engine::RoutineHandle startAtRoutine;
    // "Starts in" over the start countdown; hidden for a running tournament.
    engine::Text* txtStartsInCaption = nullptr;

    // Lays out one cell of the list.
    static std::unique_ptr<engine::Node> MakeCell(const std::string& button_name);

private:
    void SetMessage(double registerTill);
    void SetStartTime(double startAt);
    engine::Routine RegisterTillRoutine(double registerTill);
    engine::Routine StartAtRoutine(double startAt);

    TournamentScreen& m_screen;
    engine::Lifetime m_lifetime;
};

class OnGoingTournamentTab : public Tab, public engine::ScrollListDataSource {
public:
    static constexpr float kCellHeight = 800;

    OnGoingTournamentTab(TournamentScreen& screen, engine::Node& page, engine::Button* tab_button);
    ~OnGoingTournamentTab() override;

    void Show() override;
    void Hide() override;
    void ToggleOnGointTournamentText(bool status);

    int Count() const override { return static_cast<int>(tournamentDatas.size()); }
    float CellHeight() const override { return kCellHeight; }
    std::unique_ptr<engine::Node> CreateCell() override;
    void BindCell(engine::Node& cell, int index) override;
    void CellHidden(engine::Node& cell) override;

    engine::ScrollList* myScroller = nullptr;
    std::vector<TournamentData> tournamentDatas;
    engine::Text* onGoingTournamentText = nullptr;
    // The view of each cell the list made.
    std::map<engine::Node*, std::unique_ptr<TournamentScreenCellView>> cellViews;

private:
    engine::Routine LoadTournaments();

    engine::Lifetime m_lifetime;
};

class TournamentHistoryScreenCellView {
public:
    TournamentHistoryScreenCellView(TournamentScreen& screen, engine::Node& cell);
    ~TournamentHistoryScreenCellView();

    void SetData(const TournamentHistoryData& tournamentScreenData);
    void OnTournamentHistoryButtonClick();

    engine::Node* cell = nullptr;
    engine::Text* txtTournamentName = nullptr;
    engine::Text* txtTournamentNoOfPlayers = nullptr;
    engine::Text* txtTournamentWinUpto = nullptr;
    engine::Text* txtTournamentNoOfWinners = nullptr;
    engine::Text* txtTournamentEntryFee = nullptr;
    engine::Text* txtTournamentDuration = nullptr;
    engine::Text* txtMessage = nullptr;
    TournamentHistoryData historyData;

private:
    TournamentScreen& m_screen;
    engine::Lifetime m_lifetime;
};

class HistoryTournamentTab : public Tab, public engine::ScrollListDataSource {
public:
    static constexpr float kCellHeight = 800;

    HistoryTournamentTab(TournamentScreen& screen, engine::Node& page, engine::Button* tab_button);
    ~HistoryTournamentTab() override;

    void Show() override;
    void Hide() override;
    void ToggleOnGointTournamentText(bool status);
    // Reloads the view and scrolls back to `previousLastIndex`.
    void LoadData();
    // The view's scroll listener: at the end of the list, asks for the next page once.
    void OnScroll();

    int Count() const override { return static_cast<int>(tournamentHistoryDatas.size()); }
    float CellHeight() const override { return kCellHeight; }
    std::unique_ptr<engine::Node> CreateCell() override;
    void BindCell(engine::Node& cell, int index) override;

    engine::ScrollList* myScroller = nullptr;
    std::vector<TournamentHistoryData> tournamentHistoryDatas;
    engine::Text* onGoingTournamentText = nullptr;
    bool hasNext = false;
    int previousLastIndex = 0;
    int pageNumber = 0;
    std::map<engine::Node*, std::unique_ptr<TournamentHistoryScreenCellView>> cellViews;

private:
    // Appends the tournaments of a history answer; false when the answer has no list.
    void AddPage(const shell::api::ApiAnswer& answer);
    engine::Routine LoadFirstPage();
    engine::Routine LoadNextPage();

    engine::Lifetime m_lifetime;
};

class TournamentScreen : public shell::MenuPart {
public:
    static inline TournamentScreen* Instance = nullptr;

    // Lays out the screen under the menu (hidden) and takes over the lobby's tournament button.
    explicit TournamentScreen(shell::TitleScreen& menu);
    ~TournamentScreen() override;
    TournamentScreen(const TournamentScreen&) = delete;
    TournamentScreen& operator=(const TournamentScreen&) = delete;

    void Show();
    void Hide();
    void ChangeTab(Tab* targetTab);
    void OnBackButtonClick();
    void OnOnGoingTorunamentButtonClick();
    void OnHistoryTournamentButtonClick();
    void OnInfoButtonClick();
    // The lobby's tournament button.
    void OnTournamentButtonClick();

    shell::TitleScreen& Menu() { return m_menu; }
    // The server's clock, which every countdown of the tournament screens measures against.
    std::chrono::system_clock::time_point Now() const { return m_menu.ServerNow(); }
    // Hides this screen and opens the details of tournament `id`.
    void OpenDetails(const std::string& id);

    engine::Node* canvas = nullptr;
    std::unique_ptr<OnGoingTournamentTab> onGoingTournamentTab;
    std::unique_ptr<HistoryTournamentTab> historyTournamentTab;
    Tab* currentTournamentTab = nullptr;

private:
    shell::TitleScreen& m_menu;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::tournaments
