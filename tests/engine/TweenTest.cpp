// Tweens: exact end values for every easing, delays, on-complete, kills and dead targets.
#include "engine/Tween.h"

#include "engine/Clock.h"
#include "engine/Image.h"

#include <gtest/gtest.h>

#include <memory>

namespace vexo::engine {
namespace {

// Steps a TweenManager by hand and checks the values it writes to nodes, images and callbacks. A
// test creates tweens through the manager, passes seconds to Update and then reads the target. The
// cases run from the bare easing curves to delays, kills, chained callbacks, targets that die
// before their tween ends, and the frame rate the manager asks for. Most tests use no clock, so
// the time passed to Update is the only time their tweens see.
constexpr float kFrame = 1.0f / 60.0f;

// Adds whole frames until they reach the given time, so it can run up to a frame over. Callers
// pass more than their longest tween needs and do not rely on the exact total.
void RunFrames(TweenManager& tweens, float seconds) {
    for (float t = 0; t < seconds; t += kFrame) {
        tweens.Update(kFrame);
    }
}

TEST(TweenTest, EveryEaseStartsAtZeroAndEndsAtOneExactly) {
    for (Ease ease : kAllEases) {
        SCOPED_TRACE(static_cast<int>(ease));
        EXPECT_EQ(EaseValue(ease, 0.0f), 0.0f);
        EXPECT_EQ(EaseValue(ease, 1.0f), 1.0f);
        // Progress outside 0..1 is clamped, so a frame that runs past the end cannot carry a curve
        // beyond its end value.
        EXPECT_EQ(EaseValue(ease, -0.5f), 0.0f);
        EXPECT_EQ(EaseValue(ease, 1.5f), 1.0f);
        // Close to the ends the curves are continuous (no jump at the exact end).
        EXPECT_NEAR(EaseValue(ease, 0.999f), 1.0f, 0.02f);
        EXPECT_NEAR(EaseValue(ease, 0.001f), 0.0f, 0.02f);
    }
}

TEST(TweenTest, CurvesHaveTheirShape) {
    EXPECT_FLOAT_EQ(EaseValue(Ease::Linear, 0.25f), 0.25f);
    // The square of 0.5 is 0.25; the out curve is its mirror, 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(EaseValue(Ease::InQuad, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(EaseValue(Ease::OutQuad, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(EaseValue(Ease::InOutQuad, 0.5f), 0.5f);
    EXPECT_GT(EaseValue(Ease::OutBack, 0.7f), 1.0f) << "out back overshoots";
    EXPECT_LT(EaseValue(Ease::InBack, 0.2f), 0.0f) << "in back pulls back first";
    EXPECT_NEAR(EaseValue(Ease::OutBounce, 1.0f / 2.75f), 1.0f, 1e-5) << "first bounce touches the end";
    for (float t = 0; t <= 1; t += 0.01f) {
        // Unlike the back curves, a bounce must not pass the end value; the slack covers float
        // rounding only.
        EXPECT_LE(EaseValue(Ease::OutBounce, t), 1.0f + 1e-6f);
    }
}

TEST(TweenTest, EveryKindLandsExactlyOnItsEndValueForEveryEase) {
    // Values whose float sums do not round-trip (0.1 + (0.7 - 0.1) != 0.7) catch an end value
    // computed by interpolation instead of assigned.
    for (Ease ease : kAllEases) {
        SCOPED_TRACE(static_cast<int>(ease));
        Node root("root");
        auto* node = root.Add<Node>("Node");
        auto* image = root.Add<Image>("Image");
        node->SetLocalPosition({0.1f, 0.3f});
        node->SetScale({0.1f, 0.1f});
        node->SetOpacity(0.1f);
        image->SetFillAmount(0.1f);
        TweenManager tweens;
        // The durations all differ, so the tweens finish on different frames; the longest, 0.41 s,
        // still fits in the 0.5 s run.
        tweens.LocalMove(*node, {0.7f, 123.456f}, 0.37f).SetEase(ease);
        tweens.Scale(*node, {0.7f, 1.3f}, 0.41f).SetEase(ease);
        tweens.Rotate(*node, 33.3f, 0.29f).SetEase(ease);
        tweens.Color(*node, {0.7f, 0.3f, 0.9f, 0.11f}, 0.33f).SetEase(ease);
        // Opacity is separate from the colour's alpha: the two tweens run together and end on 0.7
        // and 0.11.
        tweens.Fade(*node, 0.7f, 0.23f).SetEase(ease);
        tweens.FillAmount(*image, 0.7f, 0.31f).SetEase(ease);
        float value = 0;
        // Has to live until the frames have run, because a value tween stops when its owner's
        // lifetime ends.
        Lifetime lifetime;
        tweens.Value(lifetime.Token(), 0.1f, 0.7f, 0.19f, [&value](float v) { value = v; }).SetEase(ease);

        RunFrames(tweens, 0.5f);

        EXPECT_EQ(tweens.ActiveCount(), 0u);
        EXPECT_EQ(node->LocalPosition(), (Vec2{0.7f, 123.456f}));
        EXPECT_EQ(node->Scale(), (Vec2{0.7f, 1.3f}));
        EXPECT_EQ(node->Rotation(), 33.3f);
        EXPECT_EQ(node->GetColor(), (Color{0.7f, 0.3f, 0.9f, 0.11f}));
        EXPECT_EQ(node->Opacity(), 0.7f);
        EXPECT_EQ(image->FillAmount(), 0.7f);
        EXPECT_EQ(value, 0.7f);
    }
}

TEST(TweenTest, WorldMoveLandsOnTheWorldPointUnderAScaledParent) {
    Node root("root");
    auto* parent = root.Add<Node>("Parent");
    parent->SetLocalPosition({100, 100});
    parent->SetScale({2, 2});
    auto* node = parent->Add<Node>("Node");
    TweenManager tweens;
    tweens.Move(*node, {300, 500}, 0.5f);
    RunFrames(tweens, 0.6f);
    EXPECT_NEAR(node->WorldPosition().x, 300, 1e-3);
    EXPECT_NEAR(node->WorldPosition().y, 500, 1e-3);
    // The parent's offset and scale are undone: (300 - 100) / 2 = 100.
    EXPECT_NEAR(node->LocalPosition().x, 100, 1e-3);
}

TEST(TweenTest, ProgressFollowsTheEaseAndTheDelay) {
    Node node("n");
    TweenManager tweens;
    bool done = false;
    tweens.LocalMoveY(node, 100, 1.0f).SetEase(Ease::Linear).SetDelay(0.5f).OnComplete([&] { done = true; });
    node.SetLocalPosition({7, 0});
    tweens.Update(0.25f);
    EXPECT_EQ(node.LocalPosition().y, 0) << "still in its delay";
    tweens.Update(0.25f); // delay over, starts from the value it finds now
    tweens.Update(0.5f);
    EXPECT_FLOAT_EQ(node.LocalPosition().y, 50);
    EXPECT_EQ(node.LocalPosition().x, 7) << "a one-axis move leaves the other axis alone";
    EXPECT_FALSE(done);
    // That makes 1.5 s in all, 0.5 of delay and 1.0 of movement, so this update both lands the
    // value and calls on-complete.
    tweens.Update(0.5f);
    EXPECT_TRUE(done);
    EXPECT_EQ(node.LocalPosition().y, 100);
}

TEST(TweenTest, StartValueIsReadWhenTheDelayEnds) {
    Node node("n");
    TweenManager tweens;
    tweens.LocalMoveX(node, 10, 1.0f).SetEase(Ease::Linear).SetDelay(1.0f);
    node.SetLocalPosition({-10, 0}); // moved by someone else before the tween starts
    tweens.Update(1.0f);
    tweens.Update(0.5f);
    // Halfway from -10 to 10 is 0. A start value taken when the tween was made, 0, would give 5
    // here.
    EXPECT_FLOAT_EQ(node.LocalPosition().x, 0);
}

TEST(TweenTest, PunchScaleSwingsAndReturnsExactly) {
    Node node("n");
    node.SetScale({1.1f, 0.9f});
    TweenManager tweens;
    tweens.PunchScale(node, {0.3f, 0.3f}, 0.5f, 6, 0.5f);
    float max_x = 0;
    // 29 frames are about 0.483 s, just short of the 0.5 s punch, so every sample is taken while
    // it still swings.
    for (int i = 0; i < 29; ++i) {
        tweens.Update(kFrame);
        max_x = std::max(max_x, node.Scale().x);
    }
    EXPECT_GT(max_x, 1.2f) << "the punch swings out";
    RunFrames(tweens, 0.2f);
    EXPECT_EQ(node.Scale(), (Vec2{1.1f, 0.9f}));
}

TEST(TweenTest, KillStopsOrCompletesTheNodesTweensOnly) {
    Node root("root");
    auto* a = root.Add<Node>("A");
    auto* b = root.Add<Node>("B");
    TweenManager tweens;
    int completed = 0;
    tweens.LocalMove(*a, {100, 0}, 1.0f).OnComplete([&] { ++completed; });
    tweens.Fade(*a, 0, 1.0f).OnComplete([&] { ++completed; });
    tweens.LocalMove(*b, {100, 0}, 1.0f).SetEase(Ease::Linear);
    tweens.Update(0.5f);
    // Kept to show that the later update no longer moves the killed node.
    const Vec2 a_mid = a->LocalPosition();

    // The count covers both the move and the fade.
    EXPECT_EQ(tweens.Kill(*a), 2u);
    tweens.Update(1.0f);
    EXPECT_EQ(a->LocalPosition(), a_mid) << "a plain kill leaves the value where it was";
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(b->LocalPosition(), (Vec2{100, 0}));

    auto handle = tweens.LocalMove(*a, {300, 0}, 1.0f).OnComplete([&] { ++completed; });
    tweens.Update(0.1f);
    tweens.Kill(*a, Complete::Yes);
    EXPECT_EQ(a->LocalPosition(), (Vec2{300, 0}));
    // Only the completing kill ran its callback; the two tweens killed before it never added to
    // the count.
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(handle.IsActive());
}

TEST(TweenTest, DestroyedNodeEndsItsTweenWithoutCallbacks) {
    auto root = std::make_unique<Node>("root");
    auto* node = root->Add<Node>("n");
    TweenManager tweens;
    bool completed = false;
    auto handle = tweens.LocalMove(*node, {1, 1}, 0.2f).OnComplete([&] { completed = true; });
    tweens.Update(kFrame);
    root.reset();
    // The handle is inactive as soon as the node is gone, without waiting for an Update.
    EXPECT_FALSE(handle.IsActive());
    tweens.Update(1.0f);
    EXPECT_FALSE(completed);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST(TweenTest, OnCompleteMayChainTweensAndKillOthers) {
    Node node("n");
    TweenManager tweens;
    int stage = 0;
    tweens.LocalMoveX(node, 10, 0.1f).OnComplete([&] {
        stage = 1;
        tweens.LocalMoveX(node, 20, 0.1f).OnComplete([&] { stage = 2; });
    });
    // The update is twice as long as the tween, yet the 0.1 s left over is not passed on to the
    // chained tween. The callback adds that tween while Update is still running, so the manager
    // must cope with its tweens changing under it.
    tweens.Update(0.2f);
    EXPECT_EQ(stage, 1);
    EXPECT_EQ(node.LocalPosition().x, 10) << "the chained tween starts on the next update";
    tweens.Update(0.2f);
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(node.LocalPosition().x, 20);
}

TEST(TweenTest, ValueTweenStopsWithItsOwner) {
    TweenManager tweens;
    int calls = 0;
    {
        Lifetime owner;
        tweens.Value(owner.Token(), 0, 1, 1.0f, [&](float) { ++calls; });
        tweens.Update(0.1f);
    }
    // The owner is already destroyed, so the count must stay at the one call made inside the
    // block.
    tweens.Update(0.1f);
    tweens.Update(1.0f);
    EXPECT_EQ(calls, 1);
}

TEST(TweenTest, WithAClockANewTweenAdvancesOnlyByItsOwnAge) {
    // A window that slept 10 s wakes for a tap that starts a slide: the waking frame is 10 s
    // long, but the slide has existed for none of it.
    ManualClock clock;
    Node node("n");
    TweenManager tweens;
    tweens.SetClock(&clock);
    // The clock moves before the tween is made, so the tween's own age is 0 at the first update.
    clock.Advance(Seconds(10.0));
    tweens.LocalMoveX(node, 100, 0.5f).SetEase(Ease::Linear);
    tweens.Update(10.0f);
    EXPECT_EQ(node.LocalPosition().x, 0) << "started, not finished";
    clock.Advance(Seconds(0.25));
    tweens.Update(0.25f);
    EXPECT_FLOAT_EQ(node.LocalPosition().x, 50);

    // A tween made between updates counts the time since it was made.
    tweens.LocalMoveY(node, 100, 1.0f).SetEase(Ease::Linear);
    clock.Advance(Seconds(0.5));
    tweens.Update(0.75f);
    // By the clock the tween is 0.5 s old; counting the whole 0.75 s frame would give 75.
    EXPECT_FLOAT_EQ(node.LocalPosition().y, 50);
}

TEST(TweenTest, ZeroDurationFinishesOnTheFirstUpdate) {
    Node node("n");
    TweenManager tweens;
    bool done = false;
    tweens.Fade(node, 0.25f, 0).OnComplete([&] { done = true; });
    // Even a zero-length tween writes nothing until an update runs.
    EXPECT_EQ(node.Opacity(), 1);
    // A step of 0 over a duration of 0 must still finish, so progress cannot rest on a plain
    // division of the two.
    tweens.Update(0);
    EXPECT_TRUE(done);
    EXPECT_EQ(node.Opacity(), 0.25f);
}

TEST(TweenTest, FrameRateIsTheHighestOfTheRunningTweens) {
    TweenManager tweens;
    auto node = std::make_unique<Node>("blink");
    Node walker("walker");
    EXPECT_EQ(tweens.FrameRate(), 0);
    tweens.Color(*node, Color::Rgb(0xFF0000), 1.0f).SetFrameRate(kAmbientFrameRate);
    EXPECT_EQ(tweens.FrameRate(), kAmbientFrameRate);
    // The tween counts toward the frame rate while it is still in its delay, before any update.
    tweens.LocalMove(walker, {10, 0}, 0.2f).SetDelay(0.1f);
    EXPECT_EQ(tweens.FrameRate(), kMotionFrameRate) << "a tween is motion unless it says otherwise";
    // The walk needs 0.1 + 0.2 = 0.3 s, while the 1 s colour tween is still running afterwards.
    RunFrames(tweens, 0.35f);
    EXPECT_EQ(walker.LocalPosition().x, 10);
    EXPECT_EQ(tweens.FrameRate(), kAmbientFrameRate) << "the walk ended";
    // No Update comes between this and the query, so FrameRate itself has to leave out tweens
    // whose node is gone.
    node.reset();
    EXPECT_EQ(tweens.FrameRate(), 0) << "a tween of a destroyed node asks for nothing";
}

} // namespace
} // namespace vexo::engine
