// The match's connection watch on the manual clock: the network watch (a new address or no
// reachability turns the status off at once), the socket's own drop, the reconnection's session
// answer by table kind, emits dropped while offline and the rejoin that sets the turn up again.
#include "OnlineTableRig.h"
#include "online/OnlineMatchLayout.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vexo::online::testrig;
using Status = OnLineGameManager::InternetStatus;

// A started table at seat `position` with `turn` on turn.
Json StartedAnswer(int position, int turn, const std::string& turn_type, const Json& rolled) {
    // TableAnswer gives the seated two-player table and the fields below turn it into a running
    // game: StartedAnswer(0, 0, "move", [6]) says that seat 0, the local one, is on turn with a
    // six still to move.
    Json answer = TableAnswer(position, 2);
    answer["game_started"] = true;
    answer["current_turn_type"] = turn_type;
    answer["dices_rolled"] = rolled;
    answer["turn_start_at"] = 20;
    // The seat on turn and the room type sit one level down in "table", while the turn type and
    // the dice stay at the top level.
    answer["table"]["current_turn"] = turn;
    answer["table"]["room_type"] = "PUB";
    return answer;
}

// Fixture for a table whose connection is cut and restored by hand. Tests that count notifications
// start with SeatAndWatch; the others call Seat or Build and leave both counters at zero.
class ConnectionWatch : public OnlineTable {
protected:
    // A seated table whose watches count the two notifications.
    void SeatAndWatch() {
        Seat(0, 2);
        // With a wait of 1, the Run(1.1) steps in the tests each cover one full wait. The 1000
        // that a lost connection puts into pingCount is far above the drop count of 3.
        game->waitTime = 1;
        game->pingDropCount = 3;
        // The handlers belong to this game object, so a test that resets the game has to call
        // SeatAndWatch again to keep counting.
        game->onInternetDisconnected.push_back([this] { ++lost; });
        game->onInternetConnected.push_back([this] { ++back; });
    }
    // The game started with the local seat (0) on turn to roll.
    void StartLocalRoll() {
        Json start = TableAnswer(0, 2);
        start["position"] = 0;
        start["room"] = kRoom;
        start["dice"] = 0;
        // A failed ASSERT in a helper returns from the helper only; the calling test carries on
        // with a half-started game.
        ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
        Json tokens = Json::array();
        // The entries go by seat index. A two-player table uses seats 0 and 2, so the users are
        // "u0", "", "u2", "", and every token starts at -1, which is at home.
        for (int s = 0; s < 4; ++s) {
            tokens.push_back({{"user_id", s == 0 || s == 2 ? "u" + std::to_string(s) : ""},
                              {"tokens", Json::array({-1, -1, -1, -1})}});
        }
        ASSERT_TRUE(socket.Push("make_diceroll", Json::array({{{"room", kRoom},
                                                               {"position", 0},
                                                               {"dices_rolled", Json::array()},
                                                               {"dice", 0},
                                                               {"tokens", tokens}}})));
    }
    // Searches the whole log so far for a substring, so it tells that a line was written at some
    // point, not when or how often.
    bool LoggedWith(const std::string& part) const {
        return std::any_of(log.begin(), log.end(),
                           [&part](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    int lost = 0;
    int back = 0;
};

TEST_F(ConnectionWatch, NetworkChangeTurnsTheStatusOffAtOnceAndAnAnsweredPingOn) {
    struct Row {
        const char* name;
        // An empty string and no value are separate cases on the way in, but both must end as an
        // empty lastIP.
        std::optional<std::string> address;
        bool reachable;
    };
    const std::vector<Row> rows = {
        {"a new address", std::string("2001:db8::99"), true},
        {"the address gone", std::string(), true},
        {"no IPv6 any more", std::nullopt, true},
        {"no reachability", std::string("2001:db8::10"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a new game on a working network. The counters belong to the fixture and
        // outlive the game, so they go back to zero here; otherwise the second row would see lost
        // at 2.
        game.reset();
        ipv6 = std::string("2001:db8::10");
        reachable = true;
        lost = back = 0;
        SeatAndWatch();
        ASSERT_TRUE(game->NetworkWatchRunning());
        // The watch needs a few frames to store the first address; the change below is measured
        // against it.
        Run(0.1);
        EXPECT_EQ(game->lastIP, "2001:db8::10");
        EXPECT_EQ(game->currentInternetStatus, Status::On);
        ipv6 = row.address;
        reachable = row.reachable;
        // One frame: no ping is awaited for this.
        Run(0.02);
        EXPECT_EQ(game->currentInternetStatus, Status::Off);
        EXPECT_EQ(lost, 1);
        // A frame has run since the change, so only the lower bound is checked. The socket drop
        // test reads the count with no frame between and expects exactly 1000.
        EXPECT_GE(game->pingCount, 1000);
        EXPECT_EQ(game->lastIP, ipv6.value_or(""));
        if (!reachable) {
            // Without a network the count is set again every frame: answers cannot turn it on.
            Run(1.1);
            ASSERT_TRUE(socket.AckLast("ping", Json::array({Json::object()})));
            Run(1.1);
            EXPECT_EQ(game->currentInternetStatus, Status::Off);
            reachable = true;
        }
        // The address stays as it now is: the next answered ping brings the status back.
        Run(1.1);
        // A full wait without an answer leaves the status off: a network that is back is not
        // enough by itself.
        EXPECT_EQ(game->currentInternetStatus, Status::Off);
        ASSERT_TRUE(socket.AckLast("ping", Json::array({Json::object()})));
        // The answer is given one more wait to take effect before the status is read.
        Run(1.1);
        EXPECT_EQ(game->currentInternetStatus, Status::On);
        EXPECT_EQ(back, 1);
        // Staying off for several waits, as in the unreachable row, must not notify a second time.
        EXPECT_EQ(lost, 1);
    }
}

TEST_F(ConnectionWatch, TheAddressIsNotWatchedBeforeTheJoin) {
    // Build makes the game without taking a seat. The new address still lands in lastIP, but with
    // no join neither the status nor the ping count reacts to it.
    Build();
    Run(1);
    ipv6 = std::string("2001:db8::77");
    Run(0.5);
    EXPECT_EQ(game->lastIP, "2001:db8::77");
    EXPECT_EQ(game->currentInternetStatus, Status::On);
    EXPECT_EQ(game->pingCount, 0);
}

TEST_F(ConnectionWatch, BackgroundStopsBothWatchesAndTheReturnStartsFreshOnes) {
    SeatAndWatch();
    game->GoInBackground();
    EXPECT_FALSE(game->PingWatchRunning());
    EXPECT_FALSE(game->NetworkWatchRunning());
    // A network change while away is not a lost connection: nothing watches it.
    ipv6 = std::string("2001:db8::5");
    Run(2);
    EXPECT_EQ(lost, 0);
    game->ComeInForground();
    EXPECT_TRUE(game->PingWatchRunning());
    EXPECT_TRUE(game->NetworkWatchRunning());
    // Until the rejoin answer the new address is only remembered.
    Run(0.1);
    EXPECT_EQ(game->lastIP, "2001:db8::5");
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({StartedAnswer(0, 2, "roll", Json::array())})));
    // Two seconds give the watch many frames to compare addresses, yet stay short of three waits
    // of one second, the drop count set in SeatAndWatch.
    Run(2);
    EXPECT_EQ(game->currentInternetStatus, Status::On);
    EXPECT_EQ(lost, 0);
}

TEST_F(ConnectionWatch, ReconnectingOverlayFollowsTheNotifications) {
    Seat(0, 2);
    game->onInternetDisconnected.push_back([this] { game->ShowLoadingScreen(); });
    game->onInternetConnected.push_back([this] { game->HideLoadingScreen(); });
    // No Run follows, so the handlers have to be called inside the status change itself.
    game->ChangeCurrentInternetStatus(Status::Off);
    EXPECT_TRUE(overlays.hud_shown);
    EXPECT_EQ(overlays.hud_text, "Reconnecting...");
    EXPECT_EQ(overlays.hud_extra,
              "Your internet connection is not stable, please make sure that your internet is working "
              "while we are trying to reconnect you to the game.");
    game->ChangeCurrentInternetStatus(Status::On);
    EXPECT_FALSE(overlays.hud_shown);
}

TEST_F(ConnectionWatch, SocketDropTurnsTheStatusOffAtOnceAndTheRejoinBringsItBack) {
    SeatAndWatch();
    StartLocalRoll();
    Run(0.1);
    socket.SimulateDisconnect();
    // Checked without running a frame: the socket's drop changes the status directly and does not
    // wait for the watches.
    EXPECT_EQ(game->currentInternetStatus, Status::Off);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(game->pingCount, 1000);
    // Pings find no connection meanwhile: the status stays off.
    Run(3.1);
    // 3.1 seconds cover three waits, so pings were due in that time; the log line below shows that
    // they were dropped.
    EXPECT_EQ(game->currentInternetStatus, Status::Off);
    EXPECT_TRUE(LoggedWith("dropped while offline: ping"));
    socket.SimulateConnect("sid-2");
    ASSERT_TRUE(socket.AckLast("join", Json::array({{{"status", 1}, {"joined", 1}}})));
    // The join answer alone makes the game ask for its table again; the answer pushed next needs
    // this request to be there.
    ASSERT_EQ(CountSent("join_previous"), 1);
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({StartedAnswer(0, 0, "roll", Json::array())})));
    // Being back at the table does not turn the status on; that takes an answered ping, as after a
    // network change.
    EXPECT_EQ(game->currentInternetStatus, Status::Off);
    Run(1.1);
    ASSERT_TRUE(socket.AckLast("ping", Json::array({Json::object()})));
    Run(1.1);
    EXPECT_EQ(game->currentInternetStatus, Status::On);
    EXPECT_EQ(back, 1);
}

TEST_F(ConnectionWatch, DropBeforeTheJoinChangesNoStatus) {
    // Without a join the same drop that gives 1000 at a seated table leaves the count at 0 and the
    // status on.
    Build();
    Run(0.5);
    socket.SimulateDisconnect();
    EXPECT_EQ(game->currentInternetStatus, Status::On);
    EXPECT_EQ(game->pingCount, 0);
}

TEST_F(ConnectionWatch, ReconnectionRejoinsATableOfTheScenesKind) {
    struct Row {
        const char* name;
        int scene;
        int joined;
        bool rejoins;
    };
    // The joined value has to fit the scene: 1 with scene 3, 2 with 4 and 3 with 5. Any other pair
    // here, 0 included, leads to the menu instead of a rejoin.
    const std::vector<Row> rows = {
        {"classic table, joined 1", 3, 1, true},  {"tournament table, joined 2", 4, 2, true},
        {"counter table, joined 3", 5, 3, true},  {"counter table, joined 1", 5, 1, false},
        {"classic table, joined 3", 3, 3, false}, {"counter table, joined 0", 5, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        // The loaded scenes and sent messages are kept by the fixture across rows, so both are
        // cleared to let each row count only its own.
        loaded.clear();
        table_scene = row.scene;
        socket.ClearSent();
        Seat(0, 2);
        socket.SimulateDisconnect();
        socket.SimulateConnect("sid-2");
        ASSERT_TRUE(socket.AckLast("join", Json::array({{{"status", 1}, {"joined", row.joined}}})));
        EXPECT_EQ(CountSent("join_previous"), row.rejoins ? 1 : 0);
        // The rejoin request is still unanswered here, so the count is already cleared by the time
        // it goes out. A mismatch keeps the 1000 from the drop.
        EXPECT_EQ(game->pingCount, row.rejoins ? 0 : 1000);
        EXPECT_EQ(loaded, row.rejoins ? std::vector<int>{} : std::vector<int>{OnLineGameManager::kMenuScene});
    }
}

TEST_F(ConnectionWatch, DroppedRollIsLoggedAndTheRejoinLetsThePlayerRollAgain) {
    SeatAndWatch();
    StartLocalRoll();
    ASSERT_TRUE(game->View().DiceTappable(0));
    socket.SimulateDisconnect();
    game->DiceThrow(1);
    // The throw follows the drop with no frame between, so no ping can get into the list ahead of
    // it.
    ASSERT_EQ(socket.Dropped(), std::vector<std::string>{"dice_rolled"});
    EXPECT_TRUE(LoggedWith("dropped while offline: dice_rolled"));
    // The tap was spent on a roll nobody got: the dice takes no more taps until the rejoin.
    EXPECT_FALSE(game->View().DiceTappable(0));
    socket.SimulateConnect("sid-2");
    ASSERT_TRUE(socket.AckLast("join", Json::array({{{"status", 1}, {"joined", 1}}})));
    // The answer carries a single 0 as its dice. It must not count as a rolled die: DiceArray is
    // expected to be empty and the dice open for a tap.
    ASSERT_TRUE(
        socket.AckLast("join_previous", Json::array({StartedAnswer(0, 0, "roll", Json::array({0}))})));
    EXPECT_TRUE(game->View().DiceTappable(0));
    EXPECT_FALSE(game->MoveInProgress);
    EXPECT_TRUE(game->DiceArray.empty());
    // The size is taken first so that the last entry is known to be a new message and not one from
    // before the throw.
    const std::size_t sent = socket.Sent().size();
    game->DiceThrow(1);
    ASSERT_GT(socket.Sent().size(), sent);
    EXPECT_EQ(socket.Sent().back().name, "dice_rolled");
    ASSERT_TRUE(socket.AckLast(
        "dice_rolled", Json::array({{{"status", 1}, {"dice", 4}, {"dices_rolled", Json::array({4})}}})));
    EXPECT_EQ(game->DiceValue, 4);
}

TEST_F(ConnectionWatch, DroppedMoveIsForgottenAndTheRejoinMovesAgain) {
    SeatAndWatch();
    StartLocalRoll();
    game->DiceThrow(1);
    ASSERT_TRUE(socket.AckLast(
        "dice_rolled", Json::array({{{"status", 1}, {"dice", 6}, {"dices_rolled", Json::array({6})}}})));
    // The roll's answer gets its time to play out before the server's call to move arrives.
    Run(1);
    ASSERT_TRUE(socket.Push(
        "make_move", Json::array({{{"room", kRoom}, {"position", 0}, {"dices_rolled", Json::array({6})}}})));
    // The only move (a six, every token at home) goes by itself, into a dead link.
    socket.SimulateDisconnect();
    Run(1);
    EXPECT_TRUE(LoggedWith("dropped while offline: move_made"));
    // Dropped messages do not appear among the sent ones, so a move found later can only come from
    // after the rejoin.
    ASSERT_EQ(LastSent("move_made"), nullptr);
    socket.SimulateConnect("sid-2");
    ASSERT_TRUE(socket.AckLast("join", Json::array({{{"status", 1}, {"joined", 1}}})));
    EXPECT_FALSE(game->View().PopupOpen());
    ASSERT_TRUE(
        socket.AckLast("join_previous", Json::array({StartedAnswer(0, 0, "move", Json::array({6}))})));
    EXPECT_EQ(game->DiceArray, std::vector<int>({6}));
    // The token choice runs again and the move goes out on the new connection.
    Run(1);
    const auto* move = LastSent("move_made");
    ASSERT_NE(move, nullptr);
    // The first connection was cut, so "sid-2" is connection number 2.
    EXPECT_EQ(move->connection, 2u);
}

TEST_F(ConnectionWatch, RejoinIntoAWaitingTableWithNoTimeLeftLeavesAtOnce) {
    Seat(0, 2, 60);
    game->ComeInForground();
    // The table was seated with 60 left; this answer brings 0, and the game must go by the new
    // value. The short Run(0.05) below leaves no room for an old countdown to finish.
    Json answer = TableAnswer(0, 2, 0);
    answer["game_started"] = false;
    answer["table"]["room_type"] = "PUB";
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
    EXPECT_EQ(rejoined, std::vector<std::string>{"background waiting"});
    Run(0.05);
    EXPECT_FALSE(game->Waiting());
    EXPECT_NE(LastSent("leaveTable"), nullptr);
    EXPECT_EQ(loaded, std::vector<int>{OnLineGameManager::kMenuScene});
}

TEST_F(ConnectionWatch, RejoinsReportTheirVariant) {
    Seat(0, 2);
    game->ComeInForground();
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({StartedAnswer(0, 2, "roll", Json::array())})));
    // The first word of the report depends on the call that started the rejoin, "background" for
    // ComeInForground and "button" for this one; the second follows game_started in the answer.
    game->JoinPreviousGame();
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({StartedAnswer(0, 2, "roll", Json::array())})));
    // Refusals place nothing and report nothing.
    game->ComeInForground();
    ASSERT_TRUE(socket.AckLast("join_previous", Json::array({{{"status", 2}}})));
    EXPECT_EQ(rejoined, (std::vector<std::string>{"background started", "button started"}));
}

} // namespace
