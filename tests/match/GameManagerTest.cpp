#include "match/GameManager.h"

#include "MatchTestKit.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "match/Board.h"
#include "match/BoardView.h"
#include "support/RecordingOverlays.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace {

using vexo::match::GameManager;
using vexo::match::MatchSetup;
using vexo::match::testkit::MatchKit;

using vexo::match::testkit::Seats;

TEST(GameManagerTurns, FirstTurnOrder) {
    {
        SCOPED_TRACE("two seats start with seat 0");
        MatchKit kit(Seats(2, false));
        kit.StartMatch();
        EXPECT_EQ(kit.game->rules.CurrentTurn, 0);
        EXPECT_TRUE(kit.DiceReady(0));
        EXPECT_FALSE(kit.DiceReady(2));
        EXPECT_FALSE(kit.root.Find("Panel_1")->ActiveSelf());
        EXPECT_FALSE(kit.root.Find("Token_3_0")->ActiveSelf());
    }
    {
        SCOPED_TRACE("four seats start with seat 3, then 0, 1, 2");
        MatchKit kit(Seats(4, false), true, 2);
        kit.StartMatch();
        std::vector<int> order;
        for (int turn = 0; turn < 4; ++turn) {
            const int seat = kit.game->rules.CurrentTurn;
            order.push_back(seat);
            ASSERT_TRUE(kit.TapDice(seat));
            // A 2 with every token in base moves nothing: the turn passes 1.5 s after the roll.
            kit.Run(2.2);
        }
        EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 2}));
    }
}

TEST(GameManagerChoice, AllInBaseLeavesAutomatically) {
    struct Row {
        const char* name;
        std::vector<int> rolls;
        int leaves_with;
    };
    const Row rows[] = {
        {"one value, a 1", {1}, 1},
        {"6 then 3", {6, 3}, 6},
        {"6 then 1: the player has to choose", {6, 1}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MatchKit kit(Seats(2, false), true, row.rolls.front());
        kit.StartMatch();
        for (int roll : row.rolls) {
            kit.game->rules.ExpactedDice = roll;
            ASSERT_TRUE(kit.TapDice(0));
            kit.Run(0.6);
        }
        kit.Run(1.2);
        const auto& token0 = kit.game->rules.Game[0].Player[0];
        if (row.leaves_with == 0) {
            EXPECT_EQ(token0.Index, -1);
            EXPECT_TRUE(kit.game->TokenPulsing(0, 0)) << "every token waits for the tap";
            EXPECT_TRUE(kit.game->TokenPulsing(0, 3));
            continue;
        }
        EXPECT_EQ(token0.Index, 0);
        EXPECT_EQ(kit.game->TokenButton(0, 0)->Parent(),
                  kit.game->SquareNode(vexo::match::SquareNumber(0, 0)));
        // The value that took it out is spent: with 6 then 3 only the 3 is left.
        EXPECT_EQ(kit.game->rules.DiceArray.Contains(3), row.rolls.size() == 2);
        EXPECT_FALSE(kit.game->rules.DiceArray.Contains(row.leaves_with));
        for (int t = 1; t < 4; ++t) {
            EXPECT_EQ(kit.game->rules.Game[0].Player[t].Index, -1);
        }
    }
}

TEST(GameManagerChoice, OneMovableTokenWaitsForTheTap) {
    MatchKit kit(Seats(2, false), true, 4);
    kit.StartMatch();
    kit.game->rules.PlaceToken(0, 2, 10);
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(1.0);
    EXPECT_TRUE(kit.game->TokenPulsing(0, 2));
    EXPECT_FALSE(kit.game->TokenPulsing(0, 0));
    kit.Run(5);
    EXPECT_EQ(kit.game->rules.Game[0].Player[2].Index, 10) << "nothing moves before the tap";
    // The hint runs over squares 10 to 14: five points.
    ASSERT_TRUE(vexo::match::HintManager::Instance != nullptr);
    EXPECT_EQ(vexo::match::HintManager::Instance->Lrs[0].shown, true);
    ASSERT_TRUE(kit.TapToken(0, 2));
    kit.Run(2);
    EXPECT_EQ(kit.game->rules.Game[0].Player[2].Index, 14);
    EXPECT_FALSE(kit.game->TokenPulsing(0, 2));
}

TEST(GameManagerChoice, OneTokenWithSeveralValuesMovesAtOnce) {
    MatchKit kit(Seats(2, false), true, 6);
    kit.StartMatch();
    // Token 1 on the path, the others home: only it can use the values.
    kit.game->rules.PlaceToken(0, 0, 56);
    kit.game->rules.PlaceToken(0, 2, 56);
    kit.game->rules.PlaceToken(0, 3, 56);
    kit.game->rules.PlaceToken(0, 1, 20);
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    kit.game->rules.ExpactedDice = 2;
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    // No tap: the first usable value (6) walks at once.
    kit.Run(2.5);
    EXPECT_EQ(kit.game->rules.Game[0].Player[1].Index, 26);
    // One value and one token left: now it waits for the tap.
    EXPECT_TRUE(kit.game->TokenPulsing(0, 1));
    kit.Run(3);
    EXPECT_EQ(kit.game->rules.Game[0].Player[1].Index, 26);
    ASSERT_TRUE(kit.TapToken(0, 1));
    kit.Run(1);
    EXPECT_EQ(kit.game->rules.Game[0].Player[1].Index, 28);
}

TEST(GameManagerChoice, SixThenThreeOpensThePopupForThePathToken) {
    MatchKit kit(Seats(2, false), true, 6);
    kit.StartMatch();
    kit.game->rules.PlaceToken(0, 1, 5);
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    kit.game->rules.ExpactedDice = 3;
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    ASSERT_TRUE(kit.game->TokenPulsing(0, 1));
    ASSERT_TRUE(kit.game->TokenPulsing(0, 0));

    ASSERT_TRUE(kit.TapToken(0, 1));
    ASSERT_TRUE(kit.PopupOpen());
    auto* b0 = kit.ButtonNamed("DButton_0");
    auto* b1 = kit.ButtonNamed("DButton_1");
    EXPECT_TRUE(b0->ActiveSelf());
    EXPECT_TRUE(b1->ActiveSelf());
    EXPECT_FALSE(kit.ButtonNamed("DButton_2")->ActiveSelf());
    EXPECT_EQ(b0->FindAs<vexo::engine::Text>("DButtonText_0")->GetText(), "6");
    EXPECT_EQ(b1->FindAs<vexo::engine::Text>("DButtonText_1")->GetText(), "3");

    // Tapping a base token instead leaves base with the 6 at once.
    ASSERT_TRUE(kit.TapToken(0, 0));
    EXPECT_FALSE(kit.PopupOpen());
    kit.Run(1.2);
    EXPECT_EQ(kit.game->rules.Game[0].Player[0].Index, 0);
    EXPECT_EQ(kit.game->rules.DiceArray.size(), 1u);
    EXPECT_EQ(kit.game->rules.DiceArray[0], 3);
}

TEST(GameManagerChoice, PopupIsKeptOnScreen) {
    struct Row {
        const char* name;
        int seat;
        int token;
        int index;
    };
    // Seat 0's start column lies left of the centre; the right arm is near the right edge.
    const Row rows[] = {{"near the left edge", 0, 1, 11}, {"near the right edge", 0, 1, 24}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MatchKit kit(Seats(2, false), true, 6);
        kit.StartMatch();
        kit.game->rules.PlaceToken(row.seat, row.token, row.index);
        kit.game->rules.PlaceToken(row.seat, 2, 30);
        ASSERT_TRUE(kit.TapDice(0));
        kit.Run(0.6);
        kit.game->rules.ExpactedDice = 3;
        ASSERT_TRUE(kit.TapDice(0));
        kit.Run(0.6);
        // Put the popup's token hard against the edge so the popup would stick out.
        auto* token = kit.game->TokenButton(row.seat, row.token);
        const float edge_x = row.index == 11 ? -530.0f : 530.0f;
        token->SetWorldPosition({edge_x, token->WorldPosition().y});
        ASSERT_TRUE(kit.TapToken(row.seat, row.token));
        ASSERT_TRUE(kit.PopupOpen());
        EXPECT_GE(kit.game->View().leftHandle->WorldPosition().x, kit.game->View().minScreenX - 0.01f);
        EXPECT_LE(kit.game->View().rightHandle->WorldPosition().x, kit.game->View().maxScreenX + 0.01f);
        EXPECT_NE(kit.game->View().valueSelectionContainer->LocalPosition().x, 0.0f);
    }
}

// The value chooser never hides another token the player may move: above its token, or
// below it when a movable token lies above.
TEST(GameManagerChoice, ThePopupLeavesTheOtherMovableTokensInSight) {
    struct Row {
        const char* name;
        float other_dy; // where the other movable token stands, above (+) or below the tapped one
        bool above;
    };
    const Row rows[] = {
        {"a movable token just above", 110, false},
        {"a movable token just below", -110, true},
        {"nothing near", 400, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MatchKit kit(Seats(2, false), true, 6);
        kit.StartMatch();
        kit.game->rules.PlaceToken(0, 1, 20);
        kit.game->rules.PlaceToken(0, 2, 30);
        ASSERT_TRUE(kit.TapDice(0));
        kit.Run(0.6);
        kit.game->rules.ExpactedDice = 3;
        ASSERT_TRUE(kit.TapDice(0));
        kit.Run(0.6);
        auto* token = kit.game->TokenButton(0, 1);
        auto* other = kit.game->TokenButton(0, 2);
        ASSERT_TRUE(kit.game->TokenPulsing(0, 2));
        // In the middle of the board, away from the yards and their base tokens.
        token->SetWorldPosition({0, 0});
        other->SetWorldPosition({0, row.other_dy});
        ASSERT_TRUE(kit.TapToken(0, 1));
        ASSERT_TRUE(kit.PopupOpen());
        auto& view = kit.game->View();
        const float popup_y = view.ValueSelectionPanel->WorldPosition().y;
        EXPECT_EQ(popup_y > token->WorldPosition().y, row.above);
        // The popup's card and the other token do not meet.
        vexo::engine::Node* bg = view.valueSelectionContainer->Find("PopupBg");
        const float half = bg->Size().y / 2 + other->Size().y / 2;
        EXPECT_GE(std::fabs(bg->WorldPosition().y - other->WorldPosition().y), half - 0.01f);
    }
}

TEST(GameManagerClock, TimeOutCostsALifeThenRemoves) {
    MatchKit kit(Seats(2, false), true, 2);
    kit.StartMatch();
    auto& seat0 = kit.game->rules.Game[0];
    auto* timer_text = kit.root.FindAs<vexo::engine::Text>("Timertext_0");
    // The first turn started 0.1 s before StartMatch returned.
    kit.Run(30.8);
    EXPECT_EQ(timer_text->GetText(), "01");
    EXPECT_EQ(seat0.Life, 3) << "the time runs out only at 31 s";
    kit.Run(0.2);
    EXPECT_EQ(seat0.Life, 2);
    EXPECT_EQ(kit.root.FindAs<vexo::engine::Image>("Heart_0_2")->Sprite(), "match/heart_off");
    EXPECT_EQ(kit.game->rules.CurrentTurn, 2);
    // Seat 2 and seat 0 keep letting the time run out: seat 0 is removed at its fourth.
    for (int k = 0; k < 5; ++k) {
        kit.Run(31.05);
    }
    EXPECT_EQ(seat0.Life, 0);
    EXPECT_TRUE(seat0.ISAvailable);
    kit.Run(31.05 * 2);
    EXPECT_FALSE(seat0.ISAvailable);
    EXPECT_TRUE(kit.root.Find("Left_0")->ActiveSelf());
    EXPECT_FALSE(kit.root.Find("Token_0_0")->ActiveSelf());
    // One seat removed ends a two-seat match: seat 2 is the winner.
    EXPECT_TRUE(kit.results.shown);
    EXPECT_EQ(kit.results.winners, (std::vector<int>{2}));
}

TEST(GameManagerClock, CueTimesWithinATurn) {
    MatchKit kit(Seats(2, false), true, 2);
    kit.StartMatch();
    const auto& plays = kit.output.plays;
    ASSERT_FALSE(plays.empty());
    ASSERT_EQ(plays.back().clip, kit.sound->clipYourTurn);
    EXPECT_EQ(plays.back().source, "ADSExtra");
    EXPECT_FLOAT_EQ(plays.back().volume, 0.2f);
    const double turn_start = plays.back().at;
    kit.Run(25);
    auto find = [&](const std::string& clip) {
        for (const auto& p : plays) {
            if (p.clip == clip && p.at >= turn_start) {
                return p;
            }
        }
        return vexo::match::testkit::PlayRecord{};
    };
    const auto quick = find(kit.sound->clipBeQuick);
    EXPECT_EQ(quick.source, "ADSVocal");
    EXPECT_NEAR(quick.at - turn_start, 21, 0.05);
    const auto tick = find(kit.sound->clipclock);
    EXPECT_EQ(tick.source, "ADSClock");
    EXPECT_TRUE(tick.loop);
    EXPECT_NEAR(tick.at - turn_start, 25, 0.05);
    // The next turn's clock stops the tick.
    kit.Run(6.5);
    ASSERT_FALSE(kit.output.pauses.empty());
    EXPECT_EQ(kit.output.pauses.back(), "ADSClock");
}

TEST(GameManagerSkip, IgnoredDuringAWalkAndCostsALifeOtherwise) {
    MatchKit kit(Seats(2, false), true, 5);
    kit.StartMatch();
    kit.game->rules.PlaceToken(0, 0, 3);
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    ASSERT_TRUE(kit.TapToken(0, 0));
    kit.Run(0.3);
    ASSERT_TRUE(kit.game->MoveInProgress);
    ASSERT_TRUE(kit.Tap("SkipButton"));
    EXPECT_EQ(kit.game->rules.Game[0].Life, 3);
    EXPECT_EQ(kit.game->rules.CurrentTurn, 0);
    kit.Run(2);
    EXPECT_EQ(kit.game->rules.Game[0].Player[0].Index, 8);
    // Now seat 2 plays; a skip costs it a life and passes the turn.
    ASSERT_EQ(kit.game->rules.CurrentTurn, 2);
    ASSERT_TRUE(kit.Tap("SkipButton"));
    EXPECT_EQ(kit.game->rules.Game[2].Life, 2);
    EXPECT_EQ(kit.game->rules.CurrentTurn, 0);
    EXPECT_EQ(kit.output.plays.back().source, "ADSExtra") << "the new turn's voice follows the tap sound";
}

TEST(GameManagerCapture, VictimWalksBackAndCapturerRollsAgain) {
    MatchKit kit(Seats(2, false), true, 3);
    kit.StartMatch();
    // Seat 2's token at its index 6 stands on seat 0's index 32 (26 squares ahead).
    kit.game->rules.PlaceToken(2, 0, 6);
    kit.game->rules.PlaceToken(0, 0, 29);
    ASSERT_EQ(vexo::match::SquareNumber(0, 32), vexo::match::SquareNumber(2, 6));
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    ASSERT_TRUE(kit.TapToken(0, 0));
    // Four hops of 0.12 s, then the victim jumps back one square every 0.07 s.
    kit.Run(0.12 * 4 + 0.01);
    auto* victim = kit.game->TokenButton(2, 0);
    EXPECT_EQ(victim->Parent(), kit.game->View().TopUI);
    std::vector<vexo::engine::Vec2> seen;
    for (int k = 0; k < 55; ++k) {
        if (seen.empty() || !(seen.back() == victim->LocalPosition())) {
            seen.push_back(victim->LocalPosition());
        }
        kit.Run(0.01);
    }
    // The victim stands on each square of its own path from index 6 down to 0 in turn.
    std::vector<vexo::engine::Vec2> expected;
    for (int j = 6; j >= 0; --j) {
        expected.push_back(vexo::match::BoardView::SquarePosition(vexo::match::SquareNumber(2, j)));
    }
    ASSERT_GE(seen.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(seen[seen.size() - expected.size() + k], expected[k]) << "jump " << k;
    }
    kit.Run(0.5);
    EXPECT_EQ(kit.game->rules.Game[2].Player[0].Index, -1);
    EXPECT_EQ(victim->Parent()->Name(), "Base_2");
    EXPECT_EQ(kit.output.Count(kit.sound->clipKill), 1);
    kit.Run(0.5);
    EXPECT_EQ(kit.game->rules.CurrentTurn, 0) << "a capture earns another turn";
    EXPECT_TRUE(kit.DiceReady(0));
}

} // namespace

namespace {

TEST(GameManagerExit, LeavingMidTurnStopsTheClockTick) {
    MatchKit kit(Seats(2, false), true, 2);
    kit.StartMatch();
    kit.Run(25.5);
    ASSERT_TRUE(kit.sound->ADSClock.playing);
    ASSERT_TRUE(kit.Tap("BackButton"));
    EXPECT_TRUE(kit.root.Find("ExitUI")->ActiveSelf());
    ASSERT_TRUE(kit.Tap("ExitYes"));
    EXPECT_EQ(kit.loaded_scene, 1);
    // The scene change destroys the controller.
    kit.game.reset();
    EXPECT_FALSE(kit.sound->ADSClock.playing);
    EXPECT_EQ(kit.output.pauses.back(), "ADSClock");
}

} // namespace

namespace {

// The app's services as the match uses them: the loader goes at the start and comes back on
// leaving; seat 0's picture is asked for once, for seat 0's panel, and its owner ends with the
// controller, so a download that lands after the match is dropped.
TEST(GameManagerServices, LoaderAndSeatZeroPicture) {
    MatchKit kit(Seats(2, true));
    vexo::testing::RecordingOverlays overlays(kit.loop.Scheduler());
    std::vector<vexo::engine::Image*> asked;
    vexo::engine::LifetimeToken owner;
    kit.services.overlays = &overlays;
    kit.services.load_profile_pic = [&](vexo::engine::Image& picture, vexo::engine::LifetimeToken token) {
        asked.push_back(&picture);
        owner = token;
    };
    kit.Build(Seats(2, true));
    kit.StartMatch();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), kit.game->View().UIPlayer[0].ProfilePic);
    EXPECT_TRUE(owner.Alive());
    EXPECT_EQ(overlays.hud_calls, (std::vector<std::string>{"hide"}));

    ASSERT_TRUE(kit.Tap("BackButton"));
    ASSERT_TRUE(kit.Tap("ExitYes"));
    EXPECT_EQ(overlays.hud_calls, (std::vector<std::string>{"hide", "show Loading..."}));
    kit.game.reset();
    EXPECT_FALSE(owner.Alive());
}

// What a seat's clock badge shows: its digits and whether it is at rest (dimmed).
struct Badge {
    std::string text;
    bool at_rest = false;
    friend bool operator==(const Badge&, const Badge&) = default;
};

Badge BadgeOf(MatchKit& kit, int seat) {
    return {kit.root.FindAs<vexo::engine::Text>("Timertext_" + std::to_string(seat))->GetText(),
            kit.game->View().ClockAtRest(seat)};
}

TEST(GameManagerClock, BadgesRestOffTurnAndCountOnTurn) {
    MatchKit kit(Seats(2, false), true, 2);
    struct Step {
        const char* name;
        std::function<void()> act;
        Badge seat0;
        Badge seat2;
    };
    // The first turn goes to seat 0 3.2 s after the start. A 2 with every token in base
    // moves nothing: the turn passes 1.5 s after the roll's 0.5 s animation.
    const Step steps[] = {
        {"before the first turn", [&] { kit.Run(1); }, {"", true}, {"", true}},
        {"seat 0 on turn, 5.5 s in", [&] { kit.Run(2.2 + 5.5); }, {"26", false}, {"", true}},
        {"turn passed after a roll",
         [&] {
             ASSERT_TRUE(kit.TapDice(0));
             kit.Run(2.2);
         },
         {"", true},
         {"30", false}},
        {"seat 2 counts down", [&] { kit.Run(10); }, {"", true}, {"21", false}},
        {"seat 2 timed out", [&] { kit.Run(21.1); }, {"30", false}, {"", true}},
        {"seat 0 counts down again", [&] { kit.Run(3); }, {"28", false}, {"", true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(BadgeOf(kit, 0), step.seat0) << BadgeOf(kit, 0).text;
        EXPECT_EQ(BadgeOf(kit, 2), step.seat2) << BadgeOf(kit, 2).text;
    }
    EXPECT_EQ(kit.game->rules.Game[2].Life, 2) << "the time-out above was seat 2's";
}

TEST(GameManagerSeating, PanelNamesByModeAndSeats) {
    struct Row {
        const char* name;
        int seats;
        bool computer;
        std::array<const char*, 4> names; // nullptr: the seat does not play
    };
    const Row rows[] = {
        {"two people", 2, false, {"Player 1", nullptr, "Player 2", nullptr}},
        {"four people", 4, false, {"Player 1", "Player 2", "Player 3", "Player 4"}},
        {"two seats, computer", 2, true, {"You", nullptr, "Computer 1", nullptr}},
        {"four seats, computer", 4, true, {"You", "Computer 1", "Computer 2", "Computer 3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MatchKit kit(Seats(row.seats, row.computer));
        kit.StartMatch();
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            const std::string n = std::to_string(s);
            EXPECT_EQ(kit.root.Find("Panel_" + n)->ActiveSelf(), row.names[s] != nullptr);
            if (row.names[s] != nullptr) {
                EXPECT_EQ(kit.root.FindAs<vexo::engine::Text>("Name_" + n)->GetText(), row.names[s]);
            }
        }
    }
}

TEST(GameManagerResults, EndReasonNamesTheSeat) {
    struct Row {
        const char* name;
        bool computer;
        bool finish; // seat 2 brings its last token home; otherwise seat 0 runs out of lives
        const char* reason;
    };
    const Row rows[] = {
        {"pass-and-play removal", false, false, "Player 1 ran out of lives"},
        {"removal against the computer", true, false, "You ran out of lives"},
        {"pass-and-play finish", false, true, "Player 2 brought all four tokens home"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MatchKit kit(Seats(2, row.computer), true, 2);
        auto& rules = kit.game->rules;
        if (row.finish) {
            for (int t = 0; t < 3; ++t) {
                rules.PlaceToken(2, t, 56);
            }
            rules.PlaceToken(2, 3, 53);
        }
        kit.StartMatch();
        EXPECT_EQ(kit.game->EndReason(), "") << "nothing to say while the match runs";
        if (row.finish) {
            ASSERT_TRUE(kit.TapDice(0));
            kit.Run(2.2);
            rules.ExpactedDice = 3;
            ASSERT_TRUE(kit.TapDice(2));
            kit.Run(1);
            ASSERT_TRUE(kit.TapToken(2, 3));
            kit.Run(5);
        } else {
            // Nobody taps: seat 0 is out at its fourth time-out, before seat 2 (second to
            // roll, or the computer rolling 2s that move nothing).
            for (int k = 0; k < 400 && !kit.results.shown; ++k) {
                kit.Run(1);
            }
        }
        ASSERT_TRUE(kit.results.shown);
        EXPECT_EQ(kit.results.reason, row.reason);
        EXPECT_EQ(kit.game->EndReason(), row.reason);
    }
}

} // namespace
