// The general leaderboard: the ten best players of the day, the week or the month, one card
// each (position, name, amount won, games won, lost and played), on a panel of the menu.
#pragma once

#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "shell/TitleScreen.h"

#include <string>
#include <vector>

namespace vexo::engine {
class Node;
class Text;
} // namespace vexo::engine

namespace vexo::tournaments {

class LeaderboardController : public shell::MenuPart {
public:
    static constexpr int kMaxCards = 10;

    // Attached to the menu (Attach<LeaderboardController>()): lays out its hidden panel on top
    // of the menu's panels and binds the daily, weekly, monthly and close buttons.
    explicit LeaderboardController(shell::TitleScreen& menu);
    ~LeaderboardController() override;
    LeaderboardController(const LeaderboardController&) = delete;
    LeaderboardController& operator=(const LeaderboardController&) = delete;

    // Opens a board: 0 daily, 1 weekly, 2 monthly (any other index asks the API base path and
    // keeps the title). The cards of the board asked for before go at once, and its answer, if
    // still awaited, is dropped: the panel shows the board asked for last.
    void DoAPIRequest(int index);
    // The close button: hides the panel.
    void Action_Close();

    engine::Node* leaderBoard = nullptr;
    engine::Node* loader = nullptr;
    engine::Text* leaderBoardTitle = nullptr;
    engine::Node* leaderBoardCardTemplate = nullptr;
    engine::Node* cardParent = nullptr;
    std::vector<engine::Node*> instantiatedGameobject;

private:
    engine::Routine Load(std::string path);
    // Hides the busy indicator and shows the panel.
    void ShowBoard();

    shell::TitleScreen& m_menu;
    engine::RoutineHandle m_request;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::tournaments
