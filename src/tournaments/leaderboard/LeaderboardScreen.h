// The tournament leaderboard: one tournament's players ranked by score on a recycling list, a
// crown on each paid place, the player's own score, and further pages asked for as the player
// scrolls to the end of the list.
#pragma once

#include "engine/Lifetime.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"
#include "engine/ScrollList.h"
#include "net/JsonRead.h"
#include "shell/TitleScreen.h"

#include <memory>
#include <string>
#include <vector>

namespace vexo::engine {
class Image;
class Text;
} // namespace vexo::engine

namespace vexo::tournaments {

// One row of a tournament leaderboard.
struct LeaderboardData {
    int indexOfWinner = 0; // the row's position in the whole list, from 0
    std::string rank;      // the server's rank, as text
    std::string name;
    std::string score;   // text holding an integer
    int noOfWinners = 0; // the tournament's paid places
};

// Whether a row wears the crown: a paid place (by its position in the whole list) with a score
// that reads as an integer other than 0. A score that is not an integer gets none.
bool ShowsCrown(const LeaderboardData& data);

// A member shown as text: a string as it stands, a number or boolean in its JSON form, nothing
// for null or a missing member.
std::string MemberText(const net::Json& node, std::string_view key);

// A row of the list: the crown and the rank, name and score texts. The list recycles it.
class LeaderboardCellView : public engine::Node {
public:
    LeaderboardCellView();
    void SetData(const LeaderboardData& data);

    engine::Image* crown = nullptr;
    engine::Text* rank = nullptr;
    engine::Text* name = nullptr;
    engine::Text* score = nullptr;
};

class LeaderboardScreen : public shell::MenuPart, public engine::ScrollListDataSource {
public:
    // The live screen while it is attached to the menu, else null.
    static inline LeaderboardScreen* instance = nullptr;
    static constexpr float kRowHeight = 145;

    // Attached to the menu (Attach<LeaderboardScreen>()): lays out its hidden screen on top of
    // the menu's panels and binds its close button.
    explicit LeaderboardScreen(shell::TitleScreen& menu);
    ~LeaderboardScreen() override;
    LeaderboardScreen(const LeaderboardScreen&) = delete;
    LeaderboardScreen& operator=(const LeaderboardScreen&) = delete;

    // Opens the leaderboard of a tournament with `noOfWinners` paid places and asks for its
    // first page. An answer still awaited for the board shown before is dropped.
    void Show(std::string tournamentId, int noOfWinners);
    // Drops the rows and any answer still awaited, and hides the screen.
    void Hide();
    // The close button.
    void Action_Close();
    // Reloads the list and jumps back to `previousLastIndex`, that row's bottom edge at the
    // bottom of the view (after a page is added, its first row stands where the old end was).
    void LoadData();
    // The list's scroll listener, with the view's position from 0 (top) to 1 (end): at the end,
    // with another page to come and none asked for yet, asks for the next one. A list too short
    // to scroll never reaches its end this way.
    void OnScrollerScrolled(float normalised);

    int Count() const override { return static_cast<int>(currentLeaderboardData.size()); }
    float CellHeight() const override { return kRowHeight; }
    std::unique_ptr<engine::Node> CreateCell() override;
    void BindCell(engine::Node& cell, int index) override;

    engine::Node* canvas = nullptr;
    engine::ScrollList* myScroller = nullptr;
    engine::Text* rankText = nullptr;
    std::vector<LeaderboardData> currentLeaderboardData;
    std::string tournamentId;
    int noOfWinners = 0;
    int previousLastIndex = 0;
    int pageNumber = 0;
    bool hasNext = false;

private:
    enum class Page { First, Next };

    engine::Routine LoadPage(Page page);
    // The list moved (the player, or the jump after a reload).
    void OnListScrolled();
    // Takes the rows of a successful answer; returns how many were added.
    std::size_t AddRows(const net::Json& data);
    // The screen's end after a failed answer: rows dropped, screen hidden. The request routine
    // that calls it ends by itself.
    void Close();
    std::string Path() const { return "tournaments/" + tournamentId + "/leaderboard"; }

    shell::TitleScreen& m_menu;
    engine::RoutineHandle m_request;
    // The list, when it is still there at the end, is told to forget this screen as its source.
    engine::NodeRef m_scroller_ref;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::tournaments
