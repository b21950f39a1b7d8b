// The computer's turns inside the offline match: rolling with its waits and voices, and
// the moves it plays.

#include "MatchTestKit.h"
#include "match/Board.h"

#include <gtest/gtest.h>

namespace {

using vexo::match::MatchSetup;
using vexo::match::testkit::MatchKit;

MatchSetup ComputerMatch() {
    return vexo::match::testkit::Seats(2, true);
}

// Seat 0 rolls a 2 with nothing to move, so the turn passes to the computer's seat 2.
void PassToTheComputer(MatchKit& kit) {
    kit.StartMatch();
    kit.game->rules.ExpactedDice = 2;
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(2.2);
    ASSERT_EQ(kit.game->rules.CurrentTurn, 2);
}

TEST(ComputerTurn, ThreeSixesSayYouMissedItAndPassAfterTwoSeconds) {
    MatchKit kit(ComputerMatch(), true, 2);
    PassToTheComputer(kit);
    EXPECT_EQ(kit.output.plays.back().clip, kit.sound->clipOtherTurn);
    EXPECT_FLOAT_EQ(kit.output.plays.back().volume, 0.7f);
    EXPECT_FALSE(kit.DiceReady(2)) << "nobody taps the computer's dice";
    kit.game->rules.ExpactedDice = 6;
    // 2 s, 0.5 s, then three rolls of 0.5 s with 0.5 s between them.
    kit.Run(2.5 + 0.5 + 1.0 + 1.0 + 0.1);
    EXPECT_EQ(kit.output.Count(kit.sound->clipSoGood), 1) << "the second six in a row";
    EXPECT_EQ(kit.output.Count(kit.sound->clipYouMissit), 1);
    EXPECT_EQ(kit.game->rules.CurrentTurn, 2);
    kit.Run(2.0);
    EXPECT_EQ(kit.game->rules.CurrentTurn, 0);
    EXPECT_TRUE(kit.game->rules.DiceArray.empty());
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(kit.game->rules.Game[2].Player[t].Index, -1) << "nothing moved";
    }
}

TEST(ComputerTurn, CaptureSaysOhNoBeforeTheCaptureSoundAndRollsAgain) {
    MatchKit kit(ComputerMatch(), true, 2);
    PassToTheComputer(kit);
    // While the computer waits to roll: seat 0's token on seat 2's index 10.
    kit.game->rules.PlaceToken(0, 1, 36);
    kit.game->rules.PlaceToken(2, 0, 7);
    kit.game->rules.PlaceToken(2, 1, 20);
    ASSERT_EQ(vexo::match::SquareNumber(0, 36), vexo::match::SquareNumber(2, 10));
    kit.game->rules.ExpactedDice = 3;
    // 2 s, 0.5 s, the roll (0.5 s), 2 s, then four hops and the victim's walk back.
    kit.Run(2.5 + 0.5 + 2.0 + 0.12 * 4 + 0.05);
    const auto& plays = kit.output.plays;
    int oh_no = -1;
    int kill = -1;
    for (int k = 0; k < static_cast<int>(plays.size()); ++k) {
        if (plays[k].clip == kit.sound->clipOhNo) {
            oh_no = k;
        }
        if (plays[k].clip == kit.sound->clipKill) {
            kill = k;
        }
    }
    ASSERT_GE(oh_no, 0);
    ASSERT_GE(kill, 0);
    EXPECT_LT(oh_no, kill);
    EXPECT_EQ(kit.game->rules.Game[2].Player[0].Index, 10) << "the capture beats the furthest token";
    EXPECT_EQ(kit.game->rules.Game[2].Player[1].Index, 20);
    kit.Run(3.5);
    EXPECT_EQ(kit.game->rules.Game[0].Player[1].Index, -1);
    EXPECT_EQ(kit.game->TokenButton(0, 1)->Parent()->Name(), "Base_0");
    // The bonus: the computer plays again instead of passing to seat 0.
    EXPECT_EQ(kit.game->rules.CurrentTurn, 2);
}

TEST(ComputerTurn, SixLeavesBaseBeforeMovingTheTokenOnThePath) {
    MatchKit kit(ComputerMatch(), true, 2);
    PassToTheComputer(kit);
    kit.game->rules.PlaceToken(2, 3, 30);
    kit.game->rules.ExpactedDice = 6;
    kit.Run(2.5 + 0.5);
    // The second roll is a 4: the six leaves base, the four moves the token at 30.
    kit.game->rules.ExpactedDice = 4;
    kit.Run(1.0 + 2.0 + 1.2 + 0.2 + 0.12 * 5 + 0.1);
    const auto& seat = kit.game->rules.Game[2];
    int out_of_base = 0;
    for (int t = 0; t < 3; ++t) {
        out_of_base += seat.Player[t].Index >= 0 ? 1 : 0;
    }
    EXPECT_EQ(out_of_base, 1);
    EXPECT_EQ(seat.Player[3].Index, 34);
}

} // namespace
