// The move rules: rolling, movable tokens, moves and captures, bonus turns, turn
// order, lives and the end of a match.
#include "match/Board.h"
#include "match/MatchRules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vexo::match {
namespace {

// GoogleTest builds a new fixture for every TEST_F, so no state passes from one test to the next.
// Inside a test nothing is reset between table rows, so each loop has to restore what its rows
// rely on, through Setup, BeginRolling or Hold.
class RulesTest : public ::testing::Test {
protected:
    void SetUp() override { rules.Setup(4, 1); }

    // Fixes the face and then goes through the real Roll, so the roll count, the held values and
    // DiceValue change as in play. TestingDice stays on afterwards, so later rolls in the same
    // test are fixed too.
    RollOutcome RollFace(int face) {
        rules.TestingDice = true;
        rules.ExpactedDice = face;
        return rules.Roll();
    }

    // Sets the held values without rolling, which leaves DICECOUNTER, DiceValue and SpecialMove as
    // they were. PushBack's answer is ignored: a value outside 1..6 or a fourth value would be
    // dropped without a failure here.
    void Hold(std::initializer_list<int> values) {
        rules.DiceArray.clear();
        for (int value : values) {
            rules.DiceArray.PushBack(value);
        }
    }

    // Copies the values in the order they are held, so a comparison with a plain vector also
    // checks their order.
    std::vector<int> Values() const { return {rules.DiceArray.begin(), rules.DiceArray.end()}; }

    MatchRules rules;
};

TEST_F(RulesTest, GiveDiceValHonoursTheTestSwitch) {
    rules.TestingDice = true;
    EXPECT_EQ(rules.GiveDiceVal(), 1); // the default expected face
    rules.ExpactedDice = 4;
    EXPECT_EQ(rules.GiveDiceVal(), 4);
    // An impossible face would corrupt the board; it is kept within 1..6.
    rules.ExpactedDice = 9;
    EXPECT_EQ(rules.GiveDiceVal(), 6);
    rules.ExpactedDice = 0;
    EXPECT_EQ(rules.GiveDiceVal(), 1);
}

TEST_F(RulesTest, GiveDiceValIsAFaceAndEveryFaceComes) {
    // Seven slots let the face itself be the index; slot 0 stays unused.
    std::array<int, 7> seen{};
    for (int i = 0; i < 600; ++i) {
        const int face = rules.GiveDiceVal();
        ASSERT_GE(face, 1);
        ASSERT_LE(face, 6);
        ++seen[face];
    }
    for (int face = 1; face <= 6; ++face) {
        // 600 rolls give about 100 of each face with a standard deviation near 9, so a bound of 50
        // catches a missing or badly skewed face without tripping on normal spread.
        EXPECT_GT(seen[face], 50) << face;
    }
}

TEST_F(RulesTest, DiceValuesHoldFacesOnly) {
    DiceValues values;
    EXPECT_FALSE(values.PushBack(0));
    EXPECT_FALSE(values.PushBack(7));
    EXPECT_FALSE(values.PushBack(-1));
    EXPECT_TRUE(values.PushBack(6));
    EXPECT_TRUE(values.PushBack(1));
    EXPECT_TRUE(values.PushBack(3));
    EXPECT_FALSE(values.PushBack(4)) << "three at most";
    EXPECT_EQ(std::vector<int>(values.begin(), values.end()), (std::vector<int>{6, 1, 3}));
    // A bad value in the list is skipped and does not end the filling: 9 is dropped and the 5
    // after it is still taken.
    const DiceValues listed{2, 9, 5};
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.end()), (std::vector<int>{2, 5}));
}

TEST_F(RulesTest, RollingPhase) {
    struct Case {
        const char* name;
        std::vector<int> faces;
        std::vector<RollOutcome> outcomes;
        std::vector<int> values_left;
    };
    const Case cases[] = {
        {"a plain roll", {4}, {RollOutcome::Move}, {4}},
        {"six then two", {6, 2}, {RollOutcome::RollAgain, RollOutcome::Move}, {6, 2}},
        {"six six two",
         {6, 6, 2},
         {RollOutcome::RollAgain, RollOutcome::RollAgain, RollOutcome::Move},
         {6, 6, 2}},
        {"third six forfeits",
         {6, 6, 6},
         {RollOutcome::RollAgain, RollOutcome::RollAgain, RollOutcome::Forfeit},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the row with a roll count of 0 and no held values. Without it the 4 left by the
        // first row would still be held in the second, and the count would run on from the row
        // before.
        rules.BeginRolling();
        for (std::size_t i = 0; i < c.faces.size(); ++i) {
            EXPECT_EQ(RollFace(c.faces[i]), c.outcomes[i]) << "roll " << i;
            EXPECT_EQ(rules.DICECOUNTER, static_cast<int>(i) + 1);
            // While the seat may still roll, DiceValue holds the face; afterwards 0.
            EXPECT_EQ(rules.DiceValue, c.outcomes[i] == RollOutcome::RollAgain ? 6 : 0);
        }
        EXPECT_EQ(Values(), c.values_left);
    }
}

TEST_F(RulesTest, NoFourthRollInATurn) {
    rules.BeginRolling();
    RollFace(6);
    RollFace(6);
    RollFace(6);
    // The refused roll leaves no trace: the 3 is not held and the count stays at 3.
    EXPECT_EQ(RollFace(3), RollOutcome::Refused);
    EXPECT_TRUE(rules.DiceArray.empty());
    EXPECT_EQ(rules.DICECOUNTER, 3);
}

TEST_F(RulesTest, ForfeitPassesTheTurnWithNothingMoved) {
    rules.CurrentTurn = 0;
    rules.BeginRolling();
    ASSERT_EQ(RollFace(6), RollOutcome::RollAgain);
    // NexTurn between two rolls must keep the roll count. If it started the count afresh, the last
    // 6 below would be only the second one and would ask for another roll instead of forfeiting.
    ASSERT_EQ(rules.NexTurn().kind, TurnPass::RollAgain);
    ASSERT_EQ(RollFace(6), RollOutcome::RollAgain);
    ASSERT_EQ(RollFace(6), RollOutcome::Forfeit);
    // The forfeit has left DiceValue at 0 and no values held, so nothing keeps the turn with seat
    // 0 and it goes to seat 1.
    const TurnChange next = rules.NexTurn();
    EXPECT_EQ(next.kind, TurnPass::NextSeat);
    EXPECT_EQ(next.seat, 1);
    for (int token = 0; token < 4; ++token) {
        EXPECT_EQ(rules.Token(0, token).Index, kInBase);
    }
}

// Each move spends one matching value, and the two 6s are separate entries. Token 1 goes 10 + 2 =
// 12 and later 12 + 6 = 18, while the other 6 brings token 0 out of base.
TEST_F(RulesTest, SixSixTwoGoToDifferentTokensInAnyOrder) {
    ASSERT_TRUE(rules.PlaceToken(0, 1, 10));
    Hold({6, 6, 2});
    ASSERT_TRUE(rules.ApplyMove(0, 1, 2));
    ASSERT_TRUE(rules.ApplyMove(0, 0, 6));
    ASSERT_TRUE(rules.ApplyMove(0, 1, 6));
    EXPECT_EQ(rules.Token(0, 1).Index, 18);
    EXPECT_EQ(rules.Token(0, 0).Index, 0);
    EXPECT_TRUE(rules.DiceArray.empty());
}

// In the masks bit n stands for token n. Token 0 stays in base throughout, token 1 starts four
// steps short of home at 56, token 2 is home and token 3 is on the open path.
TEST_F(RulesTest, MovableSets) {
    ASSERT_TRUE(rules.PlaceToken(0, 1, 52));
    ASSERT_TRUE(rules.PlaceToken(0, 2, 56));
    ASSERT_TRUE(rules.PlaceToken(0, 3, 20));
    EXPECT_EQ(rules.MovableTokens(0, 6), 0b1001u); // base and 20; 52 + 6 overshoots
    EXPECT_EQ(rules.MovableTokens(0, 3), 0b1010u); // not the base token, not home
    Hold({6, 3});
    // With several values held the mask is the union of the masks for each value: 0b1001 for the 6
    // and 0b1010 for the 3 give 0b1011.
    EXPECT_EQ(rules.MovableTokens(0), 0b1011u);
    // Pairs of token and value are counted, not tokens: the 6 suits tokens 0 and 3, the 3 suits
    // tokens 1 and 3, which makes four.
    EXPECT_EQ(rules.CountUsablePairs(0), 4);
    // Index 52 with 6 and 3: only the 3.
    EXPECT_EQ(rules.FirstUsableValue(0, 1), 3);
    // 52 + 6 = 58 lies beyond home, so the move is refused, and a refused move must not spend the
    // value.
    EXPECT_FALSE(rules.ApplyMove(0, 1, 6));
    EXPECT_EQ(Values(), (std::vector<int>{6, 3}));
    const auto move = rules.ApplyMove(0, 1, 3);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->to, 55);
    EXPECT_EQ(Values(), (std::vector<int>{6}));
    Hold({2, 4});
    // Only token 3 is left: the base token needs a 1 or a 6, token 1 now stands at 55 and would
    // overshoot with 2 or 4, and token 2 is home.
    EXPECT_EQ(rules.MovableTokens(0), 0b1000u);
    Hold({2});
    // Places a token that is already on the board, which moves it. With token 3 home, the held 2
    // fits no token.
    ASSERT_TRUE(rules.PlaceToken(0, 3, 56));
    EXPECT_FALSE(rules.HasUsableValue(0));
}

// A value comes back only when the choice is clear. Holding both 1 and 6 gives -1, as does holding
// neither; two 6s count as one choice, and other faces are ignored.
TEST_F(RulesTest, GetSixOrOne) {
    struct Case {
        std::initializer_list<int> values;
        int expected;
    };
    const Case cases[] = {
        {{6, 1}, -1},   {{6, 3}, 6}, {{1}, 1}, {{3, 1}, 1},
        {{6, 6, 2}, 6}, {{4}, -1},   {{}, -1}, {{1, 6, 2}, -1},
    };
    for (const Case& c : cases) {
        Hold(c.values);
        SCOPED_TRACE(::testing::PrintToString(Values()));
        EXPECT_EQ(rules.GetSixOrOne(), c.expected);
    }
}

TEST_F(RulesTest, LeavingBaseGoesToTheStartSquareOnly) {
    for (int value : {1, 6}) {
        SCOPED_TRACE(value);
        // Puts token 2 back in base for the second value; after the first pass it stands on the
        // start square.
        rules.Setup(4, 1);
        ASSERT_TRUE(rules.PlaceToken(3, 0, 13)); // seat 3 index 13 is seat 0's start square
        Hold({value});
        const auto move = rules.ApplyMove(0, 2, value);
        ASSERT_TRUE(move);
        EXPECT_TRUE(move->left_base);
        EXPECT_EQ(move->from, kInBase);
        // The whole value is spent on leaving base, so a 6 also ends at index 0 and not six
        // squares on.
        EXPECT_EQ(move->to, 0);
        EXPECT_FALSE(move->victim);
        EXPECT_EQ(rules.Token(0, 2).Index, 0);
        EXPECT_TRUE(rules.Token(0, 2).IsActive);
        // The start square is safe, so the seat 3 token stays and both tokens share it, with no
        // bonus earned.
        EXPECT_EQ(rules.Square(0, 0).Players().size(), 2u);
        EXPECT_EQ(rules.SpecialMove, 0);
    }
    Hold({3});
    EXPECT_FALSE(rules.ApplyMove(0, 3, 3));
}

// Each refusal returns an empty result, and the checks at the end show that neither the held value
// nor the token's position was touched by any of them.
TEST_F(RulesTest, ApplyMoveRefusesWhatTheRulesForbid) {
    ASSERT_TRUE(rules.PlaceToken(0, 0, 10));
    Hold({4});
    EXPECT_FALSE(rules.ApplyMove(0, 0, 5)) << "value not held";
    EXPECT_FALSE(rules.ApplyMove(0, 1, 4)) << "base needs 1 or 6";
    EXPECT_FALSE(rules.ApplyMove(0, 4, 4)) << "no such token";
    EXPECT_FALSE(rules.ApplyMove(7, 0, 4)) << "no such seat";
    EXPECT_EQ(Values(), (std::vector<int>{4}));
    EXPECT_EQ(rules.Token(0, 0).Index, 10);
}

// Board positions for capture cases: {seat, token, index}.
struct Spot {
    int seat;
    int token;
    int index;
};

TEST_F(RulesTest, CaptureOnArrival) {
    struct Case {
        const char* name;
        std::vector<Spot> board;
        Spot mover; // index = where it starts
        int value;
        std::optional<Spot> victim; // index = where the victim stood
        int bonus;
    };
    // Seat 0 index 20 is seat 1 index 7 and seat 2 index 46 (unsafe); seat 0 index 21
    // is a safe square (seat 1 index 8).
    const Case cases[] = {
        {"lone opponent", {{1, 0, 7}}, {0, 0, 17}, 3, Spot{1, 0, 7}, 1},
        {"block of two is never captured", {{1, 0, 7}, {1, 1, 7}}, {0, 0, 17}, 3, std::nullopt, 0},
        {"seat 2 loses to a seat-0 arrival, seat 1 stays",
         {{1, 0, 7}, {2, 3, 46}},
         {0, 0, 17},
         3,
         Spot{2, 3, 46},
         1},
        {"highest lone seat is the victim",
         {{2, 1, 46}, {1, 2, 7}, {3, 0, 33}},
         {0, 0, 17},
         3,
         Spot{3, 0, 33},
         1},
        {"block of seat 2 beside a lone seat 1",
         {{2, 1, 46}, {2, 2, 46}, {1, 0, 7}},
         {0, 0, 17},
         3,
         Spot{1, 0, 7},
         1},
        {"safe square never captures", {{1, 0, 8}}, {0, 0, 17}, 4, std::nullopt, 0},
        {"passing over a lone opponent", {{1, 0, 7}}, {0, 0, 17}, 5, std::nullopt, 0},
        {"own token is no victim", {{0, 1, 20}}, {0, 0, 17}, 3, std::nullopt, 0},
        {"seat 3 captures seat 0", {{0, 2, 20}}, {3, 0, 30}, 3, Spot{0, 2, 20}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules.Setup(4, 1);
        for (const Spot& spot : c.board) {
            ASSERT_TRUE(rules.PlaceToken(spot.seat, spot.token, spot.index));
        }
        // The mover is placed last, on a square away from its target, so the square's list already
        // holds the others when it arrives.
        ASSERT_TRUE(rules.PlaceToken(c.mover.seat, c.mover.token, c.mover.index));
        Hold({c.value});
        const auto move = rules.ApplyMove(c.mover.seat, c.mover.token, c.value);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->to, c.mover.index + c.value);
        EXPECT_EQ(move->bonus, c.bonus);
        // Equals the bonus of this one move because Setup has just cleared SpecialMove, which
        // otherwise adds up over moves.
        EXPECT_EQ(rules.SpecialMove, c.bonus);
        const GridElement& square = rules.Square(c.mover.seat, move->to);
        if (c.victim) {
            ASSERT_TRUE(move->victim);
            EXPECT_EQ(move->victim->seat, c.victim->seat);
            EXPECT_EQ(move->victim->token, c.victim->token);
            EXPECT_EQ(move->victim->from, c.victim->index);
            const Player& victim = rules.Token(c.victim->seat, c.victim->token);
            EXPECT_EQ(victim.Index, kInBase);
            EXPECT_FALSE(victim.IsActive);
            // Holds because in each capture row all the board tokens stand on the target square. A
            // row with a bystander elsewhere would need a different count.
            EXPECT_EQ(square.Players().size(), c.board.size()); // the victim left, the mover came
        } else {
            EXPECT_FALSE(move->victim);
            // Starts at 1 for the mover. Squares are compared by SquareNumber since seats index
            // the same square differently: landing on 21 beside seat 1's index 8 gives 2, while
            // passing on to 22 gives 1.
            std::size_t sharing = 1;
            for (const Spot& spot : c.board) {
                sharing +=
                    SquareNumber(spot.seat, spot.index) == SquareNumber(c.mover.seat, move->to) ? 1 : 0;
            }
            EXPECT_EQ(square.Players().size(), sharing);
        }
        // Every placed token other than the victim is where it was.
        for (const Spot& spot : c.board) {
            if (c.victim && spot.seat == c.victim->seat && spot.token == c.victim->token) {
                continue;
            }
            EXPECT_EQ(rules.Token(spot.seat, spot.token).Index, spot.index);
        }
    }
}

TEST_F(RulesTest, RemoveIndexPicksTheFirstTokenOfTheVictimSeat) {
    // Seat 1 holds one token, seat 2 two, on seat 0's index 20; seat 0 arrives.
    ASSERT_TRUE(rules.PlaceToken(2, 0, 46));
    ASSERT_TRUE(rules.PlaceToken(1, 3, 7));
    ASSERT_TRUE(rules.PlaceToken(2, 1, 46));
    ASSERT_TRUE(rules.PlaceToken(0, 0, 20));
    // The result is a position in the square's list, which follows the order of placing: seats 2,
    // 1, 2, 0. For a seat 0 mover, seat 2 is a block, so seat 1 at position 1 is taken.
    EXPECT_EQ(MatchRules::RemoveIndex(rules.Square(0, 20), 0), 1);
    EXPECT_EQ(MatchRules::RemoveIndex(rules.Square(0, 20), 1), 3) << "for a seat-1 mover seat 0 stands alone";
    EXPECT_EQ(MatchRules::RemoveIndex(rules.Square(0, 20), 2), 1) << "seat 1 is the highest lone seat";
    EXPECT_TRUE(MatchRules::IsCanKill(0, rules.Square(0, 20)));
    // A lone token with no arrival beside it is no capture.
    ASSERT_TRUE(rules.PlaceToken(3, 0, 40)); // seat 0 index 27
    // RemoveIndex judges a square after the arrival, so one token alone there gives -1. IsCanKill
    // already answers true for the same square, with no mover on it.
    EXPECT_EQ(MatchRules::RemoveIndex(rules.Square(0, 27), 0), -1);
    EXPECT_TRUE(MatchRules::IsCanKill(0, rules.Square(0, 27)));
    EXPECT_FALSE(MatchRules::IsCanKill(0, rules.Square(0, 21)));
    EXPECT_FALSE(MatchRules::IsCanKill(0, rules.Square(2, 0))) << "safe";
}

TEST_F(RulesTest, HomeArrivalFinishesTheTokenAndEarnsABonus) {
    // 50 + 6 is exactly 56, the home index; home needs an exact value.
    ASSERT_TRUE(rules.PlaceToken(0, 0, 50));
    Hold({6});
    const auto move = rules.ApplyMove(0, 0, 6);
    ASSERT_TRUE(move);
    EXPECT_TRUE(move->reached_home);
    EXPECT_EQ(move->bonus, 1);
    EXPECT_TRUE(rules.Token(0, 0).IsFinished);
    EXPECT_EQ(rules.Square(0, 56).Players().size(), 1u);
    Hold({1});
    EXPECT_FALSE(rules.ApplyMove(0, 0, 1)) << "a home token never moves again";
}

TEST_F(RulesTest, CaptureThenHomeGiveTwoBonusTurns) {
    rules.CurrentTurn = 0;
    ASSERT_TRUE(rules.PlaceToken(1, 0, 7));
    ASSERT_TRUE(rules.PlaceToken(0, 0, 17));
    ASSERT_TRUE(rules.PlaceToken(0, 1, 53));
    // One 3 takes token 0 from 17 to 20, which is seat 1's index 7, and the other takes token 1
    // from 53 to 56. Each earns a bonus, and the two add up.
    Hold({3, 3});
    ASSERT_TRUE(rules.ApplyMove(0, 0, 3)->victim);
    ASSERT_TRUE(rules.ApplyMove(0, 1, 3)->reached_home);
    EXPECT_EQ(rules.SpecialMove, 2);
    for (int bonus = 0; bonus < 2; ++bonus) {
        // Each call spends one bonus, keeps the seat and clears the roll count, so the seat gets a
        // full new round of rolls.
        const TurnChange change = rules.NexTurn();
        EXPECT_EQ(change.kind, TurnPass::Bonus);
        EXPECT_EQ(change.seat, 0);
        EXPECT_EQ(rules.DICECOUNTER, 0);
        // The seat rolls afresh and plays its value.
        rules.BeginRolling();
        ASSERT_EQ(RollFace(2), RollOutcome::Move);
        // Stands in for playing the 2, so that no value is held when NexTurn is called.
        rules.DiceArray.clear();
    }
    EXPECT_EQ(rules.NexTurn().seat, 1);
}

// A pending bonus comes before the second roll a 6 would earn. The seat keeps the turn either way,
// but here the held 6 is dropped and the count starts again. BeginRolling must leave SpecialMove
// alone for this to work.
TEST_F(RulesTest, SixWhileABonusIsPendingSpendsTheBonus) {
    rules.CurrentTurn = 0;
    rules.SpecialMove = 1;
    rules.BeginRolling();
    ASSERT_EQ(RollFace(6), RollOutcome::RollAgain);
    const TurnChange change = rules.NexTurn();
    EXPECT_EQ(change.kind, TurnPass::Bonus);
    EXPECT_EQ(change.seat, 0);
    EXPECT_EQ(rules.SpecialMove, 0);
    EXPECT_TRUE(rules.DiceArray.empty());
    EXPECT_EQ(rules.DICECOUNTER, 0);
}

// The counterpart without a bonus: the 6 stays held and the count stays at 1, so the next roll
// adds to this round.
TEST_F(RulesTest, RollAgainKeepsTheValues) {
    rules.CurrentTurn = 1;
    rules.BeginRolling();
    ASSERT_EQ(RollFace(6), RollOutcome::RollAgain);
    const TurnChange change = rules.NexTurn();
    EXPECT_EQ(change.kind, TurnPass::RollAgain);
    EXPECT_EQ(change.seat, 1);
    EXPECT_EQ(Values(), (std::vector<int>{6}));
    EXPECT_EQ(rules.DICECOUNTER, 1);
}

TEST_F(RulesTest, TurnOrder) {
    struct Case {
        const char* name;
        int seats;
        std::vector<int> removed;
        std::vector<int> finished;
        std::vector<int> order; // from the initial CurrentTurn 2
    };
    const Case cases[] = {
        {"four seats", 4, {}, {}, {3, 0, 1, 2, 3, 0}},
        {"two seats", 2, {}, {}, {0, 2, 0, 2}},
        {"removed seat skipped", 4, {0}, {}, {3, 1, 2, 3, 1}},
        {"finished seat skipped", 4, {}, {1}, {3, 0, 2, 3, 0}},
        {"both skipped", 4, {3}, {1}, {0, 2, 0, 2}},
        {"one seat left plays on", 4, {0, 1, 3}, {}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the seat flags and CurrentTurn. The first row ends on seat 0, and without the
        // reset the two-seat row would begin with seat 2 instead of seat 0.
        rules.Setup(c.seats, 1);
        for (int seat : c.removed) {
            rules.Game[seat].ISAvailable = false;
        }
        for (int seat : c.finished) {
            rules.Game[seat].ISWin = true;
        }
        for (int expected : c.order) {
            // In a two-seat match the seats are 0 and 2. When only one seat is left, the search
            // comes round to that same seat and still reports NextSeat.
            const TurnChange change = rules.NexTurn();
            EXPECT_EQ(change.kind, TurnPass::NextSeat);
            EXPECT_EQ(change.seat, expected);
            EXPECT_EQ(rules.CurrentTurn, expected);
        }
    }
}

TEST_F(RulesTest, NoSeatLeftDoesNotHang) {
    for (GameElements& seat : rules.Game) {
        seat.ISAvailable = false;
    }
    // The search must end after a full round with no seat found. The seat is then -1, so a caller
    // has to look at kind before using it as an index.
    const TurnChange change = rules.NexTurn();
    EXPECT_EQ(change.kind, TurnPass::NoSeat);
    EXPECT_EQ(change.seat, -1);
}

TEST_F(RulesTest, MissedTurnsCostLivesThenRemoveTheSeat) {
    ASSERT_TRUE(rules.PlaceToken(1, 0, 7));
    ASSERT_TRUE(rules.PlaceToken(1, 1, 56));
    const int expected_lives[] = {2, 1, 0};
    for (int life : expected_lives) {
        // The leftovers are set again on each pass, so every missed turn is shown to clear the
        // held values, the bonus and DiceValue.
        Hold({6, 3});
        rules.SpecialMove = 1;
        rules.DiceValue = 6;
        const MissResult miss = rules.MissTurn(1);
        EXPECT_FALSE(miss.removed);
        EXPECT_EQ(miss.life, life);
        EXPECT_TRUE(rules.Game[1].ISAvailable);
        EXPECT_TRUE(rules.DiceArray.empty());
        EXPECT_EQ(rules.SpecialMove, 0);
        EXPECT_EQ(rules.DiceValue, 0);
    }
    // The fourth missed turn removes the seat and takes its tokens off the board.
    const MissResult miss = rules.MissTurn(1);
    EXPECT_TRUE(miss.removed);
    EXPECT_FALSE(rules.Game[1].ISAvailable);
    EXPECT_TRUE(rules.Square(1, 7).Players().empty());
    EXPECT_TRUE(rules.Square(1, 56).Players().empty());
    // Bit n of the mask is index n on the asking seat's own path: seat 1's index 7 is seat 0's
    // index 20.
    EXPECT_EQ(rules.KillMask(0) & (std::uint64_t{1} << 20), 0u) << "a removed token is no victim";
}

// A seat with Life 0 is still in play. Removal comes with the next miss, when there is no life
// left to take.
TEST_F(RulesTest, LifeOneThenTimeOutLeavesZero) {
    rules.Game[2].Life = 1;
    EXPECT_EQ(rules.MissTurn(2).life, 0);
    EXPECT_TRUE(rules.Game[2].ISAvailable);
    rules.Game[3].Life = 0;
    EXPECT_TRUE(rules.MissTurn(3).removed);
}

TEST_F(RulesTest, OneWinnerEndsTheMatch) {
    EXPECT_FALSE(rules.WinCheck());
    for (int token = 0; token < 3; ++token) {
        ASSERT_TRUE(rules.PlaceToken(2, token, 56));
    }
    EXPECT_FALSE(rules.WinCheck());
    // Three tokens home are not enough. The last one arrives by a real move, 50 + 6 = 56, so that
    // a home bonus is pending when WinCheck runs.
    ASSERT_TRUE(rules.PlaceToken(2, 3, 50));
    rules.CurrentTurn = 2;
    Hold({6});
    ASSERT_TRUE(rules.ApplyMove(2, 3, 6));
    // Set by hand, since Hold does not touch it; a 6 left here would ask for another roll after
    // the match has ended.
    rules.DiceValue = 6;
    EXPECT_TRUE(rules.WinCheck());
    EXPECT_TRUE(rules.Game[2].ISWin);
    EXPECT_EQ(std::vector<int>(rules.Winner.begin(), rules.Winner.end()), std::vector<int>{2});
    EXPECT_EQ(rules.SpecialMove, 0) << "the home bonus is cancelled";
    EXPECT_EQ(rules.DiceValue, 0);
    // Asking again changes nothing.
    EXPECT_TRUE(rules.WinCheck());
    EXPECT_EQ(rules.Winner.size(), 1u);
}

TEST_F(RulesTest, EndByLeftCount) {
    struct Case {
        const char* name;
        int seats;
        int removed;
        std::vector<int> winners;
    };
    const Case cases[] = {
        {"four seats, seat 1 removed", 4, 1, {0, 2}},
        {"four seats, seat 0 removed", 4, 0, {2}},
        {"two seats, seat 2 removed", 2, 2, {0}},
        {"two seats, seat 0 removed", 2, 0, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules.Setup(c.seats, 1);
        // In the two-seat rows this also shows that the seats never in play are not counted as
        // having left.
        EXPECT_EQ(rules.LeftCount(), 0);
        EXPECT_FALSE(rules.WinCheck());
        // With no life left, a single missed turn removes the seat, and one removal is enough to
        // end the match in each of these rows.
        rules.Game[c.removed].Life = 0;
        ASSERT_TRUE(rules.MissTurn(c.removed).removed);
        EXPECT_EQ(rules.LeftCount(), 1);
        EXPECT_TRUE(rules.WinCheck());
        EXPECT_EQ(std::vector<int>(rules.Winner.begin(), rules.Winner.end()), c.winners);
        EXPECT_TRUE(rules.WinCheck());
        EXPECT_EQ(std::vector<int>(rules.Winner.begin(), rules.Winner.end()), c.winners)
            << "winners are recorded once";
    }
}

// A seat that has finished is left out of the count even when it is no longer available, so a win
// is not taken for a seat leaving.
TEST_F(RulesTest, FinishedSeatDoesNotCountAsRemoved) {
    rules.Game[1].ISAvailable = false;
    rules.Game[1].ISWin = true;
    EXPECT_EQ(rules.LeftCount(), 0);
}

} // namespace
} // namespace vexo::match
