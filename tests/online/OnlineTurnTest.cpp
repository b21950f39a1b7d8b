// The online table's in-game half, headless on the manual clock with a fake socket playing the
// server: rolls, the move phase and the local choice, the automatic moves, the turn clock, lives
// and scores, other seats' moves and captures, the results, the dice check and the outcome hook.

#include "engine/ParticleEffect.h"
#include "online/OnLineGameManager.h"
#include "online/OnlineTableRig.h"
#include "online/WinLossScreen.h"
#include "shell/GameDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vexo::online::testrig;
using vexo::match::SquareNumber;
using vexo::online::DiceCheck;
using vexo::online::TableOutcome;

// A committed seed and its first values, from the back end's own dice function.
constexpr const char* kSeed = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Goes out as `dice_hash` when a game starts, while the seed itself follows only in "end_game" as
// `dice_seed`. The dice check needs the two to belong together before the values can count.
constexpr const char* kSeedHash = "4773d12e2371bb935b9a0f5439b4a1c3ad3f2414b86980f8418d1cfabdfadfef";
// Indexed from 0 in the order the game rolls, whichever seat rolls: value 5 is 4, value 6 is 1.
// The tests below use their loop counter as this index.
const std::vector<int> kSeedValues = {3, 4, 3, 2, 3, 4, 1, 3, 5, 1, 3, 5};

using Tiles = std::array<int, 4>;

// The fixture plays both sides of the table. Some helpers push events as the server would, others
// tap as the local player and then answer the request that the tap sent. Time moves only through
// Run(), so a check placed before a Run() sees what a message changed at once, and one after it
// sees what the animations and timers did.
class OnlineTurn : public OnlineTable {
protected:
    // Seats the local player at a table of `players` and starts the game with `first` on turn.
    void Start(int local, int players, int first, const std::string& hash = "") {
        // Kept for TokenList(), which has to know which seats are taken.
        m_players = players;
        Seat(local, players);
        Json start = TableAnswer(local, players);
        // TableAnswer() is built for the local seat. In "startGame" `position` names the seat on
        // turn instead, so it is overwritten.
        start["position"] = first;
        start["room"] = kRoom;
        start["dice"] = 0;
        // Without a hash the field is left out altogether. A game that starts this way has made no
        // commitment, and its dice end as Unchecked.
        if (!hash.empty()) {
            start["dice_hash"] = hash;
        }
        // A failed ASSERT_TRUE leaves only this helper and the test carries on after the call, so
        // later failures may merely follow from the first one. The same holds for the other void
        // helpers.
        ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
    }
    Json TokenList() const {
        Json list = Json::array();
        for (int s = 0; s < 4; ++s) {
            // A table of two seats its players opposite each other at 0 and 2; larger tables fill
            // the seats from 0 up. Free seats keep their entry, so that an entry's place in the
            // list is its seat number.
            const bool taken = m_players == 2 ? (s == 0 || s == 2) : s < m_players;
            list.push_back({{"user_id", taken ? "u" + std::to_string(s) : ""}, {"tokens", tiles[s]}});
        }
        return list;
    }
    // Puts seat `seat`'s tokens on these tiles, as a token list from the server does.
    void Place(int seat, Tiles t) {
        // The tiles are remembered as well as applied, because each later MakeDiceRoll() sends the
        // whole list again. A test that lets a token move and then starts another turn has to
        // update `tiles` itself, or the list would name the old square.
        tiles[seat] = t;
        ASSERT_TRUE(game->SetTokens(Json{{"tokens", TokenList()}}));
    }
    // `dices` holds the values rolled so far in the turn and `dice` the value about to come, with
    // 0 for none. The token list goes along, so this call also sets the tokens to what `tiles`
    // says.
    void MakeDiceRoll(int position, Json dices = Json::array(), int dice = 0) {
        ASSERT_TRUE(socket.Push("make_diceroll", Json::array({{{"room", kRoom},
                                                               {"position", position},
                                                               {"dices_rolled", dices},
                                                               {"dice", dice},
                                                               {"tokens", TokenList()}}})));
    }
    // Opens the move phase of a seat. Unlike "make_diceroll" it brings no token list, so the
    // tokens stay where the model has them.
    void MakeMove(int position, Json dices) {
        ASSERT_TRUE(socket.Push(
            "make_move", Json::array({{{"room", kRoom}, {"position", position}, {"dices_rolled", dices}}})));
    }
    // A move the server reports for another seat. The local player's own moves are confirmed by
    // the answer to the request instead, see AckMove().
    void MoveMade(int seat, int token, int value) {
        ASSERT_TRUE(socket.Push(
            "move_made",
            Json::array(
                {{{"room", kRoom}, {"player_index", seat}, {"token_index", token}, {"dice_value", value}}})));
    }
    // The local roll: a tap on the dice and the server's answer.
    void Roll(int value, Json rolled) {
        // DiceThrow() counts seats from 1, while the rest of these calls count from 0. The tap
        // sends a request only if the local seat holds the dice; otherwise there is nothing for
        // AckLast() to answer and the helper fails.
        game->DiceThrow(game->LOCALPLAYERID + 1);
        ASSERT_TRUE(socket.AckLast(
            "dice_rolled", Json::array({{{"status", 1}, {"dice", value}, {"dices_rolled", rolled}}})));
    }
    // Status 1 accepts the move. The model changes on this answer and not on the tap, so a test
    // that leaves it out sees the token still on its old square.
    bool AckMove() {
        return socket.AckLast("move_made", Json::array({{{"status", 1}, {"message", "Moved"}}}));
    }
    // Tells where the token is drawn, while Game[seat].Player[token].Index tells where the model
    // has it. The two differ while a token walks: the index is already the target, and the token
    // reaches that square only at the end.
    bool OnSquare(int seat, int token, int index) const {
        const auto& list = game->View().SquareView(SquareNumber(game->View().ScreenPosition(seat), index));
        for (const auto& ref : list) {
            if (ref.seat == seat && ref.token == token) {
                return true;
            }
        }
        return false;
    }
    // Base is found by exclusion. A token in motion hangs under the top layer, and one on the path
    // under a node whose name starts with "Square_" (rfind with position 0 tests only the start).
    // A token in flight is therefore neither in base nor on a square.
    bool InBase(int seat, int token) {
        vexo::engine::Button* node = game->View().TokenButton(seat, token);
        return node->Parent() != root.Find(vexo::match::names::kTopUI) &&
               node->Parent()->Name().rfind("Square_", 0) != 0;
    }
    // The panel of a seat is found under the name of its screen position.
    std::string PanelName(const std::string& prefix, int seat) const {
        // With the local player at seat 0 both numbers agree, which is why such tests can write
        // "Dice_2" outright. With the local player at seat 2 the panels are turned, and only this
        // lookup finds the right one.
        return prefix + std::to_string(game->View().ScreenPosition(seat));
    }
    // Lists the tokens the player could tap now, in rising order. An empty list means that none is
    // offered, for instance while a move is being sent.
    std::vector<int> Tappable(int seat) const {
        std::vector<int> tokens;
        for (int k = 0; k < 4; ++k) {
            if (game->View().TokenTappable(seat, k)) {
                tokens.push_back(k);
            }
        }
        return tokens;
    }

    // Path index of each token by seat: -1 in base, 0 the square a token enters on leaving base,
    // 56 home. A list with 57 in it is refused.
    std::array<Tiles, 4> tiles{{{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}};

private:
    // The timer-mode test sends token lists without going through Start(), so this default has to
    // match its table of two.
    int m_players = 2;
};

TEST_F(OnlineTurn, MakeDiceRollKeepsTheValuesAlreadyRolledAndGivesTheDice) {
    struct Row {
        const char* name;
        Json dices;
        int dice;
        std::vector<int> kept;
    };
    // When `dice` names a value that is already in the list, that value is still to be rolled and
    // must not count as held: {6, 4} with 4 coming keeps {6}. With 0 nothing is taken out, so both
    // sixes of {6, 6} stay.
    const Row rows[] = {
        {"the coming value is taken out", {6, 4}, 4, {6}},
        {"a value not held is not taken out", {6, 6}, 0, {6, 6}},
        {"a fresh turn", Json::array(), 0, {}},
    };
    // Seat 2 begins, so the first row really has to hand the turn and the dice over to seat 0.
    Start(0, 2, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeDiceRoll(0, row.dices, row.dice);
        EXPECT_EQ(game->DiceArray, row.kept);
        EXPECT_EQ(game->CurrentTurn, 0);
        EXPECT_TRUE(game->View().DiceTappable(0));
        EXPECT_FALSE(game->View().DiceTappable(2));
        EXPECT_FALSE(Shown("Dice_2"));
        EXPECT_TRUE(game->TimerRunning());
        // One history image is shown for each value kept. The last row keeps none, so all three
        // must be hidden again after the row that showed two.
        for (int k = 0; k < 3; ++k) {
            const bool shown = k < static_cast<int>(row.kept.size());
            EXPECT_EQ(Shown("DiceHistory_0_" + std::to_string(k)), shown) << k;
        }
    }
    // The last row hid this image without changing its sprite, so the face set by the row before
    // can still be read.
    EXPECT_EQ(root.FindAs<Image>("DiceHistory_0_0")->Sprite(), "match/dice/red/6");
    // Another seat's turn takes the dice away from the local player.
    MakeDiceRoll(2);
    EXPECT_FALSE(game->View().DiceTappable(0));
    EXPECT_FALSE(Shown("Dice_0"));
    EXPECT_TRUE(Shown("Dice_2"));
}

TEST_F(OnlineTurn, LocalRollStopsTapsAndClockAndShowsTheAcknowledgedFace) {
    Start(0, 2, 0);
    MakeDiceRoll(0, {6});
    ASSERT_TRUE(game->View().DiceTappable(0));
    game->DiceThrow(1);
    EXPECT_FALSE(game->View().DiceTappable(0));
    EXPECT_FALSE(game->TimerRunning());
    ASSERT_EQ(CountSent("dice_rolled"), 1);
    // The client sends its list as text, "[6]", while the lists that come from the server are real
    // arrays. The event name is the same in both directions, but the payloads differ.
    EXPECT_EQ(LastSent("dice_rolled")->payload, (Json{{"room", kRoom}, {"pending_dices", "[6]"}}));
    // A second tap before the answer sends nothing.
    game->DiceThrow(1);
    EXPECT_EQ(CountSent("dice_rolled"), 1);
    ASSERT_TRUE(
        socket.AckLast("dice_rolled", Json::array({{{"status", 1}, {"dice", 2}, {"dices_rolled", {6, 2}}}})));
    // The list is taken over from the answer as it stands, so the earlier 6 is there once,
    // followed by the new 2.
    EXPECT_EQ(game->DiceArray, (std::vector<int>{6, 2}));
    EXPECT_EQ(game->DiceValue, 2);
    // The face is drawn at the end of the roll's animation, which 0.6 s covers, while DiceArray
    // and DiceValue change with the answer itself.
    Run(0.6);
    EXPECT_EQ(root.FindAs<Image>("Dice_0")->Sprite(), "match/dice/red/2");
    EXPECT_EQ(game->RollsSeen(), std::vector<int>{2});
}

TEST_F(OnlineTurn, RefusedOrUnreadableRollAnswerChangesNothing) {
    // A refusal, a face outside 1 to 6 and a list sent as text. None may reach DiceArray, and none
    // may be recorded in RollsSeen() either, since that record is what the dice check at the end
    // of the game goes by.
    const Json answers[] = {
        {{"status", 0}, {"message", "It is not your turn."}},
        {{"status", 1}, {"dice", 7}, {"dices_rolled", {7}}},
        {{"status", 1}, {"dice", 3}, {"dices_rolled", "3"}},
    };
    Start(0, 2, 0);
    for (const Json& answer : answers) {
        SCOPED_TRACE(answer.dump());
        // The tap took the dice away, so each answer needs a new prompt before the next tap can
        // send anything.
        MakeDiceRoll(0, {6});
        game->DiceThrow(1);
        ASSERT_TRUE(socket.AckLast("dice_rolled", Json::array({answer})));
        EXPECT_EQ(game->DiceArray, std::vector<int>{6});
        EXPECT_TRUE(game->RollsSeen().empty());
    }
}

TEST_F(OnlineTurn, AnotherSeatsRollIsAnimatedAndRecorded) {
    Start(0, 2, 2);
    MakeDiceRoll(2);
    ASSERT_TRUE(
        socket.Push("dice_rolled", Json::array({{{"room", kRoom}, {"position", 2}, {"dice_value", 5}}})));
    // Neither this roll, which is for another room, nor the next, whose value is 0, may be drawn,
    // recorded or heard. One 5 and one dice sound are what remains.
    ASSERT_TRUE(
        socket.Push("dice_rolled", Json::array({{{"room", "1"}, {"position", 2}, {"dice_value", 4}}})));
    ASSERT_TRUE(
        socket.Push("dice_rolled", Json::array({{{"room", kRoom}, {"position", 2}, {"dice_value", 0}}})));
    Run(0.6);
    EXPECT_EQ(root.FindAs<Image>(PanelName("Dice_", 2))->Sprite(), "match/dice/yellow/5");
    EXPECT_EQ(game->RollsSeen(), std::vector<int>{5});
    EXPECT_EQ(Played(sound.clipDice), 1);
}

// "startGame" names the first seat on turn; a server may send no "make_diceroll" before that
// seat rolls.
TEST_F(OnlineTurn, StartGameGivesTheFirstSeatItsDice) {
    struct Row {
        const char* name;
        int local;
        int first;
    };
    // The second row seats the local player at 2, where seat number and screen position part. In
    // the third the local seat is not on turn, and its tap must send nothing.
    const Row rows[] = {
        {"the local seat first", 0, 0},
        {"the local seat 2 first", 2, 2},
        {"another seat first", 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        // CountSent() counts what was sent since the last clearing, so requests of the row before
        // would spoil the count below.
        socket.ClearSent();
        Start(row.local, 2, row.first);
        const bool local_first = row.local == row.first;
        EXPECT_EQ(game->View().DiceTappable(row.local), local_first);
        // In a table of two, 2 - seat gives the other player: 0 becomes 2 and 2 becomes 0.
        EXPECT_FALSE(game->View().DiceTappable(2 - row.local));
        EXPECT_TRUE(Shown(PanelName("Dice_", row.first)));
        EXPECT_FALSE(Shown(PanelName("Dice_", 2 - row.first)));
        game->DiceThrow(row.local + 1);
        EXPECT_EQ(CountSent("dice_rolled"), local_first ? 1 : 0);
    }
}

// The seat of another player's roll or move may come as a numeric string.
TEST_F(OnlineTurn, AnotherSeatGivenAsNumericTextRollsAndMoves) {
    struct Row {
        const char* name;
        Json seat;
        bool shown;
    };
    // Text is accepted only if it reads as a number and that number is a seat. "7" passes the
    // first test and fails the second, so it is dropped just as "two" is.
    const Row rows[] = {
        {"a number", 2, true},
        {"numeric text", "2", true},
        {"text that is no number", "two", false},
        {"numeric text of no seat", "7", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        tiles[2] = {10, -1, -1, -1};
        Start(0, 2, 2);
        Place(2, {10, -1, -1, -1});
        MakeDiceRoll(2);
        ASSERT_TRUE(
            socket.Push("dice_rolled", Json::array({{{"room", kRoom}, {"position", row.seat}, {"dice_value", 5}}})));
        ASSERT_TRUE(socket.Push("move_made", Json::array({{{"room", kRoom},
                                                            {"player_index", row.seat},
                                                            {"token_index", 0},
                                                            {"dice_value", 5}}})));
        EXPECT_EQ(game->RollsSeen(), row.shown ? std::vector<int>{5} : std::vector<int>{});
        // The model moves with the message, 10 + 5 = 15, before any time has run.
        EXPECT_EQ(game->Game[2].Player[0].Index, row.shown ? 15 : 10);
        // Long enough for the pause and the walk of five squares, which ends just under a second
        // after the message.
        Run(1.2);
        EXPECT_EQ(OnSquare(2, 0, 15), row.shown);
        if (row.shown) {
            EXPECT_EQ(root.FindAs<Image>(PanelName("Dice_", 2))->Sprite(), "match/dice/yellow/5");
        }
    }
}

// One unreadable entry of the token list costs only that entry: the seat still gets its dice.
TEST_F(OnlineTurn, MakeDiceRollWithABadTokenEntryStillGivesTheDice) {
    struct Row {
        const char* name;
        std::function<void(Json&)> spoil; // spoils the token list (the entry of seat 2)
        bool seat2_placed;
        bool seat2_scored; // the score needs only the tiles
    };
    // Tile count, type and range are needed for both placing and scoring, so a fault in them costs
    // seat 2 both. A user id of the wrong type stops only the placing: that entry leaves the token
    // in base, yet its score is still shown.
    const Row rows[] = {
        {"three tiles", [](Json& list) { list[2]["tokens"] = {5, -1, -1}; }, false, false},
        {"a tile that is text", [](Json& list) { list[2]["tokens"] = {"5", -1, -1, -1}; }, false, false},
        {"a tile past home", [](Json& list) { list[2]["tokens"] = {57, -1, -1, -1}; }, false, false},
        {"a user id that is a number", [](Json& list) { list[2]["user_id"] = 2; }, false, true},
        {"an entry that is no object", [](Json& list) { list[2] = 5; }, false, false},
        {"every entry readable", [](Json&) {}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        log.clear();
        tiles = {{{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}};
        Start(0, 2, 2);
        tiles[0] = {10, -1, -1, -1};
        tiles[2] = {5, -1, -1, -1};
        Json list = TokenList();
        row.spoil(list);
        // Pushed by hand because MakeDiceRoll() would send the unspoiled list from TokenList().
        ASSERT_TRUE(socket.Push("make_diceroll", Json::array({{{"room", kRoom},
                                                               {"position", 0},
                                                               {"dices_rolled", {6}},
                                                               {"dice", 0},
                                                               {"tokens", list}}})));
        EXPECT_EQ(game->CurrentTurn, 0);
        EXPECT_EQ(game->DiceArray, std::vector<int>{6});
        EXPECT_TRUE(game->View().DiceTappable(0));
        EXPECT_TRUE(game->TimerRunning());
        EXPECT_EQ(game->Game[0].Player[0].Index, 10) << "the readable entries are placed";
        EXPECT_EQ(game->Game[2].Player[0].Index, row.seat2_placed ? 5 : -1);
        const bool logged = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("SetTokens: unreadable entry") != std::string::npos;
        });
        EXPECT_EQ(logged, !row.seat2_placed);
        // The timer-mode scores of the same list: the readable entries are scored.
        TitleScreen::IsTimerMode = true;
        // The texts are emptied first, so that an empty text afterwards means the seat was not
        // scored and not that an old score was left standing.
        root.FindAs<Text>("playerScore_0")->SetText("");
        root.FindAs<Text>("playerScore_2")->SetText("");
        (void)game->CalculateScore(list);
        TitleScreen::IsTimerMode = false;
        // A token in base counts -1 and one on the path its index: 10 - 3 = 7 for seat 0, and 5 -
        // 3 = 2 for seat 2.
        EXPECT_EQ(TextOf("playerScore_0"), "7");
        EXPECT_EQ(TextOf("playerScore_2"), row.seat2_scored ? "2" : "");
    }
}

TEST_F(OnlineTurn, MovePhaseOffersTheLocalTokensOrMovesAlone) {
    struct Row {
        const char* name;
        Tiles tiles;
        Json dices;
        int auto_token; // -1: no automatic move
        int auto_value;
        double offered_after; // when the tokens are offered or the automatic move is sent
        std::vector<int> tappable;
    };
    // In the first row 53 + 6 is past 56 and two tokens are home, so only the one in base can use
    // the six. Base is left with a six or a one. With {6, 3} only the six serves, and as four
    // tokens in base are all alike, token 0 goes; with {6, 1} there is a choice of value, so the
    // player is asked.
    const Row rows[] = {
        {"one value, one token in base leaves alone", {53, -1, 56, 56}, {6}, 1, 6, 0.55, {}},
        {"one value, one token on the path waits", {10, -1, -1, -1}, {3}, -1, 0, 0.55, {0}},
        {"several values, one token waits", {10, -1, -1, -1}, {3, 2}, -1, 0, 0.05, {0}},
        {"all four in base with a six: token 0 leaves", {-1, -1, -1, -1}, {6}, 0, 6, 0.05, {}},
        {"all four in base with a six and more", {-1, -1, -1, -1}, {6, 3}, 0, 6, 0.05, {}},
        {"all four in base with a six and a one: the player picks",
         {-1, -1, -1, -1},
         {6, 1},
         -1,
         0,
         0.05,
         {0, 1, 2, 3}},
        {"nothing can move", {-1, -1, -1, -1}, {3}, -1, 0, 0.05, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        socket.ClearSent();
        Start(0, 2, 0);
        Place(0, row.tiles);
        MakeDiceRoll(0);
        MakeMove(0, row.dices);
        // The moment is checked from both sides, 0.03 s before and 0.03 s after. For 0.55 that
        // means nothing at 0.52 s and the offer or the request at 0.58 s. The short wait applies
        // to the rows with several values, with all tokens in base or with no possible move.
        Run(row.offered_after - 0.03);
        EXPECT_EQ(CountSent("move_made"), 0) << "nothing is sent early";
        EXPECT_TRUE(Tappable(0).empty()) << "nothing is offered early";
        Run(0.06);
        EXPECT_EQ(Tappable(0), row.tappable);
        if (row.auto_token < 0) {
            EXPECT_EQ(CountSent("move_made"), 0);
            continue;
        }
        ASSERT_EQ(CountSent("move_made"), 1);
        const Json& sent = LastSent("move_made")->payload;
        // The numbers of a move go out as text, so the comparison is with strings.
        EXPECT_EQ(sent["token_index"], std::to_string(row.auto_token));
        EXPECT_EQ(sent["dice_value"], std::to_string(row.auto_value));
        EXPECT_EQ(sent["player_index"], "0");
        // The request alone must leave the model as it was, because the server may still refuse
        // the move.
        EXPECT_EQ(game->Game[0].Player[row.auto_token].Index, -1) << "nothing moves before the answer";
        ASSERT_TRUE(AckMove());
        EXPECT_EQ(game->Game[0].Player[row.auto_token].Index, 0);
        Run(0.35);
        EXPECT_TRUE(OnSquare(0, row.auto_token, 0));
    }
}

TEST_F(OnlineTurn, TappedBaseTokenAsksForTheValueOnlyWhenSixAndOneAreBothThere) {
    struct Row {
        const char* name;
        Json dices;
        bool popup;
        int sent_value;
    };
    // Both a six and a one take a token out of base, so with {6, 1} the player has to say which to
    // spend. A three cannot do that, so with {6, 3} the six is sent without asking.
    const Row rows[] = {
        {"six and one: the popup asks", {6, 1}, true, 0},
        {"six and three: it leaves with the six", {6, 3}, false, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        socket.ClearSent();
        Start(0, 2, 0);
        // Token 0 is on the path, so not all four are in base and no token leaves by itself. The
        // tap below can then choose token 1.
        Place(0, {10, -1, -1, -1});
        MakeDiceRoll(0);
        MakeMove(0, row.dices);
        Run(0.1);
        ASSERT_TRUE(game->View().TokenTappable(0, 1));
        // Takes the token's index from 0, unlike DiceThrow(), which counts from 1.
        game->Action_MovePlayer(1);
        EXPECT_EQ(game->View().PopupOpen(), row.popup);
        if (row.popup) {
            EXPECT_EQ(CountSent("move_made"), 0);
            continue;
        }
        ASSERT_EQ(CountSent("move_made"), 1);
        EXPECT_EQ(LastSent("move_made")->payload, (Json{{"room", kRoom},
                                                        {"player_index", "0"},
                                                        {"token_index", "1"},
                                                        {"dice_value", "6"},
                                                        {"pending_dices", row.dices.dump()}}));
    }
}

TEST_F(OnlineTurn, ValueButtonSendsOnceAndTheLeftoverIsOfferedAgain) {
    Start(0, 2, 0);
    Place(0, {10, -1, -1, -1});
    MakeDiceRoll(0);
    MakeMove(0, {6, 3});
    Run(0.1);
    // Token 0 on square 10 can use either value, so tapping it opens the popup and sends nothing
    // yet.
    game->Action_MovePlayer(0);
    ASSERT_TRUE(game->View().PopupOpen());
    game->Action_DButton_Move(3);
    EXPECT_FALSE(game->View().PopupOpen());
    ASSERT_EQ(CountSent("move_made"), 1);
    EXPECT_EQ(LastSent("move_made")->payload["dice_value"], "3");
    EXPECT_TRUE(Tappable(0).empty()) << "no tap moves while the move is being sent";
    // The 3's history image is already hidden: a second tap does nothing.
    game->Action_DButton_Move(3);
    EXPECT_EQ(CountSent("move_made"), 1);
    ASSERT_TRUE(AckMove());
    EXPECT_EQ(game->DiceArray, std::vector<int>{6});
    // 10 + 3 = 13, set by the answer, while the six stays in DiceArray for a second move.
    EXPECT_EQ(game->Game[0].Player[0].Index, 13);
    // A value already used does nothing either.
    game->Action_DButton_Move(3);
    EXPECT_EQ(CountSent("move_made"), 1);
    // The leftover is not offered straight after the answer: at 1.4 s there is still no token to
    // tap, at 1.6 s there is. By then the walk to 13 is over.
    Run(1.4);
    EXPECT_TRUE(Tappable(0).empty());
    Run(0.2);
    EXPECT_EQ(Tappable(0), (std::vector<int>{0, 1, 2, 3})) << "the six can still move every token";
    EXPECT_TRUE(OnSquare(0, 0, 13));
}

TEST_F(OnlineTurn, SkipCheckClearsTheLeftoverThatNoTokenCanUse) {
    Start(0, 2, 0);
    // Chosen so that the second value becomes useless: 50 + 4 = 54, and 54 + 3 = 57 is past home
    // at 56. The other three tokens are in base, which a three cannot open.
    Place(0, {50, -1, -1, -1});
    MakeDiceRoll(0);
    MakeMove(0, {4, 3});
    Run(0.1);
    game->Action_MovePlayer(0);
    game->Action_DButton_Move(4);
    ASSERT_TRUE(AckMove());
    Run(1.4);
    EXPECT_EQ(game->DiceArray, std::vector<int>{3});
    // The unused 3 keeps the image of its place in {4, 3}, index 1, although it is now the only
    // value in DiceArray. Clearing the leftover has to hide that image and not the first one.
    EXPECT_TRUE(Shown("DiceHistory_0_1"));
    Run(0.2);
    EXPECT_TRUE(game->DiceArray.empty());
    EXPECT_FALSE(Shown("DiceHistory_0_1"));
    EXPECT_TRUE(Tappable(0).empty());
}

TEST_F(OnlineTurn, RefusedMoveIsNotDrawn) {
    Start(0, 2, 0);
    Place(0, {10, -1, -1, -1});
    MakeDiceRoll(0);
    MakeMove(0, {3});
    // A single value with a single token that can use it is offered only after 0.55 s, so a tap
    // before that would do nothing.
    Run(0.6);
    game->Action_MovePlayer(0);
    ASSERT_TRUE(
        socket.AckLast("move_made", Json::array({{{"status", 0}, {"message", "It is not time to move."}}})));
    // Longer than a three-square walk would take, so a token that moved in spite of the refusal
    // would show.
    Run(1.0);
    EXPECT_EQ(game->Game[0].Player[0].Index, 10);
    EXPECT_TRUE(OnSquare(0, 0, 10));
}

TEST_F(OnlineTurn, ClockRunsThirtySecondsThenBlinksTenTimes) {
    struct Row {
        const char* name;
        int turn;
        int voices;
        int skips;
    };
    // Both rows show the same digits and blinks. The voice, the ticking sound and "skip_turn"
    // belong to the local turn alone: this client does not give up a turn for another seat.
    const Row rows[] = {{"the local turn", 0, 1, 1}, {"another seat's turn", 2, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        socket.ClearSent();
        // Played() counts from the last clearing, and the row before has played the same clips.
        output.plays.clear();
        Start(0, 2, row.turn);
        MakeDiceRoll(row.turn);
        const std::string digits = PanelName("Timertext_", row.turn);
        EXPECT_EQ(TextOf(digits), "30");
        Run(1.01);
        EXPECT_EQ(TextOf(digits), "29");
        Run(19.0);
        EXPECT_EQ(TextOf(digits), "10");
        EXPECT_EQ(Played(sound.clipBeQuick), 0);
        // Now 21.01 s into the turn. The hurry voice comes between 20.01 s, where the digits read
        // 10 and it has not played yet, and this moment; the ticking clip is looked at 4 s later.
        Run(1.0);
        EXPECT_EQ(Played(sound.clipBeQuick), row.voices);
        Run(4.0);
        EXPECT_EQ(Played(sound.clipclock), row.voices);
        // Brings the total to 1.01 + 19 + 1 + 4 + 4.97 = 29.98 s, just short of the time-out, and
        // the next step takes it to 30.02 s.
        Run(4.97);
        EXPECT_EQ(TextOf(digits), "01");
        EXPECT_EQ(CountSent("skip_turn"), 0);
        // "01" shows for the last second, and the time is out at 30 s.
        Run(0.04);
        EXPECT_EQ(CountSent("skip_turn"), row.skips);
        // Each blink lasts a second, "00" for the first half and blank for the second. Reading at
        // 0.25 s and 0.75 s hits the middle of each half, so small frame errors do not matter.
        int blinks = 0;
        for (int k = 0; k < 10; ++k) {
            Run(0.25);
            blinks += TextOf(digits) == "00" ? 1 : 0;
            Run(0.5);
            EXPECT_EQ(TextOf(digits), "");
            Run(0.25);
        }
        EXPECT_EQ(blinks, 10);
        EXPECT_EQ(root.FindAs<Text>(digits)->GetColor(), game->TimerExpiredColor);
        EXPECT_FALSE(game->TimerRunning());
    }
}

// Every seat's clock counts on its own panel from the moment its step begins, so that a quick
// step (a bot's roll or move takes a second or two) reads as a clock that runs; and a seat that
// must roll shows the waiting face, not the value of its last roll.
TEST_F(OnlineTurn, EverySeatsClockCountsFromTheStartAndARollDueShowsTheWaitingFace) {
    struct Row {
        const char* name;
        int local;
        int seat;
    };
    // The last row turns the board, so seat 0 is drawn on another panel. A clock or dice addressed
    // by seat number would show up there.
    const Row rows[] = {
        {"the local seat", 0, 0}, {"another seat", 0, 2}, {"another seat, seated at 2", 2, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        socket.ClearSent();
        Start(row.local, 2, row.seat);
        const std::string digits = PanelName("Timertext_", row.seat);
        const std::string dice = PanelName("Dice_", row.seat);
        MakeDiceRoll(row.seat);
        EXPECT_EQ(TextOf(digits), "30") << "the clock shows at once";
        Run(1.0);
        EXPECT_EQ(TextOf(digits), "29");
        // The roll: the face of the value it gave.
        if (row.seat == row.local) {
            Roll(5, {5});
        } else {
            ASSERT_TRUE(socket.Push(
                "dice_rolled", Json::array({{{"room", kRoom}, {"position", row.seat}, {"dice_value", 5}}})));
        }
        Run(0.6);
        // First makes sure that the roll did replace the waiting face; otherwise finding that face
        // again at the end would prove nothing.
        ASSERT_NE(root.FindAs<Image>(dice)->Sprite(), game->View().UIPlayer[row.seat].DefaultDiceSprite);
        MakeMove(row.seat, {5});
        EXPECT_EQ(TextOf(digits), "30") << "the move has its own 30 s, shown at once";
        Run(1.0);
        EXPECT_EQ(TextOf(digits), "29");
        // The other seat's turn passes, then this seat must roll again.
        const int other = (row.seat + 2) % 4;
        MakeDiceRoll(other);
        EXPECT_EQ(TextOf(PanelName("Timertext_", other)), "30");
        EXPECT_EQ(TextOf(digits), "") << "a seat off turn shows no digits";
        Run(1.0);
        // The seat's panel still carries the 5 of its last roll. The new prompt has to replace
        // that face and restart the digits at 30, not go on from where they stopped.
        MakeDiceRoll(row.seat);
        EXPECT_EQ(root.FindAs<Image>(dice)->Sprite(), game->View().UIPlayer[row.seat].DefaultDiceSprite)
            << "a roll due shows the waiting face";
        EXPECT_EQ(TextOf(digits), "30");
    }
}

TEST_F(OnlineTurn, LocalTimeOutSendsSkipAndTheLastLifeGoesToTheMenu) {
    struct Row {
        const char* name;
        int status;
        std::vector<int> loaded;
        std::size_t outcomes;
    };
    // The answer to "skip_turn" tells whether the seat still has lives: status 1 changes nothing
    // further, status 2 ends the game for this player, with one Removed outcome and the menu.
    const Row rows[] = {{"a life left", 1, {}, 0}, {"the last life", 2, {1}, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        loaded.clear();
        outcomes.clear();
        Start(0, 2, 0);
        Place(0, {10, -1, -1, -1});
        MakeDiceRoll(0);
        MakeMove(0, {3});
        // Just over the 30 s that the move phase has. The turn was in its move step, so values,
        // offered tokens and dice must all be gone afterwards.
        Run(30.05);
        ASSERT_EQ(CountSent("skip_turn"), 1);
        EXPECT_EQ(LastSent("skip_turn")->payload, (Json{{"room", kRoom}}));
        // The turn is cleared by the time-out itself, before the server has answered.
        EXPECT_TRUE(game->DiceArray.empty());
        EXPECT_TRUE(Tappable(0).empty());
        EXPECT_FALSE(Shown("Dice_0"));
        ASSERT_TRUE(socket.AckLast("skip_turn", Json::array({{{"status", row.status}}})));
        EXPECT_EQ(loaded, row.loaded);
        ASSERT_EQ(outcomes.size(), row.outcomes);
        if (!outcomes.empty()) {
            EXPECT_EQ(outcomes[0].kind, TableOutcome::Kind::Removed);
            EXPECT_EQ(overlays.hud_text, "Your left the game due to lose your all life");
            // The warning is handed to the next scene, because the menu replaces the table's scene
            // in which it was raised.
            ASSERT_FALSE(overlays.next_scene_warnings.empty());
            EXPECT_EQ(overlays.next_scene_warnings.back(),
                      "Your left the game due to lose your all life / Your "
                      "seat at this table is lost. The entry fee stays in the pot.");
        }
        socket.ClearSent();
    }
}

TEST_F(OnlineTurn, SkipButtonAsksTheServerAndTheHeartsFollowItsAnswer) {
    Start(0, 2, 2);
    MakeDiceRoll(2);
    game->Action_Skip();
    EXPECT_EQ(CountSent("skip_turn"), 0) << "another seat's turn is not the local player's to give up";
    MakeDiceRoll(0);
    game->Action_Skip();
    ASSERT_EQ(CountSent("skip_turn"), 1);
    // The dice goes at once so that the player cannot roll after giving up the turn, while the
    // lives wait.
    EXPECT_FALSE(game->View().DiceTappable(0));
    EXPECT_EQ(game->Game[0].Life, 3) << "the screen waits for the server";
    ASSERT_TRUE(socket.AckLast("skip_turn", Json::array({{{"status", 1}}})));
    // The answer to the request does not take a life either. Only "life_deduct" does, so a life is
    // not taken off twice when both arrive.
    EXPECT_EQ(game->Game[0].Life, 3);
    ASSERT_TRUE(socket.Push("life_deduct", Json::array({{{"room", kRoom}, {"position", 0}}})));
    EXPECT_EQ(game->Game[0].Life, 2);
    // Hearts count from 0, so going from three lives to two turns off the one with index 2.
    EXPECT_EQ(root.FindAs<Image>("Heart_0_2")->Sprite(), "match/heart_off");
}

TEST_F(OnlineTurn, LifeDeductAndCompleteTurnMarkTheirSeat) {
    // A table of four, so that seats 1 and 3 exist.
    Start(0, 4, 1);
    MakeDiceRoll(1);
    MakeMove(1, {5});
    // Losing a life also ends what the seat was doing: the 5 it had still to move is dropped and
    // its history image hidden.
    ASSERT_TRUE(socket.Push("life_deduct", Json::array({{{"room", kRoom}, {"position", 1}}})));
    EXPECT_EQ(game->Game[1].Life, 2);
    EXPECT_EQ(root.FindAs<Image>(PanelName("Heart_", 1) + "_2")->Sprite(), "match/heart_off");
    EXPECT_TRUE(game->DiceArray.empty());
    EXPECT_FALSE(Shown(PanelName("DiceHistory_", 1) + "_0"));
    // Seat 3 finishes without being on turn. The place for the "left" badge serves the rank badge
    // too, and the sprite tells them apart.
    ASSERT_TRUE(
        socket.Push("complete_turn", Json::array({{{"room", kRoom}, {"player_position", 3}, {"rank", 2}}})));
    EXPECT_TRUE(game->Game[3].ISWin);
    EXPECT_TRUE(Shown(PanelName("Left_", 3)));
    EXPECT_EQ(root.FindAs<Image>(PanelName("Left_", 3))->Sprite(), "match/badge_rank_2");
    EXPECT_FALSE(Shown(PanelName("Dice_", 3)));
}

TEST_F(OnlineTurn, MalformedOrForeignTurnMessagesChangeNothing) {
    struct Row {
        const char* name;
        const char* event;
        Json payload;
    };
    const Json list = Json::array({{{"user_id", "u0"}, {"tokens", {5, -1, -1, -1}}}});
    // The payloads aim at what is checked below: the rolls and moves name seat 2, which is not on
    // turn, and the kills, lives and finishes name seat 0. A seat given as text is refused for
    // kills and lives, although rolls and moves of other seats accept numeric text.
    const Row rows[] = {
        {"roll for another room",
         "make_diceroll",
         {{"room", "1"}, {"position", 2}, {"dices_rolled", {6}}, {"dice", 0}, {"tokens", list}}},
        {"roll for no seat",
         "make_diceroll",
         {{"room", kRoom}, {"position", 4}, {"dices_rolled", {6}}, {"dice", 0}, {"tokens", list}}},
        {"roll with a face of 7",
         "make_diceroll",
         {{"room", kRoom}, {"position", 2}, {"dices_rolled", {7}}, {"dice", 0}, {"tokens", list}}},
        {"roll without tokens",
         "make_diceroll",
         {{"room", kRoom}, {"position", 2}, {"dices_rolled", {6}}, {"dice", 0}}},
        {"move for another room", "make_move", {{"room", "1"}, {"position", 2}, {"dices_rolled", {6}}}},
        {"move with a text list", "make_move", {{"room", kRoom}, {"position", 2}, {"dices_rolled", "[6]"}}},
        {"move made by no seat",
         "move_made",
         {{"room", kRoom}, {"player_index", 5}, {"token_index", 0}, {"dice_value", 6}}},
        {"move made by no token",
         "move_made",
         {{"room", kRoom}, {"player_index", 2}, {"token_index", 4}, {"dice_value", 6}}},
        {"move made with a zero",
         "move_made",
         {{"room", kRoom}, {"player_index", 2}, {"token_index", 0}, {"dice_value", 0}}},
        {"kill for another room",
         "token_killed",
         {{"room", "1"}, {"dead_tokens", {{{"user", 0}, {"token", 0}}}}}},
        {"kill of no token",
         "token_killed",
         {{"room", kRoom}, {"dead_tokens", {{{"user", 0}, {"token", 9}}}}}},
        {"kill with a text seat",
         "token_killed",
         {{"room", kRoom}, {"dead_tokens", {{{"user", "0"}, {"token", 0}}}}}},
        {"life with a text seat", "life_deduct", {{"room", kRoom}, {"position", "0"}}},
        {"life for another room", "life_deduct", {{"room", "1"}, {"position", 0}}},
        {"finish without a rank", "complete_turn", {{"room", kRoom}, {"player_position", 0}, {"rank", 0}}},
        {"finish with a text rank",
         "complete_turn",
         {{"room", kRoom}, {"player_position", 0}, {"rank", "1"}}},
        {"end of another room", "end_game", {{"room", "1"}, {"game_data", Json::array()}}},
        {"end with a bad ranking", "end_game", {{"room", kRoom}, {"game_data", {{{"rank", "1"}}}}}},
    };
    Start(0, 2, 0);
    Place(0, {5, -1, -1, -1});
    Place(2, {7, -1, -1, -1});
    MakeDiceRoll(0, {6});
    // The rows share one game without a reset, so a message that did change something makes the
    // rows after it fail as well. Start with the first failing row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(socket.Push(row.event, Json::array({row.payload})));
        // Gives a walk, a capture or the results screen time to begin, since a wrongly accepted
        // message might show only later.
        Run(0.5);
        EXPECT_EQ(game->CurrentTurn, 0);
        EXPECT_EQ(game->DiceArray, std::vector<int>{6});
        EXPECT_TRUE(game->View().DiceTappable(0));
        EXPECT_EQ(game->Game[0].Player[0].Index, 5);
        EXPECT_TRUE(OnSquare(0, 0, 5));
        EXPECT_EQ(game->Game[2].Player[0].Index, 7);
        EXPECT_EQ(game->Game[0].Life, 3);
        EXPECT_FALSE(game->Game[0].ISWin);
        EXPECT_TRUE(outcomes.empty());
    }
}

TEST_F(OnlineTurn, RemoteTokenLeavesBaseInAFifthOfASecond) {
    Start(0, 2, 2);
    MakeDiceRoll(2);
    // The six opens the base and is not walked: the token goes from -1 to 0, not to 5.
    MoveMade(2, 0, 6);
    EXPECT_EQ(game->Game[2].Player[0].Index, 0);
    // Token positions are held twice, in Game[].Player[].Index and in the table last received from
    // the server. A move has to update both together.
    EXPECT_EQ((*game->rootObject.table.users[2].tokens)[0], 0);
    Run(0.15);
    EXPECT_FALSE(OnSquare(2, 0, 0));
    Run(0.1);
    EXPECT_TRUE(OnSquare(2, 0, 0));
}

TEST_F(OnlineTurn, RemoteMoveOfFiveSquaresHopsSixTimesAfterAPause) {
    Start(0, 2, 2);
    Place(2, {10, -1, -1, -1});
    MakeDiceRoll(2);
    output.plays.clear();
    MoveMade(2, 0, 5);
    EXPECT_EQ(game->Game[2].Player[0].Index, 15) << "the board model follows at once";
    // The token rests on 10 until about 0.3 s: still there at 0.28 s, gone at 0.33 s. At 0.93 s
    // six move sounds have played and it is not yet on 15, and at 0.98 s it stands there.
    Run(0.28);
    EXPECT_TRUE(OnSquare(2, 0, 10));
    EXPECT_EQ(Played(sound.clipMove), 0);
    Run(0.05);
    EXPECT_FALSE(OnSquare(2, 0, 10));
    EXPECT_TRUE(game->MoveInProgress);
    Run(0.6);
    EXPECT_EQ(Played(sound.clipMove), 6);
    EXPECT_FALSE(OnSquare(2, 0, 15));
    Run(0.05);
    EXPECT_TRUE(OnSquare(2, 0, 15));
    EXPECT_FALSE(game->MoveInProgress);
    EXPECT_EQ((*game->rootObject.table.users[2].tokens)[0], 15);
}

TEST_F(OnlineTurn, OverlappingWalksKeepTheMoveFlagUntilTheLastEnds) {
    Start(0, 4, 1);
    Place(1, {10, -1, -1, -1});
    Place(2, {20, -1, -1, -1});
    // Seat 1 walks two squares from time 0 and seat 2 five squares from 0.2 s, so the walks
    // overlap and the shorter one ends first.
    MoveMade(1, 0, 2);
    Run(0.2);
    MoveMade(2, 0, 5);
    Run(0.6);
    // 0.8 s after the first move seat 1 has arrived. Simply clearing the flag at the end of a walk
    // would clear it here, with seat 2 not arriving until shortly before 1.25 s.
    EXPECT_TRUE(OnSquare(1, 0, 12));
    EXPECT_TRUE(game->MoveInProgress) << "seat 2 is still walking";
    Run(0.45);
    EXPECT_TRUE(OnSquare(2, 0, 25));
    EXPECT_FALSE(game->MoveInProgress);
}

TEST_F(OnlineTurn, TokenListDuringAWalkDoesNotMoveTheTokenTwice) {
    Start(0, 2, 2);
    Place(2, {10, -1, -1, -1});
    MakeDiceRoll(2);
    MoveMade(2, 0, 5);
    // The server's next turn comes right behind the move, with the token already on 15.
    tiles[2] = {15, -1, -1, -1};
    // The list names square 15, which the model already has, while the token is still drawn on 10.
    // Placing it from the list now would put it on 15 before its walk has begun.
    MakeDiceRoll(0);
    Run(0.2);
    EXPECT_TRUE(OnSquare(2, 0, 10)) << "the token waits for its walk where it stood";
    Run(1.0);
    EXPECT_EQ(game->Game[2].Player[0].Index, 15);
    EXPECT_TRUE(OnSquare(2, 0, 15));
    // Exactly one entry on the square: the list and the end of the walk must not both put the
    // token there.
    EXPECT_EQ(game->View().SquareView(SquareNumber(game->View().ScreenPosition(2), 15)).size(), 1u);
}

TEST_F(OnlineTurn, RemoteTokenReachingHomePlaysTheHomeEffect) {
    Start(0, 2, 2);
    // 51 + 5 = 56 is exactly home, so this one move finishes the token.
    Place(2, {51, -1, -1, -1});
    MakeDiceRoll(2);
    output.plays.clear();
    MoveMade(2, 0, 5);
    Run(1.0);
    EXPECT_TRUE(game->Game[2].Player[0].IsFinished);
    auto* particle = root.FindAs<vexo::engine::ParticleEffect>(PanelName("HomeParticle_", 2));
    ASSERT_NE(particle, nullptr);
    EXPECT_TRUE(particle->IsAlive());
    EXPECT_EQ(game->SpecialMove, 1);
    Run(0.2);
    EXPECT_EQ(Played(sound.clipHome), 1);
}

TEST_F(OnlineTurn, CapturedTokensGoHomeOneAfterTheOther) {
    Start(0, 2, 2);
    Place(0, {5, 8, -1, -1});
    MakeDiceRoll(2);
    ASSERT_TRUE(socket.Push(
        "token_killed",
        Json::array({{{"room", kRoom},
                      {"dead_tokens", {{{"user", 0}, {"token", 0}}, {{"user", 0}, {"token", 1}}}}}})));
    // The model sends both tokens to base with the message, whereas the view takes them one at a
    // time below.
    EXPECT_EQ(game->Game[0].Player[0].Index, -1);
    EXPECT_EQ(game->Game[0].Player[1].Index, -1);
    EXPECT_EQ((*game->rootObject.table.users[0].tokens)[1], -1);
    // The next turn comes right behind, with both tokens already in base.
    tiles[0] = {-1, -1, -1, -1};
    // This list has both tokens in base. It must not pull the second one off its square while that
    // one still waits for its turn to walk.
    MakeDiceRoll(0);
    Run(0.1);
    EXPECT_FALSE(OnSquare(0, 0, 5));
    EXPECT_TRUE(OnSquare(0, 1, 8)) << "the second waits for the first";
    // At 0.35 s the first has landed and the second is in flight, so it is neither on its square
    // nor in base. At 0.75 s both are in base.
    Run(0.25);
    EXPECT_TRUE(InBase(0, 0));
    EXPECT_FALSE(OnSquare(0, 1, 8));
    EXPECT_FALSE(InBase(0, 1));
    Run(0.4);
    EXPECT_TRUE(InBase(0, 1));
}

TEST_F(OnlineTurn, CapturedTokenMissingFromItsSquareGoesToBaseAtOnce) {
    Start(0, 2, 2);
    Place(0, {5, -1, -1, -1});
    // Takes the token out of the view only, which leaves the walk home without a square to start
    // from. The token must then be put in base directly, so the check follows with no Run()
    // between.
    game->View().TakeOffSquare(0, 0);
    ASSERT_TRUE(socket.Push(
        "token_killed", Json::array({{{"room", kRoom}, {"dead_tokens", {{{"user", 0}, {"token", 0}}}}}})));
    EXPECT_TRUE(InBase(0, 0));
}

TEST(OnlineScores, TilesAndCountdownTexts) {
    struct Score {
        Tiles tiles;
        int score;
    };
    // A token on the path scores its index, one in base -1, and one at home 56 twice: 112 + 10 - 1
    // - 1 = 120, and 4 * 112 = 448.
    for (const Score& row :
         {Score{{56, 10, -1, -1}, 120}, Score{{-1, -1, -1, -1}, -4}, Score{{56, 56, 56, 56}, 448}}) {
        EXPECT_EQ(vexo::online::TileScore(row.tiles), row.score);
    }
    struct Countdown {
        std::int64_t remaining_ms;
        const char* text;
    };
    // Fractions of a second are dropped and not rounded: 247.9 s is 4 * 60 + 7. Running numbers
    // have no leading zero, but at zero and below the text is the fixed "00m:00s".
    for (const Countdown& row : {Countdown{65'000, "1m:5s"}, Countdown{247'900, "4m:7s"},
                                 Countdown{0, "00m:00s"}, Countdown{-3'000, "00m:00s"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(vexo::online::TimerModeText(row.remaining_ms), row.text);
    }
}

TEST_F(OnlineTurn, TimerModeShowsScoresAndTheCountdown) {
    // Set before Build(), because the mode decides which request goes out: "joinCounterTable"
    // instead of "joinTable".
    TitleScreen::IsTimerMode = true;
    vexo::shell::GameDefaults::TimerModeTime = 300;
    Build();
    Run(2.3);
    ASSERT_TRUE(socket.AckLast("joinCounterTable", Json::array({TableAnswer(0, 2)})));
    Json start = TableAnswer(0, 2);
    start["position"] = 0;
    start["room"] = kRoom;
    // The start time comes as text and in milliseconds, on the same scale as `wall_ms`. The
    // countdown is reckoned from these two and not from the manual clock that Run() moves.
    start["game_started_at"] = "1000000";
    ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
    tiles[0] = {56, 10, -1, -1};
    MakeDiceRoll(0);
    EXPECT_EQ(TextOf("playerScore_0"), "120");
    EXPECT_EQ(TextOf("playerScore_2"), "-4");
    // 235 s of the 300 s have gone, which leaves 65 s, or "1m:5s". One frame is enough to draw it.
    wall_ms = 1'000'000 + 235'000;
    Run(0.02);
    EXPECT_EQ(TextOf(vexo::online::names::kTimerText), "1m:5s");
    // A second past the end: the remaining time is negative and the text stays at zero.
    wall_ms = 1'000'000 + 301'000;
    Run(0.02);
    EXPECT_EQ(TextOf(vexo::online::names::kTimerText), "00m:00s");
    // The static flag would otherwise put later tests into timer mode.
    TitleScreen::IsTimerMode = false;
}

TEST_F(OnlineTurn, EndGameShowsTheResultsHalfASecondLaterAndReportsOnce) {
    Start(0, 2, 0);
    MakeDiceRoll(0);
    const Json end = {
        {"room", kRoom},
        {"game_data",
         {{{"player_index", 2}, {"rank", 1}, {"amount", 90}, {"name", "P2"}, {"numeric_id", 12}},
          {{"player_index", 0}, {"rank", 2}, {"amount", 0}, {"name", "P0"}, {"numeric_id", 10}}}}};
    ASSERT_TRUE(socket.Push("end_game", Json::array({end})));
    EXPECT_FALSE(game->TimerRunning());
    EXPECT_FALSE(game->View().DiceTappable(0));
    // The outcome is reported with the message itself, half a second before the results are drawn,
    // so a listener does not depend on the screen being reached.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, TableOutcome::Kind::Finished);
    EXPECT_EQ(outcomes[0].rank, 2);
    EXPECT_EQ(outcomes[0].room, kRoom);
    // Start() was given no hash, so there is nothing to check against and the dice line below
    // stays empty.
    EXPECT_EQ(outcomes[0].dice, DiceCheck::Unchecked);
    ASSERT_EQ(game->gameRanks.game_data.size(), 2u);
    Run(0.45);
    EXPECT_FALSE(Shown("LossUI"));
    Run(0.1);
    EXPECT_TRUE(Shown("LossUI"));
    EXPECT_EQ(TextOf("LossName_0"), "P2");
    EXPECT_EQ(TextOf("txtlossroomcode"), std::string("Room Code : ") + kRoom);
    EXPECT_EQ(TextOf("txtlossdice"), "");
    root.FindAs<vexo::engine::Button>("LossHomeButton")->Click();
    EXPECT_EQ(loaded, std::vector<int>{1});
    // The game is over, so going home from the results neither tells the server that the player
    // leaves nor reports a second outcome.
    EXPECT_EQ(CountSent("leaveTable"), 0);
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(OnlineTurn, DiceCheckAtTheEnd) {
    enum class Rejoin {
        None,
        SameHash,    // the answer carries the hash the game began with
        NoHash,      // the answer carries none; the hash of "startGame" still holds
        AnotherHash, // the answer commits to another seed
        NoCount,     // the answer repeats the hash but not how many values were rolled
    };
    struct Row {
        const char* name;
        const char* hash;
        const char* seed; // null: "end_game" reveals none; empty: it sends a number instead
        int wrong_at;     // -1: every value as the seed gives it
        DiceCheck check;
        const char* line;
        // The link drops after the second value and the table is rejoined after the third,
        // which this client never saw.
        Rejoin rejoin = Rejoin::None;
    };
    // Once a game has given a hash, whatever cannot be shown to fit counts as a mismatch: a seed
    // that is missing or not text, another seed, or a rejoin that does not say where its values
    // stand. Unchecked is left for games that gave no hash, with or without a seed at the end.
    const Row rows[] = {
        {"every value from the seed", kSeedHash, kSeed, -1, DiceCheck::Verified, "Dice verified"},
        {"one value differs", kSeedHash, kSeed, 2, DiceCheck::Mismatch, "Dice check failed"},
        {"the seed is not the committed one", kSeedHash, "ff", -1, DiceCheck::Mismatch, "Dice check failed"},
        {"no commitment", "", kSeed, -1, DiceCheck::Unchecked, ""},
        {"no commitment and no seed", "", nullptr, -1, DiceCheck::Unchecked, ""},
        {"committed and never revealed", kSeedHash, nullptr, -1, DiceCheck::Mismatch, "Dice check failed"},
        {"committed and a seed that is not text", kSeedHash, "", -1, DiceCheck::Mismatch, "Dice check failed"},
        {"a value missed while away", kSeedHash, kSeed, -1, DiceCheck::Verified, "Dice verified", Rejoin::NoHash},
        {"the rejoin repeats the hash", kSeedHash, kSeed, -1, DiceCheck::Verified, "Dice verified",
         Rejoin::SameHash},
        {"a wrong value after the rejoin", kSeedHash, kSeed, 3, DiceCheck::Mismatch, "Dice check failed",
         Rejoin::SameHash},
        {"the rejoin commits to another seed", kSeedHash, kSeed, -1, DiceCheck::Mismatch, "Dice check failed",
         Rejoin::AnotherHash},
        {"committed, rejoined and never revealed", kSeedHash, nullptr, -1, DiceCheck::Mismatch,
         "Dice check failed", Rejoin::SameHash},
        {"the rejoin does not say where the values stand", kSeedHash, kSeed, -1, DiceCheck::Mismatch,
         "Dice check failed", Rejoin::NoCount},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        outcomes.clear();
        Start(0, 2, 0, row.hash);
        // Seat 0 rolls the first value, seat 2 the next two, seat 0 the fourth.
        for (int n = 0; n < 4; ++n) {
            // A wrong value that none of the few values before it gives either.
            const int value = n == row.wrong_at ? (kSeedValues[n] + 2) % 6 + 1 : kSeedValues[n];
            // Both ways of learning a value are used, the answer to the local roll and the event
            // for the other seat. They have to end up in one record in the order rolled.
            const int seat = n == 1 || n == 2 ? 2 : 0;
            if (row.rejoin != Rejoin::None && n == 2) {
                // The third value is skipped with the link down, so this client has seen values 0
                // and 1 and goes on with value 3.
                socket.SimulateDisconnect();
                continue;
            }
            if (row.rejoin != Rejoin::None && n == 3) {
                // After the new connection the client sends "join" first, and the table's
                // "join_previous" can be answered only once that one has been.
                socket.SimulateConnect("sid-2");
                ASSERT_TRUE(socket.AckLast("join", Json::array({{{"status", 1}, {"joined", 1}}})));
                Json answer = TableAnswer(0, 2);
                answer["game_started"] = true;
                answer["current_turn_type"] = "roll";
                answer["dices_rolled"] = Json::array();
                answer["turn_start_at"] = 30;
                answer["table"]["current_turn"] = 0;
                if (row.rejoin != Rejoin::NoCount) {
                    // Three values, 0 to 2, were rolled before this answer, so the next one seen
                    // is value 3 of the seed. Without the count the client would have to take it
                    // for value 2.
                    answer["dice_rolls"] = 3;
                }
                if (row.rejoin == Rejoin::SameHash || row.rejoin == Rejoin::NoCount) {
                    answer["dice_hash"] = row.hash;
                } else if (row.rejoin == Rejoin::AnotherHash) {
                    // The hash belonging to the seed "ff", see VerifyDiceAgainstTheBackEndsValues.
                    // It is well formed, so only its disagreement with the hash of "startGame" can
                    // fail the check.
                    answer["dice_hash"] = "a8100ae6aa1940d0b663bb31cd466142ebbdbd5187131b92d93818987832eb89";
                }
                ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
            }
            MakeDiceRoll(seat);
            if (seat == 0) {
                Roll(value, {value});
            } else {
                ASSERT_TRUE(socket.Push(
                    "dice_rolled", Json::array({{{"room", kRoom}, {"position", 2}, {"dice_value", value}}})));
            }
        }
        Json end = {{"room", kRoom},
                    {"game_data",
                     {{{"player_index", 0}, {"rank", 1}, {"amount", 90}, {"name", "P0"}, {"numeric_id", 10}}}}};
        if (row.seed != nullptr) {
            end["dice_seed"] = std::string(row.seed).empty() ? Json(7) : Json(row.seed);
        }
        ASSERT_TRUE(socket.Push("end_game", Json::array({end})));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].dice, row.check);
        EXPECT_EQ(outcomes[0].rank, 1);
        EXPECT_EQ(outcomes[0].amount, 90);
        Run(0.6);
        EXPECT_TRUE(Shown("WinUI"));
        EXPECT_EQ(TextOf("txtwindice"), row.line);
    }
}

// The process playing the table ends after writing a roll and before telling it; the next one
// goes on from the row. A client that kept its connection never hears of that roll: the next
// prompt's count of values rolled places the values it sees after it.
TEST_F(OnlineTurn, DiceCheckWhenARollIsNeverTold) {
    struct Row {
        const char* name;
        bool count;   // the prompts carry the count of values rolled
        int wrong_at; // -1: every value as the seed gives it
        DiceCheck check;
    };
    // Without a count the values seen are 3, 4, 2, 3, 4, while the seed begins 3, 4, 3. The third
    // does not fit, even though no value was false. With the count, 2 is known to be value 3 and
    // all of them fit.
    const Row rows[] = {
        {"the values after the untold one stand at the count", true, -1, DiceCheck::Verified},
        {"a wrong value after the untold one", true, 4, DiceCheck::Mismatch},
        {"a wrong value before it", true, 1, DiceCheck::Mismatch},
        {"no count: the values seen do not follow on", false, -1, DiceCheck::Mismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        outcomes.clear();
        Start(0, 2, 0, kSeedHash);
        // Seat 2 rolls every value; value 2 is written and never told.
        for (int n = 0; n < 6; ++n) {
            // Moves the value three faces on, round the six: 3 becomes 6 and 4 becomes 1. The
            // result is a valid face and differs from the seed's, so the roll is recorded and only
            // the final check can object.
            const int value = n == row.wrong_at ? (kSeedValues[n] + 2) % 6 + 1 : kSeedValues[n];
            Json prompt = {{"room", kRoom}, {"position", 2}, {"dices_rolled", Json::array()}, {"dice", 0},
                           {"tokens", TokenList()}};
            if (row.count) {
                // The number of values rolled before this prompt, which is also the index of the
                // one it asks for. At n = 3 it says 3 although the client has seen only two.
                prompt["dice_rolls"] = n;
            }
            ASSERT_TRUE(socket.Push("make_diceroll", Json::array({prompt})));
            // The prompt for value 2 goes out but its roll is not told. The next prompt for the
            // same seat then arrives with the count one further on.
            if (n == 2) {
                continue;
            }
            ASSERT_TRUE(socket.Push("dice_rolled",
                                    Json::array({{{"room", kRoom}, {"position", 2}, {"dice_value", value}}})));
        }
        Json end = {{"room", kRoom},
                    {"game_data",
                     {{{"player_index", 0}, {"rank", 2}, {"amount", 0}, {"name", "P0"}, {"numeric_id", 10}},
                      {{"player_index", 2}, {"rank", 1}, {"amount", 90}, {"name", "P2"}, {"numeric_id", 12}}}},
                    {"dice_seed", kSeed}};
        ASSERT_TRUE(socket.Push("end_game", Json::array({end})));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].dice, row.check);
    }
}

// After an app restart the client sees none of the game's first rolls: the hash of
// "join_previous" is the game's commitment, and the rolls seen after it are checked.
TEST_F(OnlineTurn, DiceCheckAfterAnAppRestartAndRejoin) {
    struct Row {
        const char* name;
        bool hash;        // the rejoin answer carries the hash
        bool count;       // and how many values the game has rolled
        const char* seed; // null: "end_game" reveals none
        int wrong_at;     // -1: every value as the seed gives it
        DiceCheck check;
    };
    // The game is never seen from its start, so hash and count can come only from the rejoin
    // answer. Without the count the first value seen, 4, has no place of its own, and the seed's
    // first value is 3.
    const Row rows[] = {
        {"the values after the rejoin from the seed", true, true, kSeed, -1, DiceCheck::Verified},
        {"one value after the rejoin differs", true, true, kSeed, 6, DiceCheck::Mismatch},
        {"committed and never revealed", true, true, nullptr, -1, DiceCheck::Mismatch},
        {"another seed revealed", true, true, "ff", -1, DiceCheck::Mismatch},
        {"not told where the values stand", true, false, kSeed, -1, DiceCheck::Mismatch},
        {"no commitment", false, true, kSeed, -1, DiceCheck::Unchecked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        outcomes.clear();
        // Start() is not used: it would push a "startGame" with the hash, which a client restarted
        // in mid-game does not receive.
        TitleScreen::AlreadyJoined = true;
        Build();
        Run(2.3);
        Json answer = TableAnswer(0, 2);
        answer["game_started"] = true;
        answer["current_turn_type"] = "roll";
        answer["dices_rolled"] = Json::array();
        answer["turn_start_at"] = 30;
        answer["table"]["current_turn"] = 2;
        if (row.hash) {
            answer["dice_hash"] = kSeedHash;
        }
        if (row.count) {
            // Five values, 0 to 4, came before the answer, so the first one seen afterwards is
            // value 5.
            answer["dice_rolls"] = 5;
        }
        ASSERT_TRUE(socket.AckLast("join_previous", Json::array({answer})));
        // Values 5 to 8 of the game (4, 1, 3, 5) were rolled after the rejoin.
        for (int n = 5; n < 9; ++n) {
            // A wrong value that none of the few values before it gives either.
            const int value = n == row.wrong_at ? (kSeedValues[n] + 2) % 6 + 1 : kSeedValues[n];
            MakeDiceRoll(2);
            ASSERT_TRUE(socket.Push("dice_rolled",
                                    Json::array({{{"room", kRoom}, {"position", 2}, {"dice_value", value}}})));
        }
        Json end = {{"room", kRoom},
                    {"game_data",
                     {{{"player_index", 0}, {"rank", 2}, {"amount", 0}, {"name", "P0"}, {"numeric_id", 10}},
                      {{"player_index", 2}, {"rank", 1}, {"amount", 90}, {"name", "P2"}, {"numeric_id", 12}}}}};
        if (row.seed != nullptr) {
            end["dice_seed"] = row.seed;
        }
        ASSERT_TRUE(socket.Push("end_game", Json::array({end})));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].dice, row.check);
        // The results come half a second after the message. With rank 2 and no amount the local
        // player gets the loss screen, whose dice line has its own name.
        Run(0.6);
        EXPECT_TRUE(Shown("LossUI"));
        EXPECT_EQ(TextOf("txtlossdice"), row.check == DiceCheck::Verified   ? "Dice verified"
                                         : row.check == DiceCheck::Mismatch ? "Dice check failed"
                                                                            : "");
    }
    // Put back so that later tests join in the ordinary way.
    TitleScreen::AlreadyJoined = false;
}

TEST(DiceCommitment, VerifyDiceAgainstTheBackEndsValues) {
    struct Row {
        const char* name;
        const char* hash;
        const char* seed;
        std::vector<int> rolls;
        DiceCheck check;
    };
    // Seed and hash are compared before the values. "ff" does begin with 1, as the third row
    // shows, so {1} fails against kSeedHash only because the seed is the wrong one. An empty list
    // of rolls is verified as long as seed and hash fit, and upper-case hex is accepted in the
    // hash.
    const Row rows[] = {
        {"twelve values", kSeedHash, kSeed, kSeedValues, DiceCheck::Verified},
        {"no value yet", kSeedHash, kSeed, {}, DiceCheck::Verified},
        {"a one-byte seed",
         "a8100ae6aa1940d0b663bb31cd466142ebbdbd5187131b92d93818987832eb89",
         "ff",
         {1, 1, 1, 4, 6, 5},
         DiceCheck::Verified},
        {"upper-case hex",
         "4773D12E2371BB935B9A0F5439B4A1C3AD3F2414B86980F8418D1CFABDFADFEF",
         kSeed,
         {3, 4},
         DiceCheck::Verified},
        {"a value out of order", kSeedHash, kSeed, {4, 3}, DiceCheck::Mismatch},
        {"one value too many of a kind",
         kSeedHash,
         kSeed,
         {3, 4, 3, 2, 3, 4, 1, 3, 5, 1, 3, 6},
         DiceCheck::Mismatch},
        {"another seed", kSeedHash, "ff", {1}, DiceCheck::Mismatch},
        {"seed not hex", kSeedHash, "zz", {}, DiceCheck::Mismatch},
        {"odd hex", kSeedHash, "0", {}, DiceCheck::Mismatch},
        {"short hash", "4773", kSeed, {}, DiceCheck::Mismatch},
        {"no hash", "", kSeed, {3}, DiceCheck::Unchecked},
        {"no hash and no seed", "", "", {3}, DiceCheck::Unchecked},
        {"committed and no seed", kSeedHash, "", {3}, DiceCheck::Mismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vexo::online::VerifyDice(row.hash, row.seed, row.rolls), row.check);
    }
}

TEST(DiceCommitment, StretchesSeenAroundRejoins) {
    using vexo::online::DiceRun;
    // A stretch that has a start must be found in the seed's values at that place, or one before
    // it: 4, 1, 3 stand at 5, so a start of 5 or 6 passes and 9 does not. The first stretch at 0
    // has no such room, and a start below the number of values already seen fails.
    struct Row {
        const char* name;
        // Each run is the index of its first value and the values seen in a row. std::nullopt
        // means the client was not told the index. Such a run may follow a gap if a later run has
        // a start, but as the last run it has to go on directly from the one before.
        std::vector<DiceRun> runs;
        DiceCheck check;
    };
    // The seed's values: 3, 4, 3, 2, 3, 4, 1, 3, 5, 1, 3, 5, ...
    const Row rows[] = {
        {"from the start, then where the rejoin said", {{0, {3, 4}}, {5, {4, 1, 3}}}, DiceCheck::Verified},
        {"a value rolled just before the answer comes after it", {{0, {3, 4}}, {6, {4, 1, 3}}},
         DiceCheck::Verified},
        {"only after a rejoin", {{8, {5, 1, 3}}}, DiceCheck::Verified},
        {"seen between the drop and the answer", {{0, {3}}, {std::nullopt, {3, 2}}, {5, {4, 1}}},
         DiceCheck::Verified},
        {"nothing seen after the rejoin", {{0, {3, 4}}, {7, {}}}, DiceCheck::Verified},
        {"the first stretch not from the start", {{0, {4, 3}}}, DiceCheck::Mismatch},
        {"not where the rejoin said", {{0, {3, 4}}, {9, {4, 1, 3}}}, DiceCheck::Mismatch},
        {"a rejoin that counts fewer values than were seen", {{0, {3, 4, 3, 2}}, {2, {3}}}, DiceCheck::Mismatch},
        {"never told where the values stand, some missed", {{0, {3}}, {std::nullopt, {4, 1, 3}}},
         DiceCheck::Mismatch},
        {"never told where the values stand, none missed", {{0, {3}}, {std::nullopt, {4, 3, 2}}},
         DiceCheck::Verified},
        {"a count no game reaches", {{0, {3}}, {1000000000000, {4}}}, DiceCheck::Mismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This overload takes stretches, whereas the test above passes one plain list of values
        // that begins at the first roll.
        EXPECT_EQ(vexo::online::VerifyDice(kSeedHash, kSeed, row.runs), row.check);
    }
}

TEST_F(OnlineTurn, EveryWayOutIsReportedOnce) {
    struct Row {
        const char* name;
        std::function<void()> act;
        TableOutcome::Kind kind;
        std::string reason;
    };
    const auto started = [this] {
        Seat(0, 2);
        Json start = TableAnswer(0, 2);
        start["position"] = 0;
        start["room"] = kRoom;
        ASSERT_TRUE(socket.Push("startGame", Json::array({start})));
    };
    // The acts go on after the event that ends the game, to provoke a second report: the join
    // time-out runs out after a refusal, an answer comes after the time-out, the removal is told
    // twice, and the player presses back after quitting. The reasons are compared letter by
    // letter, so the texts must stay as the game spells them.
    const Row rows[] = {
        {"refused join",
         [this] {
             Build();
             Run(2.3);
             ASSERT_TRUE(
                 socket.AckLast("joinTable", Json::array({{{"status", 0}, {"message", "Room is full"}}})));
             Run(20);
         },
         TableOutcome::Kind::JoinFailed, "Room is full"},
        {"unanswered join",
         [this] {
             Build();
             Run(20);
             ASSERT_TRUE(socket.AckLast("joinTable", Json::array({TableAnswer(0, 2)})));
         },
         TableOutcome::Kind::JoinFailed, "Table join time out please try again"},
        {"nobody came",
         [this] {
             Seat(0, 2);
             Run(241);
         },
         TableOutcome::Kind::WaitTimedOut, ""},
        {"start aborted",
         [this] {
             Seat(0, 2);
             ASSERT_TRUE(socket.Push("startGameAbort", Json::array({{{"table", {{"room", kRoom}}}}})));
         },
         TableOutcome::Kind::Aborted, "Somthing Went wrong."},
        {"local seat removed",
         [this, started] {
             started();
             ASSERT_TRUE(socket.Push("playerLeft", Json::array({{{"room", kRoom}, {"position", 0}}})));
             ASSERT_TRUE(socket.Push("playerLeft", Json::array({{{"room", kRoom}, {"position", 0}}})));
         },
         TableOutcome::Kind::Removed, "You loss your all life"},
        {"player quits",
         [this, started] {
             started();
             game->Action_Exit_Yes();
             game->Action_Back();
         },
         TableOutcome::Kind::Left, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        game.reset();
        outcomes.clear();
        socket.ClearSent();
        row.act();
        // The outcome is counted after the whole act, so a second report from any of the later
        // steps fails here.
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, row.kind);
        EXPECT_EQ(outcomes[0].reason, row.reason);
        // A failed join never got a table, so its outcome names no room. The other ways out begin
        // from a seat and carry the room's code.
        EXPECT_EQ(outcomes[0].room, row.kind == TableOutcome::Kind::JoinFailed ? "" : kRoom);
    }
}

} // namespace
