// The computer's choices: capture first (the last candidate), then leaving base,
// then the furthest token; unusable values dropped. Checked on set positions and
// against a plain reading of the rule over many played positions.
#include "match/ComputerOpponent.h"

#include "match/Board.h"
#include "match/MatchRules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace vexo::match {
namespace {

// The defaults let an expected event be written short: {Move, 0, 2} means no capture and nothing
// dropped. A drop keeps token -1 and value 0, and its faces go into dropped.
struct Recorded {
    enum Kind { Move, Drop } kind;
    int token = -1;
    int value = 0;
    bool captured = false;
    std::vector<int> dropped;
};

class RecordingSink : public MatchEventSink {
public:
    void OnMove(const MoveResult& move) override {
        events.push_back({Recorded::Move, move.token, move.value, move.victim.has_value(), {}});
    }
    // Copies the values, so that they can be compared after the turn has emptied the list in the
    // rules.
    void OnDrop(int, const DiceValues& values) override {
        events.push_back({Recorded::Drop, -1, 0, false, {values.begin(), values.end()}});
    }
    std::vector<Recorded> events;
};

class ComputerOpponentTest : public ::testing::Test {
protected:
    void SetUp() override { rules.Setup(4, 3); }

    // Sets the held values without rolling. Their order matters to the choice: among captures and
    // base exits the last pair found wins, while the furthest-token step looks only at the first
    // value.
    void Hold(std::initializer_list<int> values) {
        rules.DiceArray.clear();
        for (int value : values) {
            rules.DiceArray.PushBack(value);
        }
    }

    MatchRules rules;
};

TEST_F(ComputerOpponentTest, LastCaptureCandidateWins) {
    // Token 1 at 10 captures on 16 with the 6 (seat 1 alone there, its index 3);
    // token 2 at 20 captures on 23 with the 3 (seat 2 alone, its index 49).
    ASSERT_TRUE(rules.PlaceToken(0, 1, 10));
    ASSERT_TRUE(rules.PlaceToken(0, 2, 20));
    ASSERT_TRUE(rules.PlaceToken(1, 0, 3));
    ASSERT_TRUE(rules.PlaceToken(2, 0, 49));
    Hold({6, 3});
    // Tokens are gone through in order, so token 2's capture replaces token 1's although the 6 is
    // held first. The other sums on the path, 10 + 3 = 13 and 20 + 6 = 26, are safe squares.
    const AiDecision first = ComputerOpponent::ChooseMove(rules, 0);
    EXPECT_EQ(first.step, AiStep::Capture);
    EXPECT_EQ(first.token, 2);
    EXPECT_EQ(first.value, 3);

    RecordingSink sink;
    EXPECT_FALSE(ComputerOpponent::AITAKETURN(rules, 0, &sink));
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].token, 2);
    EXPECT_EQ(sink.events[0].value, 3);
    EXPECT_TRUE(sink.events[0].captured);
    EXPECT_EQ(sink.events[1].token, 1) << "the loop goes on with the 6";
    EXPECT_EQ(sink.events[1].value, 6);
    EXPECT_TRUE(sink.events[1].captured);
    // One for each of the two captures.
    EXPECT_EQ(rules.SpecialMove, 2);
    EXPECT_TRUE(rules.DiceArray.empty());
}

TEST_F(ComputerOpponentTest, LeavingBaseBeforeAPathToken) {
    // Token 0 could use the 6 as well (30 + 6 = 36), but a base exit goes first. With two tokens
    // home, token 1 is the only one in base.
    ASSERT_TRUE(rules.PlaceToken(0, 0, 30));
    ASSERT_TRUE(rules.PlaceToken(0, 2, 56));
    ASSERT_TRUE(rules.PlaceToken(0, 3, 56));
    Hold({6});
    const AiDecision decision = ComputerOpponent::ChooseMove(rules, 0);
    EXPECT_EQ(decision.step, AiStep::LeaveBase);
    EXPECT_EQ(decision.token, 1);
    EXPECT_EQ(decision.value, 6);
}

TEST_F(ComputerOpponentTest, LastLeaveBaseCandidate) {
    // Values 1 and 6 with tokens 0 and 2 in base: the last pair is token 2 with the 6.
    ASSERT_TRUE(rules.PlaceToken(0, 1, 30));
    ASSERT_TRUE(rules.PlaceToken(0, 3, 40));
    // The 1 is held last, so token 2 with the 1 is the last pair found and replaces token 2 with
    // the 6.
    Hold({6, 1});
    const AiDecision decision = ComputerOpponent::ChooseMove(rules, 0);
    EXPECT_EQ(decision.step, AiStep::LeaveBase);
    EXPECT_EQ(decision.token, 2);
    EXPECT_EQ(decision.value, 1);
}

TEST_F(ComputerOpponentTest, FurthestTokenMoves) {
    ASSERT_TRUE(rules.PlaceToken(0, 0, 10));
    ASSERT_TRUE(rules.PlaceToken(0, 1, 30));
    // Tokens at home have the highest index but cannot walk, so they must not count as furthest.
    ASSERT_TRUE(rules.PlaceToken(0, 2, 56));
    ASSERT_TRUE(rules.PlaceToken(0, 3, 56));
    Hold({4});
    const AiDecision decision = ComputerOpponent::ChooseMove(rules, 0);
    EXPECT_EQ(decision.step, AiStep::Furthest);
    EXPECT_EQ(decision.token, 1);
    EXPECT_EQ(decision.value, 4);
}

TEST_F(ComputerOpponentTest, FurthestSkipsATokenThatCannotUseTheValue) {
    ASSERT_TRUE(rules.PlaceToken(0, 0, 10));
    ASSERT_TRUE(rules.PlaceToken(0, 1, 53)); // 53 + 4 overshoots
    // Token 2 ties with token 0 at index 10, so the result also shows which of two equals is
    // taken.
    ASSERT_TRUE(rules.PlaceToken(0, 2, 10));
    ASSERT_TRUE(rules.PlaceToken(0, 3, 56));
    Hold({4});
    const AiDecision decision = ComputerOpponent::ChooseMove(rules, 0);
    EXPECT_EQ(decision.step, AiStep::Furthest);
    EXPECT_EQ(decision.token, 0) << "equal indices keep token order";
}

TEST_F(ComputerOpponentTest, NoCaptureIntoTheHomeColumn) {
    // Seat 1's index 51 would be ring square 12 if the ring went on; a lone seat-0
    // token stands there. Token 0 at 48 with a 3 enters the home column instead.
    ASSERT_TRUE(rules.PlaceToken(0, 0, 12));
    ASSERT_TRUE(rules.PlaceToken(1, 0, 48));
    ASSERT_TRUE(rules.PlaceToken(1, 1, 52));
    ASSERT_TRUE(rules.PlaceToken(1, 2, 56));
    ASSERT_TRUE(rules.PlaceToken(1, 3, 56));
    // 48 + 3 = 51 lies past the last ring index, 50, so no capture is looked for there. Token 1 is
    // then the furthest that can use the 3: 52 + 3 = 55.
    Hold({3});
    const AiDecision decision = ComputerOpponent::ChooseMove(rules, 1);
    EXPECT_EQ(decision.step, AiStep::Furthest);
    EXPECT_EQ(decision.token, 1);
}

TEST_F(ComputerOpponentTest, BaseTokenLooksAtTheSquareItsValueWouldReach) {
    // A lone opponent at index 5: a base token with a 6 counts as a capture
    // candidate, though leaving base puts it on the safe start square.
    ASSERT_TRUE(rules.PlaceToken(1, 0, 44)); // seat 0 index 5
    ASSERT_TRUE(rules.PlaceToken(0, 3, 30));
    // The target is counted from the base index: -1 + 6 = 5, where seat 1 stands alone. Tokens 0,
    // 1 and 2 all qualify, and the last of them is taken.
    Hold({6});
    const AiDecision decision = ComputerOpponent::ChooseMove(rules, 0);
    EXPECT_EQ(decision.step, AiStep::Capture);
    EXPECT_EQ(decision.token, 2);
    // ApplyMove puts a token from base on index 0 whatever the face, so a Capture step does not
    // promise a victim. Code that reports a capture must go by the move's victim.
    const auto move = rules.ApplyMove(0, decision.token, decision.value);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->to, 0);
    EXPECT_FALSE(move->victim);
    EXPECT_EQ(rules.Token(1, 0).Index, 44);
}

TEST_F(ComputerOpponentTest, UnusableValuesAreDropped) {
    struct Case {
        const char* name;
        std::initializer_list<int> values;
        std::vector<Recorded> expected;
    };
    // With token 0 at 53 and the others home, only 1, 2 and 3 can be used. Before a move, unusable
    // values go one at a time, each with its own event. After the 2 has brought the token to 55,
    // neither the 5 nor the 4 fits, and both go in a single event.
    const Case cases[] = {
        {"first dropped, second played",
         {5, 2},
         {{Recorded::Drop, -1, 0, false, {5}}, {Recorded::Move, 0, 2}}},
        {"nothing usable",
         {5, 4},
         {{Recorded::Drop, -1, 0, false, {5}}, {Recorded::Drop, -1, 0, false, {4}}}},
        {"played, then the rest dropped",
         {2, 5, 4},
         {{Recorded::Move, 0, 2}, {Recorded::Drop, -1, 0, false, {5, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules.Setup(4, 3);
        ASSERT_TRUE(rules.PlaceToken(0, 0, 53));
        for (int token = 1; token < 4; ++token) {
            ASSERT_TRUE(rules.PlaceToken(0, token, 56));
        }
        Hold(c.values);
        RecordingSink sink;
        EXPECT_FALSE(ComputerOpponent::AITAKETURN(rules, 0, &sink));
        // Must stop the test when the counts differ, as the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(sink.events.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(sink.events[i].kind, c.expected[i].kind) << i;
            EXPECT_EQ(sink.events[i].token, c.expected[i].token) << i;
            EXPECT_EQ(sink.events[i].value, c.expected[i].value) << i;
            EXPECT_EQ(sink.events[i].dropped, c.expected[i].dropped) << i;
        }
        EXPECT_TRUE(rules.DiceArray.empty());
    }
}

TEST_F(ComputerOpponentTest, ValuesThatAreNotFacesNeverMoveATokenOrHang) {
    ASSERT_TRUE(rules.PlaceToken(0, 0, 10));
    // Three proper faces give the list its length; two of them are then overwritten in place.
    Hold({1, 1, 2});
    // Planted past the list's checks: not faces.
    rules.DiceArray[0] = 9;
    // Added to index 10 without a check, 9 would reach 19 and -3 would walk back to 7, both real
    // squares. The token must end at 10 + 2 = 12, and the list must still be emptied for the turn
    // to end.
    rules.DiceArray[1] = -3;
    RecordingSink sink;
    EXPECT_FALSE(ComputerOpponent::AITAKETURN(rules, 0, &sink));
    EXPECT_TRUE(rules.DiceArray.empty());
    for (const Recorded& event : sink.events) {
        if (event.kind == Recorded::Move) {
            EXPECT_EQ(event.value, 2) << "only the face is played";
        }
    }
    EXPECT_EQ(rules.Token(0, 0).Index, 12);
}

TEST_F(ComputerOpponentTest, AITAKETURNReportsTheWin) {
    ASSERT_TRUE(rules.PlaceToken(3, 0, 51));
    for (int token = 1; token < 4; ++token) {
        ASSERT_TRUE(rules.PlaceToken(3, token, 56));
    }
    // 51 + 5 = 56 brings the last token home. The 2 stays unplayed, so a single event is expected
    // and the call returns true.
    Hold({5, 2});
    RecordingSink sink;
    EXPECT_TRUE(ComputerOpponent::AITAKETURN(rules, 3, &sink));
    ASSERT_EQ(sink.events.size(), 1u) << "nothing is played after the win";
    EXPECT_EQ(std::vector<int>(rules.Winner.begin(), rules.Winner.end()), std::vector<int>{3});
}

// The rule read plainly, with IsWalk and IsCanKill on each pair.
AiDecision PlainChoice(const MatchRules& rules, int seat) {
    // Holds AiStep::None until a pair is found, which is how the steps below tell whether to go
    // on. An empty list returns here, before DiceArray[0] is read.
    AiDecision found;
    if (rules.DiceArray.empty()) {
        return found;
    }
    const GameElements& elements = rules.Game[seat];
    for (int token = 0; token < 4; ++token) {
        for (int value : rules.DiceArray) {
            const Player& player = elements.Player[token];
            const int d = player.Index + value;
            // The limit of 50 is tested first, so only ring squares are asked about. For a token
            // in base, d is -1 plus the face: 0 for a 1 and 5 for a 6.
            if (d <= 50 && player.IsWalk(value) && MatchRules::IsCanKill(seat, rules.Square(seat, d))) {
                // No break here or in the next step: each hit overwrites the one before, which
                // makes the last pair win.
                found = {AiStep::Capture, token, value};
            }
        }
    }
    if (found.step != AiStep::None) {
        return found;
    }
    for (int token = 0; token < 4; ++token) {
        for (int value : rules.DiceArray) {
            const Player& player = elements.Player[token];
            if (player.IsWalk(value) && !player.IsActive) {
                found = {AiStep::LeaveBase, token, value};
            }
        }
    }
    if (found.step != AiStep::None) {
        return found;
    }
    // Only the first held value is tried in this step. If no token can use it, it is dropped even
    // when a later value would fit, and the next call looks at the rest.
    const int value = rules.DiceArray[0];
    std::vector<int> candidates;
    for (int token = 0; token < 4; ++token) {
        if (elements.Player[token].IsWalk(value)) {
            candidates.push_back(token);
        }
    }
    if (candidates.empty()) {
        return {AiStep::Drop, -1, value};
    }
    // The sort must be stable: tokens with equal indices keep their order, so the lowest-numbered
    // one is taken.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return elements.Player[a].Index > elements.Player[b].Index; });
    return {AiStep::Furthest, candidates[0], value};
}

// KillMask keeps one bit for each index of a seat's own path. Asking IsCanKill about each ring
// square again shows whether the mask has kept up with the moves. Bits from 51 up must stay clear,
// as captures happen only on the ring. A failed ASSERT leaves this helper only, not the caller's
// loop.
void ExpectKillMasksMatchTheBoard(const MatchRules& rules) {
    for (int seat = 0; seat < 4; ++seat) {
        for (int index = 0; index <= 50; ++index) {
            const bool bit = (rules.KillMask(seat) >> index) & 1u;
            ASSERT_EQ(bit, MatchRules::IsCanKill(seat, rules.Square(seat, index))) << seat << ":" << index;
        }
        ASSERT_EQ(rules.KillMask(seat) >> 51, 0u);
    }
}

TEST(ComputerOpponentPlayTest, ChoicesMatchThePlainRuleOverPlayedMatches) {
    MatchRules rules;
    int decisions = 0;
    int captures = 0;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        rules.Setup(seed % 2 == 0 ? 4 : 2, seed);
        // The limit on turns makes a match that never finishes fail at the check after the loop
        // rather than hang.
        for (int turn = 0; turn < 5000 && !rules.WinCheck(); ++turn) {
            const int seat = rules.NexTurn().seat;
            rules.BeginRolling();
            RollOutcome outcome;
            // Rolling repeats while the rules grant another roll, and the held values are played
            // only afterwards. If the rolls leave the list empty, the playing loop is skipped.
            do {
                outcome = rules.Roll();
            } while (outcome == RollOutcome::RollAgain);
            while (!rules.DiceArray.empty()) {
                // Both choices are made on the same position, before either is applied, and must
                // agree in step, token and value.
                const AiDecision plain = PlainChoice(rules, seat);
                const AiDecision fast = ComputerOpponent::ChooseMove(rules, seat);
                ASSERT_EQ(fast.step, plain.step) << "seed " << seed << " turn " << turn;
                ASSERT_EQ(fast.token, plain.token) << "seed " << seed << " turn " << turn;
                ASSERT_EQ(fast.value, plain.value) << "seed " << seed << " turn " << turn;
                ++decisions;
                if (fast.step == AiStep::Drop) {
                    // The choice does not remove the value itself. Without this call the list
                    // would never empty and the loop would not end.
                    rules.DropValue(fast.value);
                    continue;
                }
                const auto move = rules.ApplyMove(seat, fast.token, fast.value);
                ASSERT_TRUE(move);
                captures += move->victim ? 1 : 0;
                ExpectKillMasksMatchTheBoard(rules);
                // The win is asked about only when a token has reached home. The break leaves the
                // other values unplayed, and the condition of the turn loop then ends the match.
                if (move->reached_home && rules.WinCheck()) {
                    break;
                }
            }
        }
        ASSERT_TRUE(rules.WinCheck()) << "seed " << seed << " did not end";
    }
    // Guards against a run that agrees only because hardly anything was played.
    EXPECT_GT(decisions, 10000);
    EXPECT_GT(captures, 100) << "the positions must include captures to mean anything";
}

TEST(GridElementTest, LoneSeatsForEveryMixOfCounts) {
    // Every mix of 0..4 tokens per seat on seat 0's index 20 (an unsafe ring square).
    const int index_for_seat[4] = {20, 7, 46, 33};
    // 625 is 5 to the power 4: mix is read as four base-five digits, one count for each seat. Mix
    // 7 gives two tokens for seat 0, one for seat 1 and none for the others.
    for (int mix = 0; mix < 625; ++mix) {
        MatchRules rules;
        int counts[4];
        for (int seat = 0, rest = mix; seat < 4; ++seat, rest /= 5) {
            counts[seat] = rest % 5;
            for (int token = 0; token < counts[seat]; ++token) {
                ASSERT_TRUE(rules.PlaceToken(seat, token, index_for_seat[seat]));
            }
        }
        const GridElement& square = rules.Square(0, 20);
        unsigned expected_lone = 0;
        for (int seat = 0; seat < 4; ++seat) {
            ASSERT_EQ(square.CountOf(seat), counts[seat]);
            // A seat's bit is set only for a count of exactly one. Mix 7 gives 2, the bit of seat
            // 1.
            expected_lone |= counts[seat] == 1 ? 1u << seat : 0u;
        }
        ASSERT_EQ(square.LoneSeats(), expected_lone) << mix;
        for (int seat = 0; seat < 4; ++seat) {
            // A seat's own lone token does not count for it. In mix 7 the answer is false for seat
            // 1 and true for the other three.
            ASSERT_EQ(square.HasLoneTokenBesides(seat), (expected_lone & ~(1u << seat)) != 0) << mix;
        }
        ExpectKillMasksMatchTheBoard(rules);
    }
}

} // namespace
} // namespace vexo::match
