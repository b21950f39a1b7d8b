// The board view: the dice punch on the engine's tweens, walks of several tokens at once,
// and taps that reach only the live controller when one is rebuilt on the same layout.

#include "match/MatchView.h"

#include "MatchTestKit.h"
#include "engine/FrameRate.h"
#include "engine/Image.h"
#include "engine/Routine.h"
#include "engine/Tween.h"
#include "match/Board.h"
#include "match/MatchLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vexo::match::MatchSetup;
using vexo::match::testkit::MatchKit;

MatchSetup PassAndPlay() {
    return vexo::match::testkit::Seats(2, false);
}

TEST(MatchViewDice, OfflinePunchFollowsTheEnginePunchCurve) {
    MatchKit kit(PassAndPlay(), true, 3);
    kit.StartMatch();
    // The same punch on a node of its own, on a tween manager advanced by the same frames.
    vexo::engine::Node reference;
    vexo::engine::TweenManager reference_tweens;
    reference_tweens.SetClock(&kit.clock);
    vexo::engine::Lifetime alive;
    kit.loop.OnFrame(alive, [&](const vexo::engine::FrameInfo& f) { reference_tweens.Update(f.delta); });

    auto* dice = kit.ButtonNamed("Dice_0");
    ASSERT_TRUE(kit.TapDice(0));
    reference_tweens.PunchScale(reference, {1, 1}, 0.75f, 1, 1);
    float peak = 1;
    // 0.75 s and a few frames more, one frame at a time.
    for (int frame = 0; frame < 50; ++frame) {
        kit.Run(1.0 / 60);
        SCOPED_TRACE(frame);
        EXPECT_FLOAT_EQ(dice->Scale().x, reference.Scale().x);
        EXPECT_FLOAT_EQ(dice->Scale().y, reference.Scale().y);
        EXPECT_GE(dice->Scale().x, 1.0f) << "one swing: the dice never shrinks below its size";
        peak = std::max(peak, dice->Scale().x);
    }
    EXPECT_GT(peak, 1.5f) << "strength 1 with one swing peaks near 1.58";
    EXPECT_EQ(dice->Scale().x, 1.0f);
    EXPECT_EQ(dice->Scale().y, 1.0f);
}

TEST(MatchViewWalks, TwoTokensWalkSideBySide) {
    MatchKit kit(PassAndPlay());
    kit.StartMatch();
    vexo::match::MatchView& view = kit.game->View();
    vexo::engine::Lifetime owner;
    auto& scheduler = kit.loop.Scheduler();
    // Seat 2's token walks six hops while seat 0's token, captured at index 6, walks back.
    view.PutOnSquare(0, 1, 6);
    auto walk = scheduler.StartRoutine(owner, view.WalkToken(2, 0, 0, 5, {0.1, 0.12}));
    auto back = scheduler.StartRoutine(owner, view.WalkBackToBase(0, 1, 6, {0.07, 0.2}));
    kit.Run(0.3);
    EXPECT_EQ(view.TokenButton(2, 0)->Parent(), view.TopUI);
    EXPECT_EQ(view.TokenButton(0, 1)->Parent(), view.TopUI);
    EXPECT_TRUE(view.SquareView(vexo::match::SquareNumber(0, 6)).empty());
    // Six hops of 0.12 s; seven steps of 0.07 s, 0.2 s and the 0.1 s return: both done by 0.8 s.
    kit.Run(0.5);
    EXPECT_FALSE(walk.Running());
    EXPECT_FALSE(back.Running());
    const int end = vexo::match::SquareNumber(2, 5);
    EXPECT_EQ(view.TokenButton(2, 0)->Parent(), view.SquareNode(end));
    ASSERT_EQ(view.SquareView(end).size(), 1u);
    EXPECT_EQ(view.SquareView(end)[0], (vexo::match::TokenRef{2, 0}));
    EXPECT_EQ(view.TokenButton(0, 1)->Parent()->Name(), "Base_0");
    EXPECT_EQ(view.TokenButton(0, 1)->Size(), view.base_token_size);
}

TEST(MatchViewSeats, LocalSeatIsDrawnAtTheBottom) {
    struct Row {
        const char* name;
        int local;
        int seat;
        int screen;
    };
    // Local seat 2 at the bottom: seat 0 at the top; local seat 1: seat 0 at position 3.
    const Row rows[] = {{"local 2, itself", 2, 2, 0},
                        {"local 2, seat 0", 2, 0, 2},
                        {"local 1, seat 2", 1, 2, 1},
                        {"local 1, seat 0", 1, 0, 3},
                        {"offline", 0, 3, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vexo::engine::ManualClock clock;
        vexo::engine::MainLoop loop(clock);
        vexo::engine::TweenManager tweens;
        vexo::engine::Node root("MatchRoot");
        root.SetSize({1080, 1920});
        vexo::match::BuildMatchLayout(root);
        vexo::match::MatchView view(loop, tweens, root, nullptr);
        int tapped_seat = -1;
        int tapped_dice = -1;
        view.on_token_tap = [&](int seat, int) { tapped_seat = seat; };
        view.on_dice_tap = [&](int seat) { tapped_dice = seat; };
        view.SetLocalSeat(row.local);
        // Colour 0 dresses the bottom, whichever seat sits there.
        view.SetColors(0);
        const std::string at = std::to_string(row.screen);
        EXPECT_EQ(view.ScreenPosition(row.seat), row.screen);
        EXPECT_EQ(view.TokenButton(row.seat, 1)->Name(), "Token_" + at + "_1");
        EXPECT_EQ(view.UIPlayer[row.seat].Parent->Name(), "Panel_" + at);
        EXPECT_EQ(view.TokenButton(row.seat, 1)->Sprite(),
                  vexo::match::DefaultColours()[row.screen].PlayerCoucki);
        // The seat's path starts at its screen position's start square.
        view.PutOnSquare(row.seat, 1, 0);
        EXPECT_EQ(view.TokenButton(row.seat, 1)->Parent(),
                  view.SquareNode(vexo::match::SquareNumber(row.screen, 0)));
        view.ActiveMe(row.seat, 1);
        ASSERT_TRUE(root.FindAs<vexo::engine::Button>("Token_" + at + "_1")->Click());
        EXPECT_EQ(tapped_seat, row.seat);
        view.GiveDiceTo(row.seat);
        ASSERT_TRUE(root.FindAs<vexo::engine::Button>("Dice_" + at)->Click());
        EXPECT_EQ(tapped_dice, row.seat);
    }
}

TEST(MatchViewDice, DueRollShowsTheBlankFace) {
    MatchKit kit(PassAndPlay(), true, 2);
    const auto& ui = kit.game->View().UIPlayer;
    auto* dice0 = kit.ButtonNamed("Dice_0");
    auto* dice2 = kit.ButtonNamed("Dice_2");
    kit.StartMatch();
    EXPECT_EQ(dice0->Sprite(), ui[0].DefaultDiceSprite);
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    EXPECT_EQ(dice0->Sprite(), ui[0].DiceVal[1]) << "the rolled 2 is shown";
    // The 2 moves nothing; so does seat 2's.
    kit.Run(1.6);
    EXPECT_EQ(dice2->Sprite(), ui[2].DefaultDiceSprite);
    ASSERT_TRUE(kit.TapDice(2));
    kit.Run(2.2);
    ASSERT_EQ(kit.game->rules.CurrentTurn, 0);
    EXPECT_EQ(dice0->Sprite(), ui[0].DefaultDiceSprite) << "not the 2 of seat 0's last turn";
    // A 6 is due again at once.
    kit.game->rules.ExpactedDice = 6;
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    EXPECT_EQ(kit.game->rules.CurrentTurn, 0);
    EXPECT_TRUE(kit.DiceReady(0));
    EXPECT_EQ(dice0->Sprite(), ui[0].DefaultDiceSprite) << "a second roll is due";
    EXPECT_TRUE(kit.root.Find("DiceHistory_0_0")->ActiveSelf()) << "the 6 stays in the history";
}

TEST(MatchViewTokens, PulseIsLargeAndRinged) {
    MatchKit kit(PassAndPlay());
    kit.StartMatch();
    vexo::match::MatchView& view = kit.game->View();
    auto* token = view.TokenButton(0, 2);
    auto* glow = view.TokenGlow(0, 2);
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->ActiveSelf());
    view.ActiveMe(0, 2);
    float low = 10;
    float high = 0;
    float faint = 1;
    float bright = 0;
    for (int frame = 0; frame < 60; ++frame) {
        kit.Run(1.0 / 60);
        low = std::min(low, token->Scale().x);
        high = std::max(high, token->Scale().x);
        faint = std::min(faint, glow->GetColor().a);
        bright = std::max(bright, glow->GetColor().a);
        ASSERT_TRUE(glow->ActiveInHierarchy());
        ASSERT_EQ(kit.loop.RequestedFrameRate(), vexo::engine::kAmbientFrameRate) << "a pulse is no motion";
    }
    EXPECT_GE(high, 1.2f) << "the token grows by a fifth or more";
    EXPECT_LE(low, 1.03f);
    EXPECT_GT(bright - faint, 0.4f) << "the ring breathes with the pulse";
    // The ring is larger than the token and centred on it, whatever the token's pivot.
    EXPECT_GT(glow->Size().x, token->Size().x * 1.3f);
    const vexo::engine::Rect ring = glow->LocalRect();
    const vexo::engine::Rect body = token->LocalRect();
    EXPECT_NEAR(glow->LocalPosition().x + ring.x + ring.w / 2, body.x + body.w / 2, 0.01f);
    EXPECT_NEAR(glow->LocalPosition().y + ring.y + ring.h / 2, body.y + body.h / 2, 0.01f);
    EXPECT_FALSE(glow->RaycastTarget()) << "taps reach the token";

    view.DeActiveMe(0, 2);
    EXPECT_FALSE(glow->ActiveSelf());
    EXPECT_EQ(token->Scale().x, 1.0f);
    kit.Run(0.5);
    EXPECT_EQ(token->Scale().x, 1.0f);
    EXPECT_FALSE(glow->ActiveSelf());
    EXPECT_EQ(kit.loop.RequestedFrameRate(), 0) << "a token at rest asks for no frames";
}

// Lines that a controller of the given build logged since `from`.
int LinesOf(const MatchKit& kit, int build, const std::string& prefix, std::size_t from) {
    int n = 0;
    for (std::size_t k = from; k < kit.logged.size(); ++k) {
        const auto& entry = kit.logged[k];
        n += entry.build == build && entry.line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

TEST(MatchViewLifetime, RebuiltControllerAloneAnswersTheTaps) {
    MatchKit kit(PassAndPlay(), true, 6);
    kit.StartMatch();
    // The first controller dies mid-turn; a second one is built on the same nodes.
    kit.Build(PassAndPlay(), true, 6);
    const std::size_t from = kit.logged.size();
    kit.StartMatch();
    auto& rules = kit.game->rules;
    rules.PlaceToken(0, 1, 5);
    const auto& sounds = kit.sound;

    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    rules.ExpactedDice = 3;
    ASSERT_TRUE(kit.TapDice(0));
    kit.Run(0.6);
    EXPECT_EQ(LinesOf(kit, 1, "DiceThrow", from), 2);
    EXPECT_EQ(kit.output.Count(sounds->clipDice), 2) << "one roll a tap";

    ASSERT_TRUE(kit.TapToken(0, 1));
    ASSERT_TRUE(kit.PopupOpen());
    EXPECT_EQ(LinesOf(kit, 1, "Current Turn", from), 1);
    ASSERT_TRUE(kit.Tap("DButton_1"));
    EXPECT_EQ(LinesOf(kit, 1, "values: 3", from), 1);
    kit.Run(2);
    EXPECT_EQ(rules.Game[0].Player[1].Index, 8);

    const int taps = kit.output.Count(sounds->ClickSounds);
    ASSERT_TRUE(kit.Tap("BackButton"));
    EXPECT_TRUE(kit.root.Find("ExitUI")->ActiveSelf());
    ASSERT_TRUE(kit.Tap("ExitNo"));
    EXPECT_FALSE(kit.root.Find("ExitUI")->ActiveSelf());
    ASSERT_TRUE(kit.Tap("SkipButton"));
    EXPECT_EQ(kit.output.Count(sounds->ClickSounds), taps + 3) << "one tap sound a tap";
    EXPECT_EQ(LinesOf(kit, 0, "", from), 0) << "the first controller never acts again";
}

} // namespace
