// Autoplay on a recorded table: the computer's choice among the tappable tokens, the think time
// on the game clock before each tap, one tap per offer (again only when an offer outlives the
// retry time), and the value popup answered with the tapped move's value. Also the run's flag
// checks and its outcome lines.

#include "app/vexo/Autoplay.h"

#include "app/vexo/AutoplayRun.h"
#include "match/MatchRules.h"
#include "online/OnLineGameManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vexo::app::Autoplay;
using vexo::app::AutoplayMove;
using vexo::app::AutoplayPace;
using vexo::app::ChooseAutoplayMove;
using vexo::match::GameElements;
using BoardArray = std::array<GameElements, 4>;

// Tests autoplay without a running game: the choice of a move on boards built by hand, the pacing
// against a table whose offers the test sets, and the run's option checks and printed lines.
// BoardWith makes all four seats available and places only the listed tokens. RecordedTable hands
// such a board to the autoplay and logs each tap as text. In the pacing tests time moves only in
// Run, one step per sixtieth of a second, and the tests compare the log as they change the offers.
BoardArray BoardWith(std::initializer_list<std::tuple<int, int, int>> tokens) {
    BoardArray board{};
    for (int s = 0; s < 4; ++s) {
        board[s].ISAvailable = true;
    }
    for (const auto& [seat, token, index] : tokens) {
        board[seat].Player[token].Index = index;
    }
    return board;
}

TEST(ChooseAutoplayMove, PicksTheComputersChoiceAmongTheTappableTokens) {
    struct Case {
        const char* name;
        BoardArray board;
        std::vector<int> values;
        std::array<bool, 4> tappable;
        std::optional<AutoplayMove> expected;
    };
    // Rows two and three share a board, tokens at 5 and 20 with a 3 to play: token 1 is chosen
    // while it takes taps, and token 0 with the same 3 once it does not. A missing value or a
    // missing tappable token gives nullopt.
    const Case cases[] = {
        {"a six leaves base", BoardWith({}), {6}, {true, true, true, true}, AutoplayMove{3, 6}},
        {"the furthest token walks",
         BoardWith({{0, 0, 5}, {0, 1, 20}}),
         {3},
         {true, true, false, false},
         AutoplayMove{1, 3}},
        {"the computer's token does not take taps: the first tappable one that can move",
         BoardWith({{0, 0, 5}, {0, 1, 20}}),
         {3},
         {true, false, false, false},
         AutoplayMove{0, 3}},
        {"no value left", BoardWith({{0, 0, 5}}), {}, {true, false, false, false}, std::nullopt},
        {"no token takes taps", BoardWith({{0, 0, 5}}), {2}, {false, false, false, false}, std::nullopt},
        {"a value beyond home is not offered: the table decides",
         BoardWith({{0, 0, 55}}),
         {4},
         {true, false, false, false},
         AutoplayMove{0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseAutoplayMove(c.board, 0, c.values, c.tappable), c.expected);
    }
}

TEST(ChooseAutoplayMove, CapturesALoneOpponentFirst) {
    // Seat 0 at index 20 and a lone token of seat 1 two ring squares ahead: the computer captures
    // with the 2 rather than walking its furthest token with the first value.
    BoardArray board = BoardWith({{0, 0, 20}, {0, 1, 30}});
    const vexo::match::MatchRules rules;
    int victim_index = -1;
    // Each seat counts indexes along its own Way, so the opponent's index cannot be 22 by
    // assumption. The loop looks for the index at which seat 1 stands on the square seat 0 reaches
    // with its 2, that is 20 + 2 = 22.
    for (int i = 0; i <= vexo::match::kLastRingIndex; ++i) {
        if (rules.Game[1].Way[i] == rules.Game[0].Way[22]) {
            victim_index = i;
        }
    }
    // Stops the test if the two ways share no such square, since -1 would otherwise be placed on
    // the board as an index.
    ASSERT_GE(victim_index, 0);
    // The control: with seat 1's token not yet placed, the further token, at 30, walks with the
    // first value, 5. The same call below gives token 0 and the 2, so the opponent alone makes the
    // difference.
    EXPECT_EQ(ChooseAutoplayMove(board, 0, {5, 2}, {true, true, false, false}), (AutoplayMove{1, 5}))
        << "no opponent there yet";
    board[1].Player[0].Index = victim_index;
    EXPECT_EQ(ChooseAutoplayMove(board, 0, {5, 2}, {true, true, false, false}), (AutoplayMove{0, 2}));
}

// A table whose offers the test sets, recording every tap.
class RecordedTable : public vexo::app::AutoplayTable {
public:
    bool Started() const override { return started; }
    bool MoveInProgress() const override { return moving; }
    int LocalSeat() const override { return seat; }
    bool DiceTappable(int s) const override { return s == seat && dice; }
    bool TokenTappable(int s, int k) const override { return s == seat && tokens[k]; }
    bool PopupOpen() const override { return popup; }
    std::vector<int> Values() const override { return values; }
    const BoardArray& Board() const override { return board; }
    // A tap is logged and changes nothing else: the offer stands until the test withdraws it. The
    // retry test depends on this, and the popup test has to close the tokens by hand.
    void Roll() override { taps.push_back("roll"); }
    void TapToken(int token) override { taps.push_back("token " + std::to_string(token)); }
    void ChooseValue(int value) override { taps.push_back("value " + std::to_string(value)); }

    bool started = true;
    bool moving = false;
    int seat = 2;
    bool dice = false;
    std::array<bool, 4> tokens{};
    bool popup = false;
    std::vector<int> values;
    BoardArray board = BoardWith({});
    std::vector<std::string> taps;
};

class AutoplayPacing : public ::testing::Test {
protected:
    // The autoplay reads the time through `this`, so it sees each change of `now` and must not
    // outlive the fixture.
    Autoplay Make(bool fast) {
        AutoplayPace pace;
        pace.fast = fast;
        return Autoplay([this] { return now; }, pace, 7);
    }
    void Run(Autoplay& autoplay, double seconds) {
        // `now` is a member and keeps its value between calls, so one Run carries on where the
        // last one stopped.
        for (double end = now + seconds; now < end; now += 1.0 / 60.0) {
            autoplay.Step(table);
        }
    }
    double now = 0;
    RecordedTable table;
};

TEST_F(AutoplayPacing, ThinksOnTheGameClockBeforeEachTap) {
    Autoplay autoplay = Make(false);
    table.dice = true;
    // The runs add up: nothing by about 0.55 s, one tap by 1.55 s, still one by 4.55 s and a
    // second by 7.05 s.
    Run(autoplay, 0.55);
    EXPECT_TRUE(table.taps.empty()) << "no tap before the shortest think time";
    Run(autoplay, 1.0);
    EXPECT_EQ(table.taps, (std::vector<std::string>{"roll"}));
    Run(autoplay, 3.0);
    EXPECT_EQ(table.taps.size(), 1u) << "the same offer is tapped once";
    Run(autoplay, 2.5);
    EXPECT_EQ(table.taps.size(), 2u) << "an offer still standing after the retry time is tapped again";
}

TEST_F(AutoplayPacing, FastTapsInTheFrameOfTheOffer) {
    Autoplay autoplay = Make(true);
    table.dice = true;
    // A single step with the clock still at 0: with `fast` there is no think time to wait for.
    autoplay.Step(table);
    EXPECT_EQ(table.taps, (std::vector<std::string>{"roll"}));
}

TEST_F(AutoplayPacing, TapsNothingBeforeTheStartOrDuringAMove) {
    Autoplay autoplay = Make(true);
    table.dice = true;
    table.started = false;
    Run(autoplay, 2);
    table.started = true;
    // Set together with `started`, with no step between them, so each half of the test has exactly
    // one reason not to tap.
    table.moving = true;
    Run(autoplay, 2);
    EXPECT_TRUE(table.taps.empty());
}

TEST_F(AutoplayPacing, TapsTheChosenTokenAndAnswersThePopupWithItsValue) {
    Autoplay autoplay = Make(true);
    table.seat = 0;
    table.board = BoardWith({{0, 0, 5}, {0, 1, 20}});
    table.values = {6, 3};
    table.tokens = {true, true, false, false};
    autoplay.Step(table);
    ASSERT_EQ(table.taps.size(), 1u);
    EXPECT_EQ(table.taps[0].rfind("token ", 0), 0u);
    // Worked out while the tokens still take taps. After the next change the choice would be
    // nullopt, and it must hold a move to be dereferenced. Asking the same function keeps this
    // test about the tapping and not about which token is best.
    const AutoplayMove chosen = *ChooseAutoplayMove(table.board, 0, table.values, table.tokens);
    EXPECT_EQ(table.taps[0], "token " + std::to_string(chosen.token));
    // Plays the table's reply to the tap: the tokens close and the popup asks which value to use.
    table.tokens = {};
    table.popup = true;
    autoplay.Step(table);
    EXPECT_EQ(table.taps.back(), "value " + std::to_string(chosen.value));
    // The token tap and the value that answers its popup count as one move.
    EXPECT_EQ(autoplay.Moves(), 1);
}

TEST(RunOptions, FlagsMakeOneRunOrSayWhyNot) {
    using vexo::app::RunOptions;
    using vexo::app::TableKind;
    struct Case {
        const char* name;
        RunOptions options;
        const char* problem; // a part of the line, or null when the run is fine
    };
    // Starts from the default options and applies one change, so each row shows only what differs
    // from a plain run.
    const auto with = [](auto change) {
        RunOptions options;
        change(options);
        return options;
    };
    const Case cases[] = {
        {"window, no run", RunOptions{}, nullptr},
        {"public two", with([](RunOptions& o) { o.table = TableKind::Public; }), nullptr},
        {"public four, three places", with([](RunOptions& o) {
             o.table = TableKind::Public;
             o.players = 4;
             o.winners = 3;
         }),
         nullptr},
        {"three players, three places", with([](RunOptions& o) {
             // Three winners pass with four players in the row above and are refused with three:
             // the places must be fewer than the players.
             o.table = TableKind::Public;
             o.players = 3;
             o.winners = 3;
         }),
         "--winners"},
        {"five players", with([](RunOptions& o) {
             o.table = TableKind::Public;
             o.players = 5;
         }),
         "--players"},
        {"a fee the lobby does not offer", with([](RunOptions& o) {
             o.table = TableKind::Public;
             o.fee = 15;
         }),
         "--fee"},
        {"a room is created at room fees only", with([](RunOptions& o) { o.create = true; }), "room fees"},
        {"a room at 20", with([](RunOptions& o) {
             // Here --create passes because the fee is given; the row above leaves the default fee
             // and is refused.
             o.create = true;
             o.fee = 20;
         }),
         nullptr},
        {"a room code alone is a private room", with([](RunOptions& o) { o.room = "123456"; }), nullptr},
        {"a room and --create", with([](RunOptions& o) {
             o.room = "123456";
             o.create = true;
         }),
         "either"},
        {"private without a room", with([](RunOptions& o) { o.table = TableKind::Private; }), "either"},
        {"a room at a public table", with([](RunOptions& o) {
             o.table = TableKind::Public;
             o.room = "1";
         }),
         "private"},
        {"a mobile number without its code", with([](RunOptions& o) { o.mobile = "9811110001"; }), "--otp"},
        {"a short mobile number", with([](RunOptions& o) {
             // The code is given as well, so the complaint can only be about the length of the
             // number, five digits instead of ten.
             o.mobile = "98111";
             o.otp = "424242";
         }),
         "10 digits"},
        {"headless without a table", with([](RunOptions& o) { o.headless = true; }), nullptr},
        {"counter for four", with([](RunOptions& o) {
             o.table = TableKind::Counter;
             o.players = 4;
         }),
         "counter"},
        {"no time scale", with([](RunOptions& o) { o.time_scale = 0; }), "--time-scale"},
        {"a tournament by its name", with([](RunOptions& o) { o.tournament = "Evening Cup"; }), nullptr},
        {"a tournament at a public table", with([](RunOptions& o) {
             o.tournament = "Evening Cup";
             o.table = TableKind::Public;
         }),
         "no --table"},
        {"a tournament with a fee of its own", with([](RunOptions& o) {
             // The fee itself keeps its default. Marking the seats as given is enough to clash
             // with a tournament.
             o.tournament = "Evening Cup";
             o.seats_given = true;
         }),
         "--fee"},
        {"a tournament and a room code", with([](RunOptions& o) {
             o.tournament = "Evening Cup";
             o.room = "123456";
         }),
         "--room"},
        {"a tournament and --create", with([](RunOptions& o) {
             o.tournament = "Evening Cup";
             o.create = true;
         }),
         "--create"},
        {"a tournament without a name", with([](RunOptions& o) { o.table = TableKind::Tournament; }), "name"},
    };
    // A copy on purpose: the check may write to the options, as the table kind tested below shows,
    // and the cases are const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const bool tournament = !c.options.tournament.empty();
        const auto problem = vexo::app::CheckRunOptions(c.options);
        if (c.problem == nullptr) {
            // The message is built only when the expectation fails, which is when `problem` holds
            // a text, so the dereference does not touch an empty optional.
            EXPECT_FALSE(problem) << *problem;
            // A tournament's run plays a table: the tournament's.
            if (tournament) {
                EXPECT_EQ(c.options.table, TableKind::Tournament);
                EXPECT_TRUE(c.options.PlaysATable());
            }
        } else {
            // Fatal, because the next line dereferences `problem`. Only a part of the text is
            // compared, which leaves the wording free to change.
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

TEST(RunOptions, OutcomesAsTheLinesPrinted) {
    using Kind = vexo::online::TableOutcome::Kind;
    vexo::online::TableOutcome won;
    won.room = "7814896";
    won.rank = 1;
    won.amount = 18;
    won.dice = vexo::online::DiceCheck::Verified;
    // Compared whole, which fixes the order of the keys and the lack of spaces for whatever reads
    // the line.
    EXPECT_EQ(vexo::app::OutcomeLine(won), R"({"room":"7814896","rank":1,"amount":18,"dice":"verified"})");
    won.dice = vexo::online::DiceCheck::Mismatch;
    EXPECT_NE(vexo::app::OutcomeLine(won).find(R"("dice":"mismatch")"), std::string::npos);
    won.amount = 0;
    // An amount of 0 is still printed, and the tournament, passed apart from the outcome, comes
    // last.
    EXPECT_EQ(vexo::app::OutcomeLine(won, "12"),
              R"({"room":"7814896","rank":1,"amount":0,"dice":"mismatch","tournament":"12"})");

    vexo::online::TableOutcome removed;
    removed.kind = Kind::Removed;
    removed.reason = "You lost all your lives";
    EXPECT_EQ(vexo::app::FailureReason(removed), "removed: You lost all your lives");
    removed.kind = Kind::WaitTimedOut;
    // The object is used again, so the old reason has to go; without one the line is the kind
    // alone, with no colon.
    removed.reason.clear();
    EXPECT_EQ(vexo::app::FailureReason(removed), "wait timed out");
}

} // namespace
