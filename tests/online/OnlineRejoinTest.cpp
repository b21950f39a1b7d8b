// Rejoining a running table: the answer to "join_previous" restores the seats, tokens, lives,
// the turn, the pending dice and the turn clock; refusals show the failure panel or the menu.
#include "OnlineTableRig.h"
#include "match/Board.h"
#include "online/OnlineMatchLayout.h"

#include <string>
#include <vector>

namespace {

using namespace vexo::online::testrig;
using vexo::match::SquareNumber;

// A started table at seat `position` with seat 2 on turn, its first token on path square 5.
Json StartedAnswer(int position, const std::string& turn_type, const Json& rolled, int turn_start_at) {
    // TableAnswer() gives a table of two, whose players sit at seats 0 and 2. Seat 2 is therefore
    // the opponent when `position` is 0 and the local player when it is 2.
    Json answer = TableAnswer(position, 2);
    answer["game_started"] = true;
    answer["current_turn_type"] = turn_type;
    answer["dices_rolled"] = rolled;
    answer["turn_start_at"] = turn_start_at;
    answer["table"]["current_turn"] = 2;
    answer["table"]["room_type"] = "PUB";
    // -1 is a token in base, so only token 0 is on the path. Two lives instead of the full three
    // let a test tell a restored value from the default.
    answer["table"]["users"][2]["tokens"] = Json::array({5, -1, -1, -1});
    answer["table"]["users"][2]["life"] = 2;
    return answer;
}

class Rejoin : public OnlineTable {
protected:
    // Opens the match scene for a table the player already sits at, up to the request.
    void OpenAlreadyJoined() {
        // This static field outlives the game, so it is set before Build() and stays true for
        // whatever runs next unless a test puts it back.
        TitleScreen::AlreadyJoined = true;
        Build();
        Run(2.3);
    }
    // SquareNumber() takes the seat's screen position, not its seat number, because the index
    // counts along that seat's own path. The answer comes from what the board view holds, not from
    // the game's model.
    bool OnSquare(int seat, int token, int index) const {
        const auto& list = game->View().SquareView(SquareNumber(game->View().ScreenPosition(seat), index));
        for (const auto& ref : list) {
            if (ref.seat == seat && ref.token == token) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(Rejoin, SceneReloadRestoresTokensLivesDiceAndClock) {
    struct Row {
        const char* name;
        std::string turn_type;
        Json rolled;
        std::vector<int> dice;
        int dice_value;
    };
    // On "roll" the last value of the list is the one the dice has still to give: {6, 3} leaves
    // {6} in DiceArray and puts 3 in DiceValue. On "move" all values wait to be played, so {6, 4}
    // stays whole and DiceValue is its last, 4.
    const std::vector<Row> rows = {
        {"roll drops the value still to be rolled", "roll", Json::array({6, 3}), {6}, 3},
        {"roll with nothing rolled", "roll", Json::array(), {}, 0},
        {"move keeps every value", "move", Json::array({6, 4}), {6, 4}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        OpenAlreadyJoined();
        // A player who already has a seat must not join a second time. The request carries no
        // data, so the local seat has to come from the answer.
        ASSERT_EQ(CountSent("joinTable"), 0);
        const auto* sent = LastSent("join_previous");
        ASSERT_NE(sent, nullptr);
        EXPECT_TRUE(sent->payload.empty());
        // The loader is raised by hand so that finding it hidden below proves the answer took it
        // down.
        overlays.ShowHud("Loading...");
        ASSERT_TRUE(
            socket.AckLast("join_previous", Json::array({StartedAnswer(0, row.turn_type, row.rolled, 17)})));
        EXPECT_TRUE(game->IsJoinSuccess);
        EXPECT_TRUE(game->ISSeated);
        EXPECT_EQ(game->CurrentTurn, 2);
        EXPECT_EQ(game->DiceArray, row.dice);
        EXPECT_EQ(game->DiceValue, row.dice_value);
        EXPECT_TRUE(OnSquare(2, 0, 5));
        EXPECT_EQ(game->Game[2].Life, 2);
        EXPECT_FALSE(overlays.hud_shown);
        // The clock counts from the time the server gave, not from a full turn.
        EXPECT_TRUE(game->TimerRunning());
        EXPECT_EQ(game->currentTime, 17);
        // The extra hundredth carries the clock over the full second, so 17 has become 16.
        Run(1.01);
        EXPECT_EQ(game->currentTime, 16);
    }
}

TEST_F(Rejoin, LocalTurnToMoveStartsTheTokenChoice) {
    OpenAlreadyJoined();
    // Seat 2 is both the local seat and the seat on turn here. No "make_move" is pushed, so the
    // answer alone has to open the move phase.
    Json answer = StartedAnswer(2, "move", Json::array({4}), 20);
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
    EXPECT_EQ(game->LOCALPLAYERID, 2);
    EXPECT_EQ(game->DiceArray, std::vector<int>({4}));
    Run(0.1);
    // The token choice took the value in hand: the dice shows no value any more.
    EXPECT_EQ(game->DiceValue, 0);
}

TEST_F(Rejoin, RefusalsShowThePanelOrTheMenu) {
    struct Row {
        const char* name;
        bool background;
        int status;
        bool panel;
        std::vector<int> loaded;
    };
    // The same answer acts differently by the way in. Status 0 shows the panel after a scene
    // reload but loads the menu after a return from the background; status 2 loads the menu after
    // a reload and does nothing after a return.
    const std::vector<Row> rows = {
        {"scene reload refused", false, 0, true, {}},
        {"scene reload other status", false, 2, false, {OnLineGameManager::kMenuScene}},
        {"background refused", true, 0, false, {OnLineGameManager::kMenuScene}},
        {"background other status", true, 2, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        loaded.clear();
        // The panel hangs under the fixture's root and not under the game, so resetting the game
        // does not hide what an earlier row showed.
        root.Find(vexo::online::names::kJoinFailedUI)->SetActive(false);
        if (row.background) {
            // The reload rows left this true. Seat() has to make an ordinary join, so that the
            // "join_previous" answered below is the one ComeInForground() sent.
            TitleScreen::AlreadyJoined = false;
            Seat(0, 2);
            game->ComeInForground();
        } else {
            OpenAlreadyJoined();
        }
        overlays.ShowHud("Loading");
        ASSERT_TRUE(socket.AckLast("join_previous",
                                   Json::array({{{"status", row.status}, {"message", "No table found"}}})));
        EXPECT_EQ(Shown(vexo::online::names::kJoinFailedUI), row.panel);
        if (row.panel) {
            EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinFailedInfo), "No table found");
        }
        EXPECT_EQ(loaded, row.loaded);
        // Only the last row keeps the loader: there the answer changes neither the scene nor the
        // panel.
        EXPECT_EQ(overlays.hud_shown, row.status == 2 && row.background);
    }
}

TEST_F(Rejoin, BackgroundRejoinShowsTheTurnDiceAndHidesTheLoaderLater) {
    Seat(0, 2);
    game->ComeInForground();
    ASSERT_EQ(CountSent("join_previous"), 1);
    overlays.ShowHud("Loading");
    ASSERT_TRUE(
        socket.AckLast("join_previous", Json::array({StartedAnswer(0, "roll", Json::array({5, 6, 2}), 9)})));
    EXPECT_EQ(game->LastTurn, 2);
    EXPECT_EQ(game->DiceArray, std::vector<int>({5, 6}));
    EXPECT_EQ(game->currentTime, 9);
    Run(1.01);
    EXPECT_EQ(game->currentTime, 8);
    // After a return the loader outlasts the answer: still up at 1.01 s, gone by 2.11 s. A scene
    // reload takes it down at once.
    EXPECT_TRUE(overlays.hud_shown);
    Run(1.1);
    EXPECT_FALSE(overlays.hud_shown);
}

TEST_F(Rejoin, WaitingTableStartsTheCountdown) {
    OpenAlreadyJoined();
    Json answer = TableAnswer(0, 2, 30);
    answer["game_started"] = false;
    answer["table"]["room_type"] = "PVT";
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
    EXPECT_TRUE(game->Waiting());
    EXPECT_TRUE(Shown(vexo::online::names::kJoinWaitScreen));
}

TEST_F(Rejoin, AwayFromAStartedGame) {
    struct Row {
        const char* name;
        double away;
        std::vector<int> loaded;
    };
    // The rows stand on both sides of the limit for being away, which lies between 89 and 91 s.
    const std::vector<Row> rows = {
        {"89 s resumes", 89, {}},
        {"91 s returns to the menu", 91, {OnLineGameManager::kMenuScene}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        loaded.clear();
        OpenAlreadyJoined();
        ASSERT_TRUE(
            socket.AckLast("join_previous", Json::array({StartedAnswer(0, "roll", Json::array(), 20)})));
        Run(1);
        game->OnApplicationFocus(false);
        // ExitTime is set only while the app is out of focus. Regaining focus clears it whether
        // the game resumes or the menu loads.
        EXPECT_GT(game->ExitTime, 0);
        Run(row.away);
        game->OnApplicationFocus(true);
        EXPECT_EQ(game->ExitTime, 0);
        EXPECT_EQ(loaded, row.loaded);
    }
}

TEST_F(Rejoin, BackgroundAndBackEmitsThenRejoinsOnce) {
    Seat(0, 2);
    game->GoInBackground();
    EXPECT_EQ(CountSent("go_in_background"), 1);
    EXPECT_FALSE(game->IsJoinSuccess);
    EXPECT_FALSE(game->PingWatchRunning());
    game->ComeInForground();
    EXPECT_TRUE(game->PingWatchRunning());
    EXPECT_EQ(CountSent("join_previous"), 1);
    EXPECT_TRUE(overlays.hud_shown);
    EXPECT_EQ(overlays.hud_text, "Loading");
}

TEST_F(Rejoin, UnansweredPingsRaiseTheNotice) {
    Seat(0, 2);
    game->waitTime = 1;
    game->pingDropCount = 3;
    int lost = 0;
    int back = 0;
    game->onInternetDisconnected.push_back([&lost] { ++lost; });
    game->onInternetConnected.push_back([&back] { ++back; });
    // Three unanswered pings are tolerated; the check after the fourth turns the status off.
    Run(3.5);
    // With one ping a second, three have gone out at 3.5 s and the status holds; at 4.1 s the
    // fourth has gone out and exceeds pingDropCount.
    EXPECT_EQ(CountSent("ping"), 3);
    EXPECT_EQ(game->currentInternetStatus, OnLineGameManager::InternetStatus::On);
    EXPECT_EQ(lost, 0);
    Run(0.6);
    EXPECT_EQ(CountSent("ping"), 4);
    EXPECT_EQ(game->currentInternetStatus, OnLineGameManager::InternetStatus::Off);
    EXPECT_EQ(lost, 1);
    // An answer clears the count at once. The status and the `back` callback are looked at one
    // period later, after the next check has run.
    ASSERT_TRUE(socket.AckLast("ping", Json::array({Json::object()})));
    EXPECT_EQ(game->pingCount, 0);
    Run(1.1);
    EXPECT_EQ(game->currentInternetStatus, OnLineGameManager::InternetStatus::On);
    EXPECT_EQ(back, 1);
}

TEST_F(Rejoin, FinishedAndLeftSeatsGetTheirBadges) {
    OpenAlreadyJoined();
    Json answer = TableAnswer(0, 4);
    answer["game_started"] = true;
    answer["current_turn_type"] = "roll";
    answer["dices_rolled"] = Json::array();
    answer["turn_start_at"] = 20;
    answer["table"]["current_turn"] = 0;
    // `is_done` is set together with `is_left`: a seat that left is out of the game but must not
    // be taken for a winner.
    answer["table"]["users"][1]["is_left"] = true;
    answer["table"]["users"][1]["is_done"] = true;
    answer["table"]["users"][3]["rank"] = 1;
    answer["table"]["users"][3]["tokens"] = Json::array({56, 56, 56, 56});
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
    EXPECT_FALSE(game->Game[1].ISAvailable);
    EXPECT_FALSE(game->Game[1].ISWin);
    EXPECT_TRUE(game->Game[3].ISWin);
    EXPECT_FALSE(game->Game[2].ISWin);
}

// After an app restart the lobby's choice of paid places is gone: the table's own count decides
// the results screen and the exit dialog's warning.
TEST_F(Rejoin, AppRestartTakesThePaidPlacesFromTheTable) {
    struct Row {
        int winners;
        bool win; // the local player's third place is paid
        const char* quit;
    };
    // The results ask whether third place is paid, the exit dialog whether more than one place is.
    // Two winners tell these apart: the dialog reads as with three, the results as with one.
    const Row rows[] = {
        {3, true, "Your winning amount will be created once game finished."},
        {2, false, "Your winning amount will be created once game finished."},
        {1, false, "Your Opponent will win the game if you quit."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.winners);
        game.reset();
        TitleScreen::RandomWinners = 0;
        for (const char* panel : {vexo::match::names::kExitUI, "WinUI", "LossUI"}) {
            root.Find(panel)->SetActive(false);
        }
        OpenAlreadyJoined();
        Json answer = TableAnswer(0, 4);
        answer["game_started"] = true;
        answer["current_turn_type"] = "roll";
        answer["dices_rolled"] = Json::array();
        answer["turn_start_at"] = 30;
        answer["table"]["current_turn"] = 1;
        answer["table"]["no_of_Winners"] = row.winners;
        ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
        game->OnKeyReleased(KeyCode::Back);
        EXPECT_TRUE(Shown(vexo::match::names::kExitUI));
        EXPECT_EQ(TextOf(vexo::online::names::kQuitMessage), row.quit);
        Json ranks = Json::array();
        for (int s = 0; s < 4; ++s) {
            const int rank = s == 0 ? 3 : s;
            // Unpaid ranks get 0. Seat 0 at rank 3 gets 40 / 3 = 13 with three paid places and
            // nothing in the other rows.
            ranks.push_back({{"player_index", s},
                             {"rank", rank},
                             {"amount", rank <= row.winners ? 40 / rank : 0},
                             {"name", "P" + std::to_string(s)},
                             {"numeric_id", 10 + s}});
        }
        ASSERT_TRUE(socket.Push("end_game", Json::array({{{"room", kRoom}, {"game_data", ranks}}})));
        Run(0.6);
        EXPECT_EQ(Shown("WinUI"), row.win);
        EXPECT_EQ(Shown("LossUI"), !row.win);
        if (row.win) {
            EXPECT_EQ(TextOf("txtwinuserrank"), "3rd Winner");
        }
    }
    // Put back because the static field would send the next test's game down the rejoin path.
    TitleScreen::AlreadyJoined = false;
}

} // namespace
