// The online table's session half, headless on the manual clock with a fake socket playing the
// server: the join requests and their answers, seating with the local seat at the bottom, the
// waiting screen, players arriving and leaving, the start and its abort, emoji, leaving, and the
// listener set following the controller.

#include "online/OnLineGameManager.h"

#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "match/Board.h"
#include "match/MatchLayout.h"
#include "match/MatchView.h"
#include "online/OnlineMatchLayout.h"
#include "online/OnlineTableRig.h"
#include "shell/TitleScreen.h"
#include "support/FakeSocketIoClient.h"
#include "support/RecordingOverlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vexo::online::testrig;

// Each row sets the title screen's static fields, builds a new controller and steps the clock to
// just before and just after the row's delay. The table shows which flag decides: the timer and
// counter flags choose joinCounterTable whatever the random flag says, and AlreadyJoined
// suppresses the join even with the random and counter flags set.
TEST_F(OnlineTable, EachJoinFlowSendsItsRequestWithStringsAfterItsDelay) {
    struct Row {
        const char* name;
        bool random;
        bool counter;
        bool timer;
        bool already_joined;
        double delay;
        const char* event;
        Json payload;
        TitleScreen::GAMEMODE mode = TitleScreen::GAMEMODE::ONLINE;
    };
    // These fields are the text form of the values set on TitleScreen in the loop: 4 players, 3
    // winners, an amount of 150. The counter and timer requests add IsTimerMode as the words
    // "False" and "True", not as JSON booleans, and the tournament request adds only its id.
    const Json counter_fields = {
        {"token", kToken}, {"no_of_players", "4"}, {"no_of_winners", "3"}, {"room_fee", "150"}};
    Json counter = counter_fields;
    counter["IsTimerMode"] = "False";
    Json timer = counter_fields;
    timer["IsTimerMode"] = "True";
    Json tournament = counter_fields;
    tournament["tournament_id"] = "cup-7";
    const Row rows[] = {
        {"private room",
         false,
         false,
         false,
         false,
         2.2,
         "joinTable",
         {{"token", kToken}, {"room", kRoom}, {"color", "3"}}},
        {"public table", true, false, false, false, 3.2, "joinPublicTabel", counter_fields},
        {"tournament table: the id goes with the leftover table fields", true, false, false, false, 3.2,
         "joinPublicTabel", tournament, TitleScreen::GAMEMODE::TOURNAMENT},
        {"counter table", true, true, false, false, 2.2, "joinCounterTable", counter},
        {"timer table", false, false, true, false, 2.2, "joinCounterTable", timer},
        {"already at a table: no new join", true, true, false, true, 2.2, nullptr, Json()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The former controller must be gone before the static fields change, and the sent list
        // must be empty, because the checks below take the first message as this row's own
        // request.
        game.reset();
        socket.ClearSent();
        TitleScreen::ISRandomJoin = row.random;
        TitleScreen::ISCounerMode = row.counter;
        TitleScreen::IsTimerMode = row.timer;
        TitleScreen::AlreadyJoined = row.already_joined;
        TitleScreen::LocalColor = 3;
        TitleScreen::RandomJoinPlayer = 4;
        TitleScreen::RandomWinners = 3;
        TitleScreen::RandomJoinAmount = 150;
        TitleScreen::GameMode = row.mode;
        TitleScreen::TournamentID = "cup-7";
        Build();
        // The two steps bracket the delay by 0.05 s. For 2.2 the list is checked at 2.15, when
        // nothing may have been sent, and again at 2.25, when the request must be there.
        Run(row.delay - 0.05);
        // The message after << is evaluated only when the expectation fails, so front() is not
        // called on an empty list when the test passes.
        EXPECT_TRUE(socket.Sent().empty()) << socket.Sent().front().name;
        Run(0.1);
        // This row has no event to compare with, so it counts the three join events by name and
        // skips the remaining checks, which need a request in the list. Other messages would not
        // fail it.
        if (row.event == nullptr) {
            for (const char* join : {"joinTable", "joinPublicTabel", "joinCounterTable"}) {
                EXPECT_EQ(CountSent(join), 0) << join;
            }
            continue;
        }
        ASSERT_EQ(socket.Sent().size(), 1u);
        const auto& sent = socket.Sent().front();
        EXPECT_EQ(sent.name, row.event);
        EXPECT_EQ(sent.payload, row.payload);
        EXPECT_TRUE(sent.ack_id.has_value());
        // The payload comparison above already tells "4" from 4. This loop adds the name of the
        // offending key to the failure report.
        for (const auto& [key, value] : sent.payload.items()) {
            EXPECT_TRUE(value.is_string()) << key;
        }
        EXPECT_EQ(Shown(vexo::online::names::kTimerModeUi), row.timer);
        // The node tree is not rebuilt between rows, so the timer panel would stay up and fail any
        // later row that expects it hidden.
        root.Find(vexo::online::names::kTimerModeUi)->SetActive(false);
    }
    // Static fields outlive the fixture's objects, so the tournament mode and its id are put back
    // for whatever runs next in this process.
    TitleScreen::GameMode = TitleScreen::GAMEMODE::ONLINE;
    TitleScreen::TournamentID.clear();
}

// The fifteen seconds run from the request, not from Build(). The request goes out at 2.2, so the
// watch is due at 17.2: at 2.21 + 14.9 = 17.11 the panel is still hidden, and at 17.31 it is up.
// The request's answer handler must survive the time-out, since the test answers it afterwards.
TEST_F(OnlineTable, JoinWatchShowsTheFailurePanelAfterFifteenSeconds) {
    Build();
    // The loading HUD is raised by hand so that the later check has something to see: the time-out
    // has to take it down as it shows the panel.
    overlays.ShowHud("Loading...");
    Run(2.2 + 0.01);
    ASSERT_EQ(CountSent("joinTable"), 1);
    Run(14.9);
    EXPECT_FALSE(Shown(vexo::online::names::kJoinFailedUI));
    EXPECT_TRUE(overlays.hud_shown);
    Run(0.2);
    EXPECT_TRUE(Shown(vexo::online::names::kJoinFailedUI));
    EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinFailedInfo), "Table join time out please try again");
    EXPECT_FALSE(overlays.hud_shown);

    // A late answer still seats the player behind the panel.
    ASSERT_TRUE(socket.AckLast("joinTable", Json::array({TableAnswer(0, 2)})));
    EXPECT_TRUE(game->IsJoinSuccess);
    EXPECT_TRUE(game->ISSeated);
    EXPECT_TRUE(Shown(vexo::online::names::kJoinWaitScreen));
}

// A refused room code may be a typing slip: its failure panel offers another try, which goes
// back to the menu asking for the join-by-code panel; a refused public seat offers Home only.
TEST_F(OnlineTable, ARefusedRoomCodeOffersAnotherCode) {
    struct Row {
        const char* name;
        bool random;
        double delay;
        const char* event;
        bool offered;
    };
    const Row rows[] = {
        {"room code", false, 2.3, "joinTable", true},
        {"public table", true, 3.3, "joinPublicTabel", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        // The same node tree serves both rows, so the panel opened by the first row is hidden
        // here. Otherwise the second row would find it already up and prove nothing about its own
        // refusal.
        root.Find(vexo::online::names::kJoinFailedUI)->SetActive(false);
        TitleScreen::ISRandomJoin = row.random;
        TitleScreen::ReturnToJoinByCode = false;
        Build();
        // Each delay is 0.1 s past the moment that kind of join is sent, 2.2 for a room code and
        // 3.2 for a public table, so there is a request waiting to be answered.
        Run(row.delay);
        ASSERT_TRUE(socket.AckLast(row.event, Json::array({{{"status", 0}, {"message", "Room not found"}}})));
        ASSERT_TRUE(Shown(vexo::online::names::kJoinFailedUI));
        EXPECT_EQ(Shown(vexo::online::names::kJoinFailedTryCode), row.offered);
        if (!row.offered) {
            continue;
        }
        // The refusal alone must not change the scene. Only the click may load scene 1, and it
        // also has to set ReturnToJoinByCode, which is how the menu learns to ask for a code
        // again.
        EXPECT_TRUE(loaded.empty());
        root.FindAs<vexo::engine::Button>(vexo::online::names::kJoinFailedTryCode)->Click();
        EXPECT_EQ(loaded, std::vector<int>{1});
        EXPECT_TRUE(TitleScreen::ReturnToJoinByCode);
        loaded.clear();
    }
    // Both are static fields, so they are restored by hand. A leftover ISRandomJoin would make
    // later tests send joinPublicTabel where they answer joinTable.
    TitleScreen::ISRandomJoin = false;
    TitleScreen::ReturnToJoinByCode = false;
}

TEST_F(OnlineTable, AnsweredJoinIsNotReportedAsTimedOut) {
    Build();
    Run(2.3);
    ASSERT_TRUE(socket.AckLast("joinTable", Json::array({TableAnswer(0, 2)})));
    // This takes the clock to 22.3, well past 17.2 when the join watch would have fired. It is
    // still far short of the 240 s a private table waits for players, so that countdown does not
    // interfere.
    Run(20);
    EXPECT_FALSE(Shown(vexo::online::names::kJoinFailedUI));
}

// Only the integer status 1 with a readable table seats the player, and only the integer status 0
// opens the failure panel. A quoted "1", an unknown status 2 or a position sent as text leaves the
// screen as it was, with the HUD still up and the join watch left to deal with it.
TEST_F(OnlineTable, JoinAnswerOtherThanAcceptedDoesNotSeat) {
    struct Row {
        const char* name;
        Json answer;
        bool failure_shown;
        const char* failure_text;
    };
    const Row rows[] = {
        {"refused", {{"status", 0}, {"message", "Not enough balance"}}, true, "Not enough balance"},
        {"another status", {{"status", 2}, {"message", "later"}}, false, ""},
        {"quoted status", {{"status", "1"}, {"table", {{"room", kRoom}}}}, false, ""},
        {"accepted but unreadable",
         {{"status", 1}, {"position", "2"}, {"table", {{"room", kRoom}}}},
         false,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        // The panel and its text belong to the shared tree. Without this reset the rows that
        // expect an empty text would read "Not enough balance" from the first row.
        root.Find(vexo::online::names::kJoinFailedUI)->SetActive(false);
        root.FindAs<Text>(vexo::online::names::kTxtJoinFailedInfo)->SetText("");
        Build();
        overlays.ShowHud("Loading...");
        Run(2.3);
        ASSERT_TRUE(socket.AckLast("joinTable", Json::array({row.answer})));
        EXPECT_EQ(Shown(vexo::online::names::kJoinFailedUI), row.failure_shown);
        EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinFailedInfo), row.failure_text);
        // The HUD and the failure panel are opposites here: a refusal replaces the loading notice,
        // while an answer that is not understood leaves it showing.
        EXPECT_EQ(overlays.hud_shown, !row.failure_shown);
        EXPECT_FALSE(game->IsJoinSuccess);
        EXPECT_FALSE(game->ISSeated);
        EXPECT_FALSE(Shown(vexo::online::names::kJoinWaitScreen));
        EXPECT_TRUE(loaded.empty()) << "the failure panel's own button goes home";
        // The button is clicked in every row, but its effect is checked only where the panel is
        // up. The list of loaded scenes is emptied afterwards in either case, so nothing carries
        // over.
        root.FindAs<vexo::engine::Button>(vexo::online::names::kJoinFailedHome)->Click();
        if (row.failure_shown) {
            EXPECT_EQ(loaded, std::vector<int>{1});
        }
        loaded.clear();
    }
}

// While the table is joining, the board shows no seat panels and no tokens (they would show
// in the board's default colours, whatever the table turns out to be); the answer that seats
// the player brings those of the seats in play. A refused join leaves the board neutral.
TEST_F(OnlineTable, TheBoardIsNeutralUntilTheJoinAnswerSeatsThePlayer) {
    struct Row {
        const char* name;
        int players;
        bool seated;
    };
    const Row rows[] = {{"two players", 2, true}, {"four players", 4, true}, {"refused", 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The controller goes before the nodes its view points into. The tree is then rebuilt
        // because the seats shown by the former row would otherwise break the neutral check at the
        // start of this one.
        game.reset();
        root.DestroyChildren();
        vexo::match::BuildMatchLayout(root);
        vexo::online::BuildOnlineMatchLayout(root);
        TitleScreen::RandomJoinPlayer = row.players;
        Build();
        // The board is checked twice: at once after Build(), and at 2.3 when the request has gone
        // out but has no answer yet. Sending the join must not reveal any seat.
        for (double step : {0.0, 2.3}) {
            Run(step);
            for (int s = 0; s < 4; ++s) {
                const std::string at = std::to_string(s);
                EXPECT_FALSE(Shown("Panel_" + at)) << "joining, panel " << at;
                EXPECT_FALSE(Shown("Token_" + at + "_0")) << "joining, token of " << at;
            }
        }
        const Json answer =
            row.seated ? TableAnswer(0, row.players) : Json{{"status", 0}, {"message", "No table"}};
        ASSERT_TRUE(socket.AckLast("joinTable", Json::array({answer})));
        for (int s = 0; s < 4; ++s) {
            const std::string at = std::to_string(s);
            // Two players sit opposite each other, on seats 0 and 2, hence the even test. With
            // four players every seat plays, and after a refusal none does. The local seat is 0,
            // so server seats and screen positions are the same numbers here.
            const bool plays = row.seated && (row.players == 4 || s % 2 == 0);
            EXPECT_EQ(Shown("Panel_" + at), plays) << at;
            EXPECT_EQ(Shown("Token_" + at + "_0"), plays) << at;
        }
    }
}

TEST_F(OnlineTable, SeatingPutsTheLocalSeatAtTheBottomInItsColour) {
    struct Row {
        int players;
        int local;
        int colour;
    };
    // Each row is the number of players, the local server seat and the chosen colour. The rows mix
    // them so that a mistake in turning the seats cannot hide behind a mistake in turning the
    // colours, as it could if the local seat were always 0.
    const Row rows[] = {{2, 0, 0}, {2, 2, 0}, {2, 2, 1}, {4, 0, 2},
                        {4, 1, 0}, {4, 2, 3}, {4, 3, 1}, {3, 1, 0}};
    const std::vector<vexo::match::PlayerColor> colours = vexo::match::DefaultColours();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.players) + " players, local " + std::to_string(row.local) +
                     ", colour " + std::to_string(row.colour));
        game.reset();
        root.DestroyChildren();
        vexo::match::BuildMatchLayout(root);
        vexo::online::BuildOnlineMatchLayout(root);
        TitleScreen::LocalColor = row.colour;
        Seat(row.local, row.players);
        EXPECT_EQ(game->LOCALPLAYERID, row.local);
        EXPECT_EQ(TitleScreen::NoOfPlayer, row.players);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("server seat " + std::to_string(s));
            // The board is turned so that the local seat lands on position 0. With local seat 3,
            // server seat 1 gives (1 - 3 + 4) % 4 = 2. The 4 is added because % keeps the sign of
            // a negative left operand in C++, and a negative position names no node.
            const int screen = (s - row.local + 4) % 4;
            const std::string at = std::to_string(screen);
            // The seats in play depend on the size of the table: all for four, 0 to 2 for three,
            // and the opposite pair 0 and 2 for two. The test is on the server seat, not the
            // screen position.
            const bool plays = row.players == 4 || (row.players == 3 ? s < 3 : s % 2 == 0);
            EXPECT_EQ(game->View().ScreenPosition(s), screen);
            EXPECT_EQ(game->View().TokenButton(s, 0), root.Find("Token_" + at + "_0"));
            // Colours follow the screen position, not the server seat, so position 0 has the
            // colour the local player chose. With four players, local seat 2 and colour 3, server
            // seat 3 is drawn at position 1 and gets colour (1 + 3) % 4 = 0.
            EXPECT_EQ(root.FindAs<Image>("Token_" + at + "_0")->Sprite(),
                      colours[(screen + row.colour) % 4].PlayerCoucki);
            EXPECT_EQ(game->Game[s].ISAvailable, plays);
            // Game is indexed by server seat and the tokens' ids keep that number. Only the view
            // translates to screen positions, so the two must not be mixed when indexing.
            EXPECT_EQ(game->Game[s].Player[2].PlayerID, s);
            EXPECT_EQ(Shown("Panel_" + at), plays);
            EXPECT_EQ(Shown(vexo::online::names::kJoinProfile + at), plays);
            EXPECT_EQ(TextOf("Name_" + at), plays ? "P" + std::to_string(s) : "");
            EXPECT_EQ(TextOf(vexo::online::names::kJoinProfileName + at),
                      plays ? "P" + std::to_string(s) : "");
        }
        EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinCode), "Room code : 4821");
        // The code is kept as an integer as well as text; the start abort compares rooms as
        // numbers.
        EXPECT_EQ(game->roomCode, 4821);
    }
}

// The waiting screen: the code once, the figures labelled (the prize is what the server says
// the paid places get, not the pot), the open seats marked, no digits on the seat panels
// before anyone's turn, and a leave dialog that says what leaving costs now: nothing.
TEST_F(OnlineTable, TheWaitingScreenLabelsItsFiguresAndItsOpenSeats) {
    struct Row {
        const char* name;
        int winners;
        Json answer;
        const char* stake;
    };
    const Row rows[] = {
        {"one paid place", 1, Json::parse(R"({"status": 1, "data": {"pool": [{"rank": 1, "amount": 180}]}})"),
         "Entry 50 \u00b7 Prize 180"},
        {"two paid places", 2,
         Json::parse(
             R"({"status": 1, "data": {"pool": [{"rank": 1, "amount": 110}, {"rank": 2, "amount": 70}]}})"),
         "Entry 50 \u00b7 Prize 180"},
        {"the prize refused", 1,
         Json::parse(R"({"status": 0, "message": "Please choose one of the table fees"})"), "Entry 50"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        socket.ClearSent();
        // The former row ended with the exit dialog open, and the tree is not rebuilt, so it is
        // closed here for the later check to mean something.
        root.Find(vexo::match::names::kExitUI)->SetActive(false);
        TitleScreen::RandomJoinPlayer = 4;
        Build();
        Run(2.3);
        Json answer = TableAnswer(0, 4);
        // The number of paid places is set in the table answer and comes back as text in the
        // prize_pool request, though the key is spelled no_of_Winners in the one and no_of_winners
        // in the other.
        answer["table"]["no_of_Winners"] = row.winners;
        // Seats 2 and 3 are made open by blanking the name and id and clearing is_active. Their
        // cards must then read "Waiting…" while seats 0 and 1 show their names.
        for (int s : {2, 3}) {
            answer["table"]["users"][s]["name"] = "";
            answer["table"]["users"][s]["id"] = "";
            answer["table"]["users"][s]["is_active"] = false;
        }
        ASSERT_TRUE(socket.AckLast("joinTable", Json::array({answer})));
        ASSERT_TRUE(Shown(vexo::online::names::kJoinWaitScreen));
        EXPECT_EQ(TextOf(vexo::online::names::kTxtRoomCode), "") << "the code shows once";
        EXPECT_EQ(TextOf(vexo::online::names::kTxtRoomAmount), "") << "no bare pot";
        EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinCode), "Room code : 4821");
        // The entry is shown straight away, without waiting for the prize. The prize joins it once
        // prize_pool is answered, as the sum over the paid places, for example 110 + 70 = 180. A
        // refused prize request leaves the entry alone.
        EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinAmount), "Entry 50");
        ASSERT_NE(LastSent("prize_pool"), nullptr);
        EXPECT_EQ(LastSent("prize_pool")->payload, (Json{{"no_of_players", "4"},
                                                         {"no_of_winners", std::to_string(row.winners)},
                                                         {"room_fee", "50"}}));
        ASSERT_TRUE(socket.AckLast("prize_pool", Json::array({row.answer})));
        EXPECT_EQ(TextOf(vexo::online::names::kTxtJoinAmount), row.stake);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("seat " + std::to_string(s));
            EXPECT_EQ(TextOf(vexo::online::names::kJoinProfileName + std::to_string(s)),
                      s < 2 ? "P" + std::to_string(s) : "Waiting\u2026");
            EXPECT_EQ(TextOf("Timertext_" + std::to_string(s)), "") << "no digits before a turn";
        }
        // The game has not been started in this test, so the dialog must give the free-to-leave
        // text whatever the number of winners. ExitDialogAndLeaving covers the texts after the
        // start.
        game->OnKeyReleased(KeyCode::Back);
        ASSERT_TRUE(Shown(vexo::match::names::kExitUI));
        EXPECT_EQ(TextOf(vexo::online::names::kQuitMessage),
                  "The game has not started yet: leaving now costs nothing.");
    }
}

TEST_F(OnlineTable, JoinAnswerPlacesTokensFromTheirTiles) {
    TitleScreen::RandomJoinPlayer = 2;
    Build();
    Run(2.3);
    Json answer = TableAnswer(2, 2);
    // The three kinds of tile in one seat: 5 is on the way, 56 is the finish and -1 means the
    // token is still in base. The view is asked for the squares by screen position, while Game
    // keeps the tiles by server seat.
    answer["table"]["users"][0]["tokens"] = {5, 56, -1, -1};
    ASSERT_TRUE(socket.AckLast("joinTable", Json::array({answer})));
    const auto& view = game->View();
    // Server seat 0 sits at screen position 2 when the local seat is 2.
    EXPECT_EQ(game->View().TokenButton(0, 0)->Parent(), view.SquareNode(vexo::match::SquareNumber(2, 5)));
    EXPECT_EQ(game->View().TokenButton(0, 1)->Parent(), view.SquareNode(vexo::match::SquareNumber(2, 56)));
    // Reaching tile 56 through the join answer must mark the token finished, just as if it had
    // been moved there, and a token at -1 stays inactive with its index unchanged.
    EXPECT_TRUE(game->Game[0].Player[1].IsFinished);
    EXPECT_EQ(game->Game[0].Player[0].Index, 5);
    EXPECT_FALSE(game->Game[0].Player[2].IsActive);
    EXPECT_EQ(game->Game[0].Player[2].Index, -1);
}

// The room must match as text and the position must be a seat of the table, or the push changes
// nothing. A number 4821 is refused here although the start abort accepts it. The picture is
// optional: without one the name and seat are still filled in, but the searching animation keeps
// running.
TEST_F(OnlineTable, PlayerJoinFillsTheSeatOfThisRoomOnly) {
    struct Row {
        const char* name;
        Json payload;
        bool applied;
        bool searching_stops;
    };
    const Row rows[] = {
        {"with a picture",
         {{"room", kRoom}, {"position", 2}, {"name", "Bob"}, {"profile", "http://pic/b"}},
         true,
         true},
        {"without a picture", {{"room", kRoom}, {"position", 2}, {"name", "Bob"}}, true, false},
        {"another room", {{"room", "9999"}, {"position", 2}, {"name", "Bob"}}, false, false},
        {"room as a number", {{"room", 4821}, {"position", 2}, {"name", "Bob"}}, false, false},
        {"seat out of range", {{"room", kRoom}, {"position", 7}, {"name", "Bob"}}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        root.DestroyChildren();
        vexo::match::BuildMatchLayout(root);
        vexo::online::BuildOnlineMatchLayout(root);
        overlays.toasts.clear();
        pictures.clear();
        Json answer = TableAnswer(0, 2);
        // Seat 2 is the second seat of a two-player table. Replacing its whole entry leaves it
        // open, with no name, id or picture, so whatever appears there later came from the push.
        answer["table"]["users"][2] = {{"name", ""}, {"is_active", false}};
        TitleScreen::RandomJoinPlayer = 2;
        Build();
        Run(2.3);
        ASSERT_TRUE(socket.AckLast("joinTable", Json::array({answer})));
        // Seat 2 is in play at a two-player table, so the join answer has already shown its panel.
        // It is hidden by hand to prove that an accepted push shows it and a refused one does not.
        root.Find("Panel_2")->SetActive(false);
        ASSERT_TRUE(Shown("JoinPLayers_2"));
        ASSERT_TRUE(socket.Push("playerJoin", Json::array({row.payload})));
        EXPECT_EQ(Shown("Panel_2"), row.applied);
        EXPECT_EQ(TextOf("Name_2"), row.applied ? "Bob" : "");
        EXPECT_EQ(TextOf("JoinProfileName_2"), row.applied ? "Bob" : "Waiting\u2026")
            << "an open seat says so";
        EXPECT_EQ(game->rootObject.table.users[2].is_active, row.applied);
        EXPECT_EQ(overlays.toasts,
                  row.applied ? std::vector<std::string>{"Bob Join the game"} : std::vector<std::string>{});
        EXPECT_EQ(Shown("JoinPLayers_2"), !row.searching_stops);
        // A picture address is requested twice, once for the seat panel and once for the card on
        // the waiting screen. Without an address nothing is requested.
        EXPECT_EQ(pictures.size(), row.searching_stops ? 2u : 0u);
        if (row.searching_stops) {
            EXPECT_EQ(game->rootObject.table.users[2].profile_pic, "http://pic/b");
        }
    }
}

TEST_F(OnlineTable, PlayerJoinStopsTheSearchingOnTheCardOfThatSeat) {
    TitleScreen::RandomJoinPlayer = 2;
    Build();
    Run(2.3);
    Json answer = TableAnswer(2, 2);
    answer["table"]["users"][0] = {{"name", ""}, {"is_active", false}};
    ASSERT_TRUE(socket.AckLast("joinTable", Json::array({answer})));
    // The local seat 2 is drawn at the bottom, so server seat 0's card is at the top (2).
    ASSERT_TRUE(socket.Push(
        "playerJoin",
        Json::array({{{"room", kRoom}, {"position", 0}, {"name", "Ann"}, {"profile", "http://pic/a"}}})));
    EXPECT_EQ(TextOf("JoinProfileName_2"), "Ann");
    EXPECT_EQ(TextOf("Name_2"), "Ann");
    EXPECT_FALSE(Shown("JoinPLayers_2"));
    // Only the card of the seat that was filled stops searching. Had the server seat been used as
    // the card number, this one would have stopped instead.
    EXPECT_TRUE(Shown("JoinPLayers_0"));
    // The size is asserted first because the entries are then read by index. Both targets carry
    // the screen position 2, not the server seat 0 from the push.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].target, "ProfilePic_2");
    EXPECT_EQ(pictures[1].target, "JoinProfilePic_2");
}

TEST_F(OnlineTable, PlayerLeftClearsTheSeatOfThisRoomOnly) {
    TitleScreen::RandomJoinPlayer = 4;
    Build();
    Run(2.3);
    Json answer = TableAnswer(0, 4);
    // Seats 1 and 3 face each other, so their paths are 26 tiles apart: tile 7 of seat 1 and tile
    // 33 of seat 3 are the same square. Sharing it lets the test see that removing seat 1's token
    // leaves seat 3's in place.
    answer["table"]["users"][1]["tokens"] = {7, -1, -1, -1};
    answer["table"]["users"][3]["tokens"] = {7 + 26, -1, -1, -1}; // the same square as seat 1's token
    ASSERT_TRUE(socket.AckLast("joinTable", Json::array({answer})));
    const int square = vexo::match::SquareNumber(1, 7);
    ASSERT_EQ(vexo::match::SquareNumber(3, 7 + 26), square);
    ASSERT_EQ(game->View().SquareView(square).size(), 2u);

    // The same event for another room comes first and must do nothing; with the order reversed,
    // the seat would already be empty and the check would show nothing.
    ASSERT_TRUE(socket.Push("playerLeft", Json::array({{{"room", "1111"}, {"position", 1}}})));
    EXPECT_TRUE(game->Game[1].ISAvailable);
    EXPECT_TRUE(overlays.toasts.empty());

    ASSERT_TRUE(socket.Push("playerLeft", Json::array({{{"room", kRoom}, {"position", 1}}})));
    EXPECT_FALSE(game->Game[1].ISAvailable);
    EXPECT_EQ(game->View().SquareView(square), (std::vector<vexo::match::TokenRef>{{3, 0}}));
    // Token 0 was on the track and token 2 in base. Both must disappear, so clearing the seat
    // cannot stop at the tokens that have a square.
    EXPECT_FALSE(game->View().TokenButton(1, 0)->ActiveSelf());
    EXPECT_FALSE(game->View().TokenButton(1, 2)->ActiveSelf());
    EXPECT_FALSE(Shown("Panel_1"));
    EXPECT_TRUE(game->rootObject.table.users[1].is_left);
    EXPECT_EQ(TextOf("JoinProfileName_1"), "Waiting\u2026") << "the seat is open again";
    EXPECT_EQ(overlays.toasts, std::vector<std::string>{"P1 Left the game"});
    EXPECT_TRUE(loaded.empty());

    // Position 0 is the local seat, which means this player has been removed. Instead of clearing
    // a seat, the controller shows the loading HUD, queues a warning for the next scene and loads
    // scene 1.
    ASSERT_TRUE(socket.Push("playerLeft", Json::array({{{"room", kRoom}, {"position", 0}}})));
    // The notice stays in the menu until dismissed, not a toast that the scene change cuts short.
    EXPECT_EQ(
        overlays.next_scene_warnings,
        std::vector<std::string>{
            "You loss your all life / Your seat at this table is lost. The entry fee stays in the pot."});
    // The last toast is still the one for seat 1: no toast is added for the local player's own
    // removal.
    EXPECT_EQ(overlays.toasts.back(), "P1 Left the game");
    EXPECT_EQ(overlays.hud_text, "Loading...");
    EXPECT_EQ(loaded, std::vector<int>{1});
}

TEST_F(OnlineTable, StartGameAbortMatchesTheRoomAsAnInteger) {
    struct Row {
        const char* name;
        Json payload;
        bool leaves;
    };
    // The room is read from inside table and compared as a number, so 4821, "4821" and "04821" all
    // match the joined room. Text that is not wholly a number, such as "48x1", matches nothing,
    // and a room outside table is not looked at.
    const Row rows[] = {
        {"room as a number", {{"table", {{"room", 4821}}}}, true},
        {"room as text", {{"table", {{"room", "4821"}}}}, true},
        {"room with leading zero", {{"table", {{"room", "04821"}}}}, true},
        {"another room", {{"table", {{"room", 4822}}}}, false},
        {"room at the top level only", {{"room", "4821"}}, false},
        {"room not a number", {{"table", {{"room", "48x1"}}}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        overlays.toasts.clear();
        loaded.clear();
        Seat(0, 2);
        ASSERT_TRUE(socket.Push("startGameAbort", Json::array({row.payload})));
        EXPECT_EQ(loaded, row.leaves ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_EQ(overlays.toasts,
                  row.leaves ? std::vector<std::string>{"Somthing Went wrong."} : std::vector<std::string>{});
    }
}

TEST_F(OnlineTable, StartGameAbortBeforeAnyJoinAnswerIsIgnored) {
    Build();
    Run(2.3);
    // No table has been joined, so there is no room to abort. Room 0 is the telling case: it would
    // match a room code that is still zero if the numbers alone were compared.
    ASSERT_TRUE(socket.Push("startGameAbort", Json::array({{{"table", {{"room", 0}}}}})));
    EXPECT_TRUE(loaded.empty());
}

TEST_F(OnlineTable, WaitingCountdownRunsItsRingAndLeavesWhenNobodyCame) {
    struct Row {
        const char* name;
        bool random;
        int timer_start;
        float first_fill;
        const char* after_one_second;
        double total;
    };
    // The full ring stands for 240 s at a private table and 120 s at a public one, and a time of 0
    // means the full period. A given time shortens the wait but not the scale of the ring: 30 s of
    // 120 starts it at 0.25, and 125 s of 240 at about 0.52.
    const Row rows[] = {
        {"private, no time given", false, 0, 1.0f, "04:00", 240},
        {"public, no time given", true, 0, 1.0f, "02:00", 120},
        {"public, 30 s given", true, 30, 0.25f, "00:30", 30},
        {"private, 125 s given", false, 125, 125.0f / 240, "02:05", 125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        socket.ClearSent();
        loaded.clear();
        TitleScreen::ISRandomJoin = row.random;
        Build();
        Run(row.random ? 3.3 : 2.3);
        const char* event = row.random ? "joinPublicTabel" : "joinTable";
        ASSERT_TRUE(socket.AckLast(event, Json::array({TableAnswer(0, 2, row.timer_start)})));
        EXPECT_TRUE(Shown(vexo::online::names::kJoinWaitScreen));
        EXPECT_TRUE(Shown("JoinPLayers_0"));
        EXPECT_FLOAT_EQ(root.FindAs<Image>(vexo::online::names::kJoinWaitTime)->FillAmount(), row.first_fill);
        // The text after one second is still the starting value, so the first tick shows the full
        // time and the counting down follows from there.
        Run(1.0);
        EXPECT_EQ(TextOf(vexo::online::names::kTxtWaitJoinTime), row.after_one_second);
        // The countdown runs from the join answer, and this stops half a second before its end.
        // With 30 s given, 1.0 + 28.5 = 29.5 must not have left yet, and the next second, at 30.5,
        // must have sent exactly one leaveTable and loaded scene 1.
        Run(row.total - 1.5);
        EXPECT_EQ(CountSent("leaveTable"), 0);
        EXPECT_TRUE(loaded.empty());
        Run(1.0);
        ASSERT_EQ(CountSent("leaveTable"), 1);
        EXPECT_EQ(LastSent("leaveTable")->payload, (Json{{"token", kToken}, {"room", kRoom}}));
        EXPECT_EQ(overlays.hud_text, "Loading...");
        EXPECT_TRUE(overlays.hud_shown);
        EXPECT_EQ(loaded, std::vector<int>{1});
    }
}

TEST_F(OnlineTable, StartGameStopsTheCountdownAndPlacesTheTable) {
    Seat(2, 2);
    Run(10);
    Json start = TableAnswer(0, 2);
    // In startGame the position is the seat whose turn it is, whereas in the join answer it is the
    // local seat. The value 2 must therefore end up in CurrentTurn.
    start["position"] = 2;
    start["room"] = kRoom;
    start["dice"] = 6;
    start["table"]["users"][0]["tokens"] = {3, -1, -1, -1};
    start["table"]["users"][2]["life"] = 2;
    ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
    EXPECT_FALSE(Shown(vexo::online::names::kJoinWaitScreen));
    EXPECT_FALSE(Shown("JoinPLayers_0"));
    EXPECT_FALSE(game->Waiting());
    EXPECT_TRUE(game->ISGameStarted);
    EXPECT_EQ(game->CurrentTurn, 2);
    EXPECT_EQ(game->DiceValue, 6);
    EXPECT_EQ(game->Game[2].Life, 2);
    EXPECT_EQ(game->Game[0].Player[0].Index, 3);
    EXPECT_EQ(overlays.toasts.back(), "Start the game");
    // The local seat (2) is drawn at the bottom: only its dice is up.
    EXPECT_TRUE(Shown("Dice_0"));
    EXPECT_FALSE(Shown("Dice_2"));
    // This goes past the longest wait of 240 s, so a countdown that startGame had failed to stop
    // would send leaveTable and load scene 1 here.
    Run(300);
    EXPECT_EQ(CountSent("leaveTable"), 0);
    EXPECT_TRUE(loaded.empty());
}

TEST_F(OnlineTable, StartGameForAnotherRoomKeepsWaiting) {
    Seat(0, 2);
    // Both the room inside table and the one at the top level are changed, so the message belongs
    // wholly to another table. It must leave the waiting screen and its countdown alone.
    Json start = TableAnswer(0, 2, 0, "7777");
    start["room"] = "7777";
    ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
    EXPECT_TRUE(game->Waiting());
    EXPECT_FALSE(game->ISGameStarted);
    EXPECT_TRUE(Shown(vexo::online::names::kJoinWaitScreen));
}

TEST_F(OnlineTable, ExitDialogAndLeaving) {
    struct Row {
        int winners;
        const char* message;
    };
    const Row rows[] = {{1, "Your Opponent will win the game if you quit."},
                        {2, "Your winning amount will be created once game finished."},
                        {3, "Your winning amount will be created once game finished."}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.winners);
        game.reset();
        socket.ClearSent();
        loaded.clear();
        TitleScreen::RandomWinners = row.winners;
        root.Find(vexo::match::names::kExitUI)->SetActive(false);
        Build();
        // The join goes out at 2.2, so at 0.3 there is no seat to give up and the Back key must be
        // ignored. The next 2.0 s bring the clock to 2.3, when the request can be answered.
        Run(0.3);
        game->OnKeyReleased(KeyCode::Back);
        EXPECT_FALSE(Shown(vexo::match::names::kExitUI)) << "no dialog before a seat is taken";
        Run(2.0);
        ASSERT_TRUE(socket.AckLast("joinTable", Json::array({TableAnswer(0, 2)})));
        Json start = TableAnswer(0, 2);
        start["position"] = 0;
        start["room"] = kRoom;
        // The game has to be started before the dialog is opened, as the text depends on it: a
        // table still waiting says that leaving costs nothing, and only a running one uses the
        // texts in the rows.
        ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
        game->OnKeyReleased(KeyCode::Back);
        EXPECT_TRUE(Shown(vexo::match::names::kExitUI));
        EXPECT_EQ(TextOf(vexo::online::names::kQuitMessage), row.message);
        // Answering No only closes the dialog. It is then reopened with the on-screen back button,
        // which must lead to the same place as the Back key, and only Yes sends leaveTable.
        root.FindAs<vexo::engine::Button>(vexo::match::names::kExitNo)->Click();
        EXPECT_FALSE(Shown(vexo::match::names::kExitUI));
        EXPECT_EQ(CountSent("leaveTable"), 0);
        root.FindAs<vexo::engine::Button>(vexo::match::names::kBack)->Click();
        root.FindAs<vexo::engine::Button>(vexo::match::names::kExitYes)->Click();
        ASSERT_EQ(CountSent("leaveTable"), 1);
        EXPECT_EQ(LastSent("leaveTable")->payload, (Json{{"token", kToken}, {"room", kRoom}}));
        EXPECT_EQ(overlays.hud_text, "Loading...");
        EXPECT_EQ(loaded, std::vector<int>{1});
    }
}

TEST_F(OnlineTable, EmojiSentShowsAtTheLocalSeat) {
    Seat(2, 2);
    root.FindAs<vexo::engine::Button>(vexo::online::names::kEmojiOpen)->Click();
    EXPECT_TRUE(Shown(vexo::online::names::kEmojiUI));
    root.FindAs<vexo::engine::Button>("EmojiButton_0")->Click();
    const auto* sent = LastSent("send_emoji");
    ASSERT_NE(sent, nullptr);
    // The position sent is the server seat 2, as text, although the emoji is drawn at screen
    // position 0. The receiving side likewise accepts only text fields.
    EXPECT_EQ(sent->payload, (Json{{"room", kRoom}, {"position", "2"}, {"emoji_index", "0"}}));
    EXPECT_FALSE(Shown(vexo::online::names::kEmojiUI));
    // The emoji is shown at once on sending. Nothing is pushed back by the fake server in this
    // test, so the display cannot depend on an echo.
    EXPECT_EQ(game->EmojisShown(), 1);
    // The local seat is drawn at the bottom, at the anchor of screen position 0.
    Node* parent = root.Find(vexo::online::names::kEmojiParent);
    // The newest emoji is the last child of its parent. It is compared by world position, because
    // local positions would differ if the emoji and its anchor had different parents.
    Node* shown = parent->Child(parent->ChildCount() - 1);
    EXPECT_EQ(shown->WorldPosition(), root.Find("EmojiPos_0")->WorldPosition());
}

// The panel offers the whole set, each button with its own art, and a tap sends its index.
TEST_F(OnlineTable, TheEmojiPanelOffersTheWholeSet) {
    Seat(0, 2);
    std::set<std::string> sprites;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Sending an emoji closes the panel, so it is opened again for each button.
        root.FindAs<vexo::engine::Button>(vexo::online::names::kEmojiOpen)->Click();
        auto* button = root.FindAs<vexo::engine::Button>("EmojiButton_" + std::to_string(k));
        ASSERT_NE(button, nullptr);
        sprites.insert(button->Sprite());
        button->Click();
        ASSERT_NE(LastSent("send_emoji"), nullptr);
        EXPECT_EQ(LastSent("send_emoji")->payload["emoji_index"], std::to_string(k));
    }
    // The set drops repeated names, so a size of 8 means that no two buttons share a sprite.
    EXPECT_EQ(sprites.size(), 8u) << "every emoji has art of its own";
    EXPECT_EQ(game->EmojisShown(), 8);
}

TEST_F(OnlineTable, EmojiReceivedOnlyWithTextFieldsForThisRoom) {
    struct Row {
        const char* name;
        Json payload;
        bool shown;
    };
    // Position and index must both be text, unlike playerJoin, whose position is a number. The
    // valid indexes are "0" to "7", so "8" and "9" are refused, and "4" is one past the last seat.
    const Row rows[] = {
        {"text fields", {{"room", kRoom}, {"position", "1"}, {"emoji_index", "0"}}, true},
        {"bare-number position", {{"room", kRoom}, {"position", 1}, {"emoji_index", "0"}}, false},
        {"bare-number index", {{"room", kRoom}, {"position", "1"}, {"emoji_index", 0}}, false},
        {"another room", {{"room", "1"}, {"position", "1"}, {"emoji_index", "0"}}, false},
        {"the last of the set", {{"room", kRoom}, {"position", "1"}, {"emoji_index", "7"}}, true},
        {"another of the set", {{"room", kRoom}, {"position", "3"}, {"emoji_index", "2"}}, true},
        {"unknown emoji", {{"room", kRoom}, {"position", "1"}, {"emoji_index", "9"}}, false},
        {"just past the set", {{"room", kRoom}, {"position", "1"}, {"emoji_index", "8"}}, false},
        {"no such seat", {{"room", kRoom}, {"position", "4"}, {"emoji_index", "0"}}, false},
    };
    Seat(0, 4);
    // The table is seated once and the rows follow each other on it, so the count is cumulative:
    // it rises by one for an accepted row and stays put for a refused one.
    int expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(socket.Push("received_emoji", Json::array({row.payload})));
        expected += row.shown ? 1 : 0;
        EXPECT_EQ(game->EmojisShown(), expected);
    }
}

TEST_F(OnlineTable, ListenerSetFollowsEnableAndDisable) {
    const std::vector<std::string> expected = {
        "connect",      "connect_error", "disconnect",  "playerJoin",     "playerLeft",
        "startGame",    "make_diceroll", "dice_rolled", "make_move",      "move_made",
        "token_killed", "complete_turn", "end_game",    "received_emoji", "life_deduct",
        "tokenList",    "pong",          "knock_knock", "startGameAbort"};
    Build();
    // The names are compared in the order they were registered, so moving a registration fails the
    // test as well as adding or dropping one. The handler count then checks that all of them are
    // still attached.
    EXPECT_EQ(recording.registered, expected);
    EXPECT_EQ(socket.HandlerCount(), expected.size());
    EXPECT_EQ(OnLineGameManager::Instance, game.get());
    game->OnDisable();
    EXPECT_EQ(socket.HandlerCount(), 0u);
    EXPECT_EQ(OnLineGameManager::Instance, nullptr);
    recording.registered.clear();
    game->OnEnable();
    // Enabling twice must register only once; a second set would double the recorded names and
    // make each server event act twice.
    game->OnEnable();
    EXPECT_EQ(recording.registered, expected);
    EXPECT_EQ(OnLineGameManager::Instance, game.get());
    // Destroying the controller without disabling it first must also remove its listeners and
    // clear Instance. Otherwise the socket, which outlives it, would call into an object that is
    // gone.
    game.reset();
    EXPECT_EQ(socket.HandlerCount(), 0u);
    EXPECT_EQ(OnLineGameManager::Instance, nullptr);
}

TEST_F(OnlineTable, ReconnectionRegistersTheSessionAgain) {
    struct Row {
        const char* name;
        Json answer;
        std::vector<int> loaded;
    };
    const Row rows[] = {
        {"still at the table", {{"status", 1}, {"joined", 1}}, {}},
        {"no longer at a table", {{"status", 1}, {"joined", 0}}, {1}},
        {"at a tournament table", {{"status", 1}, {"joined", 2}}, {1}},
        {"refused", {{"status", 0}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        loaded.clear();
        overlays.toasts.clear();
        Seat(0, 2);
        // Any value other than 0 and 1000 will do: it shows that the drop raises the count to 1000
        // and that only an answer with joined equal to 1 brings it back to 0.
        game->pingCount = 7;
        socket.SimulateDisconnect();
        EXPECT_EQ(overlays.toasts,
                  std::vector<std::string>{"Something went wrong please check your internet"});
        EXPECT_TRUE(game->ISSeated) << "a drop leaves the match as it is";
        socket.SimulateConnect("sid-2");
        const auto* join = LastSent("join");
        ASSERT_NE(join, nullptr);
        // Reconnecting sends join with the token alone, not a table join. The answer's joined
        // value decides: 1 stays, 0 or 2 loads scene 1, and a refusal leaves the player on the
        // table.
        EXPECT_EQ(join->payload, (Json{{"token", kToken}}));
        ASSERT_TRUE(socket.AckLast("join", Json::array({row.answer})));
        EXPECT_EQ(loaded, row.loaded);
        // The drop itself set the count of a seated table past any answer.
        EXPECT_EQ(game->pingCount, row.name == std::string("still at the table") ? 0 : 1000);
    }
}

TEST_F(OnlineTable, BackgroundKeySendsTheNoticeAndClearsTheJoin) {
    Seat(0, 2);
    ASSERT_TRUE(game->IsJoinSuccess);
    game->OnKeyReleased(KeyCode::M);
    EXPECT_EQ(CountSent("go_in_background"), 1);
    // The notice carries an empty object, which is not the same JSON value as null.
    EXPECT_EQ(LastSent("go_in_background")->payload, Json::object());
    EXPECT_FALSE(game->IsJoinSuccess);
}

TEST_F(OnlineTable, TokenListIsAppliedByUserIdInAnyOrder) {
    Seat(0, 4);
    // The entries are out of seat order and seat 2 has none, so each must be matched by its user
    // id. Applied by place in the list, u3's tiles would go to seat 0.
    const Json list = {{"tokens",
                        {{{"user_id", "u3"}, {"tokens", {10, -1, -1, 56}}},
                         {{"user_id", "u1"}, {"tokens", {4, 4, -1, -1}}},
                         {{"user_id", "u0"}, {"tokens", {-1, -1, -1, -1}}}}}};
    ASSERT_TRUE(game->SetTokens(list));
    EXPECT_EQ(game->Game[3].Player[0].Index, 10);
    EXPECT_TRUE(game->Game[3].Player[3].IsFinished);
    EXPECT_EQ(game->Game[1].Player[1].Index, 4);
    EXPECT_EQ(game->View().SquareView(vexo::match::SquareNumber(1, 4)).size(), 2u);
    // Seat 2 has no entry: its tokens stay in base.
    EXPECT_EQ(game->Game[2].Player[0].Index, -1);
    // Applied again, the tokens stay listed once on their squares.
    ASSERT_TRUE(game->SetTokens(list));
    EXPECT_EQ(game->View().SquareView(vexo::match::SquareNumber(1, 4)).size(), 2u);
    // A tile in the wrong type changes nothing of its seat; the list is still read.
    EXPECT_TRUE(game->SetTokens(Json{{"tokens", {{{"user_id", "u3"}, {"tokens", {"1", -1, -1, -1}}}}}}));
    EXPECT_EQ(game->Game[3].Player[0].Index, 10);
    // No list at all is refused.
    EXPECT_FALSE(game->SetTokens(Json{{"tokens", "[]"}}));
}

TEST_F(OnlineTable, RejoinedBoardShowsFinishedAndLeftSeats) {
    Seat(0, 4);
    // The user list of an ordinary answer is edited into a table resumed midway: seat 1 has
    // finished first with all its tokens at 56, and seat 3 has left with a token still at tile 12.
    Json users = TableAnswer(0, 4)["table"]["users"];
    users[1]["rank"] = 1;
    users[1]["tokens"] = {56, 56, 56, 56};
    users[3]["is_left"] = true;
    users[3]["is_done"] = true;
    users[3]["tokens"] = {12, -1, -1, -1};
    auto record = vexo::online::OnlinePlayClasses::ReadRecord<vexo::online::OnlinePlayClasses::Table>(
        Json{{"room", kRoom}, {"no_of_players", 4}, {"users", users}});
    ASSERT_TRUE(record);
    // The record is put straight into the controller's state, and InBetWeen() then brings the
    // seats and the board in line with it, so no server message is needed.
    game->rootObject.table = *record;
    game->InBetWeen();
    EXPECT_TRUE(game->Game[1].ISWin);
    EXPECT_TRUE(Shown("Left_1"));
    EXPECT_EQ(root.FindAs<Image>("Left_1")->Sprite(), "match/badge_rank_1");
    EXPECT_TRUE(Shown("Left_3"));
    EXPECT_EQ(root.FindAs<Image>("Left_3")->Sprite(), "match/badge_left");
    EXPECT_FALSE(Shown("Dice_1"));
    // A seat that finished keeps its place with a rank badge, but a seat that was left is no
    // longer available and loses its panel, even though it still had a token on the way.
    EXPECT_FALSE(game->Game[3].ISAvailable);
    EXPECT_FALSE(Shown("Panel_3"));
    EXPECT_TRUE(game->Game[0].ISAvailable);
}

} // namespace
