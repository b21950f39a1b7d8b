/*
 * Exercises the small on-screen pieces of a match without building a whole game: hearts, dice
 * sprite names, turn highlight, hint lines, swipes and emoji. Nodes are created bare and handed to
 * the class under test. Where time matters, TweenLoop drives scheduler and tweens from one manual
 * clock, so Advance gives repeatable results at exact moments.
 */
#include "MatchTestKit.h"
#include "engine/Image.h"
#include "engine/Line.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "match/EmojiAnimation.h"
#include "match/HintManager.h"
#include "match/PlayerUI.h"
#include "match/SwipeInput.h"
#include "match/TurnTimer.h"

#include <gtest/gtest.h>

namespace {

using vexo::engine::Image;
using vexo::engine::Node;
using vexo::match::PlayerUI;

TEST(PlayerUIHud, SetLifeShowsFullAndEmptyHearts) {
    Node root;
    PlayerUI ui;
    for (int k = 0; k < 3; ++k) {
        ui.Health[k] = root.Add<Image>("Heart");
    }
    struct Row {
        int lives;
        const char* expected[3];
    };
    // The last two rows lie outside 0 to 3 and must behave like the nearest end of the range.
    const Row rows[] = {
        {3, {"match/heart_on", "match/heart_on", "match/heart_on"}},
        {2, {"match/heart_on", "match/heart_on", "match/heart_off"}},
        {0, {"match/heart_off", "match/heart_off", "match/heart_off"}},
        {-1, {"match/heart_off", "match/heart_off", "match/heart_off"}},
        {5, {"match/heart_on", "match/heart_on", "match/heart_on"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lives);
        ui.SetLife(row.lives);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(ui.Health[k]->Sprite(), row.expected[k]);
        }
    }
}

// The face is the last path part when that is a plain number; "roll_2" ends in a digit but is a
// rolling frame, so it gives 0.
TEST(PlayerUIHud, FaceIsReadFromTheSpriteName) {
    EXPECT_EQ(PlayerUI::FaceOfSprite("match/dice/red/6"), 6);
    EXPECT_EQ(PlayerUI::FaceOfSprite("3"), 3);
    EXPECT_EQ(PlayerUI::FaceOfSprite("match/dice/red/roll_2"), 0);
    EXPECT_EQ(PlayerUI::FaceOfSprite(""), 0);
}

// A main loop on the manual clock that advances its tweens once a frame, as the app does.
struct TweenLoop {
    // The tweens share the loop's clock and move only through this frame callback; without it,
    // Advance would leave every colour and position unchanged.
    TweenLoop() {
        tweens.SetClock(&clock);
        loop.OnFrame(frames, [this](const vexo::engine::FrameInfo& frame) { tweens.Update(frame.delta); });
    }
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop{clock};
    vexo::engine::TweenManager tweens;
    // Declared last and therefore destroyed first, which ends the callback's lifetime while the
    // tweens it captures still exist.
    vexo::engine::Lifetime frames;
};

TEST(TurnTimerHud, HighlightMovesAndLeavesThePreviousInRestingColour) {
    TweenLoop t;
    auto& loop = t.loop;
    auto& tweens = t.tweens;
    Node root;
    auto* a = root.Add<Image>("A");
    auto* b = root.Add<Image>("B");
    vexo::match::TurnTimer timer(loop.Scheduler(), tweens);
    timer.images = {a, b};
    timer.StartAnimation(a);
    loop.Advance(0.25);
    EXPECT_FALSE(a->GetColor() == timer.C2) << "the target blinks towards C1";
    timer.StartAnimation(b);
    // Checked before any frame runs: the old target must be reset by StartAnimation itself, not by
    // a later tween step.
    EXPECT_EQ(a->GetColor(), timer.C2);
    // Half a second takes the blink all the way to C1; the 0.25 s used above for the first image
    // catches it part way.
    loop.Advance(0.5);
    EXPECT_EQ(timer.image, b);
    EXPECT_EQ(a->GetColor(), timer.C2);
    EXPECT_EQ(b->GetColor(), timer.C1);
    EXPECT_EQ(tweens.FrameRate(), vexo::engine::kAmbientFrameRate) << "a blink is no motion";
    timer.StopAnimation();
    EXPECT_EQ(b->GetColor(), timer.C2);
    // No tween is left after stopping, so no frames are requested at all.
    EXPECT_EQ(tweens.FrameRate(), 0);
}

TEST(HintManagerHud, OneLinePerMovableTokenOnThePath) {
    Node layer;
    // A stand-alone square layout: x is the index times 72 and y the seat, so the ends of a line
    // can be worked out by hand.
    vexo::match::HintManager hints(layer, [](int seat, int index) {
        return vexo::match::LinePoint{static_cast<float>(index * 72), static_cast<float>(seat), 0};
    });
    hints.ShowHint(0, {10, -1, 20}, 4);
    // Lines are indexed by token number, so token 2 uses Lrs[2] even though token 1 has none.
    ASSERT_GE(hints.Lrs.size(), 4u);
    // Token at 10 with 4: five points over squares 10..14 before smoothing.
    EXPECT_TRUE(hints.Lrs[0].shown);
    EXPECT_FALSE(hints.Lrs[1].shown) << "a token in base gets no line";
    EXPECT_TRUE(hints.Lrs[2].shown);
    const auto& points = hints.Lrs[0].node->Points();
    ASSERT_GE(points.size(), 5u) << "smoothed at the segment length";
    EXPECT_FLOAT_EQ(points.front().x, 720);
    // Token at 10 plus a roll of 4 ends on square 14, so x runs from 720 to 1008.
    EXPECT_FLOAT_EQ(points.back().x, 14 * 72);
    EXPECT_TRUE(hints.Lrs[0].node->ActiveSelf());
    hints.ClearHint();
    for (const auto& lr : hints.Lrs) {
        EXPECT_FALSE(lr.node->ActiveSelf());
        // Clearing also drops the smoothed points and leaves two, so an old path cannot reappear
        // with the next hint.
        EXPECT_EQ(lr.line.points.size(), 2u);
    }
}

TEST(SwipeInputHud, DirectionOnlyAlongOneAxis) {
    using vexo::match::SwipeDirection;
    using vexo::match::SwipeInput;
    struct Row {
        const char* name;
        vexo::engine::Vec2 to;
        bool swiping;
        SwipeDirection direction;
    };
    // Touches begin at the origin, so each position is also the displacement. A small sideways
    // drift is accepted, as in (-100, -20), but equal parts on both axes are not.
    const Row rows[] = {
        {"right", {100, 10}, true, SwipeDirection::Right},
        {"left", {-100, -20}, true, SwipeDirection::Left},
        {"up", {5, 120}, true, SwipeDirection::Up},
        {"down", {-30, -90}, true, SwipeDirection::Down},
        {"diagonal", {90, 90}, false, SwipeDirection::None},
        {"too short", {30, 10}, false, SwipeDirection::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SwipeInput swipe;
        swipe.OnTouch(SwipeInput::Phase::Began, {0, 0});
        swipe.OnTouch(SwipeInput::Phase::Moved, row.to);
        EXPECT_EQ(swipe.swiping, row.swiping);
        EXPECT_EQ(swipe.direction, row.direction);
        // Lifting the finger clears the whole gesture, so the next touch starts afresh.
        swipe.OnTouch(SwipeInput::Phase::Ended, row.to);
        EXPECT_FALSE(swipe.swiping);
        EXPECT_EQ(swipe.direction, SwipeDirection::None);
        EXPECT_FALSE(swipe.initialTouch.has_value());
    }
}

TEST(EmojiAnimationHud, RisesPlaysFramesFadesAndDestroysItself) {
    TweenLoop t;
    auto& loop = t.loop;
    auto& tweens = t.tweens;
    Node layer;
    auto* image = layer.Add<Image>("Emoji");
    // The image is destroyed during the test and the raw pointer then dangles; the reference can
    // still be asked whether it is alive.
    const auto ref = image->Ref();
    vexo::match::EmojiAnimation emoji(loop.Scheduler(), tweens, *image, {"e/0", "e/1", "e/2"});
    EXPECT_EQ(image->Sprite(), "e/0");
    // Each frame lasts 0.07 s (0.21 s for three), so 0.08 s is just inside the second.
    loop.Advance(0.08);
    EXPECT_EQ(image->Sprite(), "e/1");
    loop.Advance(0.5);
    EXPECT_FLOAT_EQ(image->LocalPosition().y, 225);
    // Three frames (0.21 s), 0.1 s, then a 0.5 s fade: gone after about 0.81 s.
    loop.Advance(0.2);
    // 0.78 s have passed here, shortly before the fade ends; the next step reaches 0.88 s, past
    // the end.
    EXPECT_TRUE(ref);
    loop.Advance(0.1);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(emoji.Done());
    EXPECT_EQ(layer.ChildCount(), 0u);
}

} // namespace
