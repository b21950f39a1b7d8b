// The layouts of the two leaderboards, built in code on top of the menu's panels: the
// tournament leaderboard's screen and row, and the general leaderboard's panel and card.
#pragma once

#include "engine/Node.h"

namespace vexo::tournaments {

struct LeaderboardLayout {
    // The card of the general leaderboard: its six text children, in order, show the position,
    // user name, amount won, games won, games lost and games played.
    static constexpr int kCardTexts = 6;
    static constexpr float kCardHeight = 120;

    // The tournament leaderboard's screen ("LeaderboardScreen"), added last under `root` so
    // that it covers the menu: the close button, the player's score ("rankText") and the list
    // ("myScroller"). Returned active; the screen hides it.
    static engine::Node& BuildScreen(engine::Node& root);
    // A row's children under `row`: "crown", "rank", "name", "score".
    static void BuildRow(engine::Node& row);
    // The general leaderboard's panel ("leaderBoard", hidden): title, the daily, weekly and
    // monthly buttons, the card parent and the inactive card template; and over it, under
    // `root`, its hidden busy indicator ("leaderBoardLoader").
    static engine::Node& BuildBoard(engine::Node& root);
    // A card under `parent` in the place of the `slot`th card, inactive.
    static engine::Node& BuildCard(engine::Node& parent, int slot);
};

} // namespace vexo::tournaments
