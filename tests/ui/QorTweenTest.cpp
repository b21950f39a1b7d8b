/*
 * Checks the tween system from request to reuse. DoAnimate takes a controller from a static pool
 * or creates one, Update moves the active ones according to an injected time source, and the
 * values land in a fake transform that the tests read back. Controllers that finish, are stopped
 * or lose their target go back to the pool. Pool, active list and counter are shared by the whole
 * process, so the fixture resets them around each test, and time passes only inside Run.
 */
#include "ui/Qor/Animation2D.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vexo::ui::Qor::Animation2D;
using vexo::ui::Qor::Curve;
using vexo::ui::Qor::Keyframe;
using vexo::ui::Qor::QorAnimationCurve;
using vexo::ui::Qor::Transformable;
using vexo::ui::Qor::Vec3;
using Mode = Animation2D::AnimationMode;

// Keeps every property in a field of its own, with no link between local and world values, so a
// tween that writes the wrong property is not masked.
struct FakeTransform : Transformable {
    Vec3 position, local_position, angles, local_angles, scale{1, 1, 1};
    Vec3 Read(Property p) const override {
        switch (p) {
        case Property::Position:
            return position;
        case Property::LocalPosition:
            return local_position;
        case Property::EulerAngles:
            return angles;
        case Property::LocalEulerAngles:
            return local_angles;
        case Property::LocalScale:
            return scale;
        }
        // Reached only for a value outside the enumeration; every listed case returns above.
        return {};
    }
    void Write(Property p, Vec3 v) override {
        switch (p) {
        case Property::Position:
            position = v;
            break;
        case Property::LocalPosition:
            local_position = v;
            break;
        case Property::EulerAngles:
            angles = v;
            break;
        case Property::LocalEulerAngles:
            local_angles = v;
            break;
        case Property::LocalScale:
            scale = v;
            break;
        }
    }
};

class QorTween : public ::testing::Test {
protected:
    void SetUp() override {
        Animation2D::ResetForTests();
        // The lambda reads m_now through this, so it must not be called once the fixture is gone.
        Animation2D::SetTimeSource([this] { return m_now; });
    }
    void TearDown() override { Animation2D::ResetForTests(); }

    // Advances the clock in frames of 1/100 s, updating the pool every frame.
    void Run(double seconds) {
        // Adding 0.5 rounds to the nearest frame. A product such as 0.29 * 100 comes out just
        // below 29 and would otherwise lose a frame.
        const int frames = static_cast<int>(seconds * 100 + 0.5);
        for (int i = 0; i < frames; ++i) {
            // The clock moves first, so that each update sees a new time.
            m_now += 0.01;
            Animation2D::Update();
        }
    }

    double m_now = 0;
};

TEST_F(QorTween, EaseCurveIsSmoothstep) {
    const Curve c = Curve::EaseInOut();
    for (float t : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(t);
        // For example, t = 0.25 gives 0.1875 - 0.03125 = 0.15625.
        EXPECT_NEAR(c.Evaluate(t), 3 * t * t - 2 * t * t * t, 1e-5);
    }
}

TEST_F(QorTween, MovesToTargetAndReturnsToPool) {
    auto t = std::make_shared<FakeTransform>();
    auto* c =
        Animation2D::DoAnimate(t, {10, 20, 0}, Mode::LocalPosition, false, 0, QorAnimationCurve(), 1.0f);
    ASSERT_NE(c, nullptr);
    Run(0.5);
    // The ease curve is 0.5 at half time, which gives 5 and 10. The tolerance covers the start,
    // which is taken on the first frame and so puts progress about one frame behind.
    EXPECT_NEAR(t->local_position.x, 5, 0.4);
    EXPECT_NEAR(t->local_position.y, 10, 0.8);
    Run(0.6);
    // An exact comparison: the last step has to land on the target itself, not on a rounded value
    // near it.
    EXPECT_EQ(t->local_position, (Vec3{10, 20, 0}));
    EXPECT_TRUE(Animation2D::activeAnimationsTweens.empty());
    ASSERT_EQ(Animation2D::pool.size(), 1u);
    // The pooled controller is reused: no new one is created.
    Animation2D::DoAnimate(t, {0, 0, 0}, Mode::LocalPosition, false, 0, QorAnimationCurve(), 1.0f);
    EXPECT_EQ(Animation2D::Counter, 1);
}

TEST_F(QorTween, DelayHoldsTheStart) {
    auto t = std::make_shared<FakeTransform>();
    Animation2D::DoAnimate(t, {0, 0, 0}, Mode::LocalScale, false, 0.5f, QorAnimationCurve(), 0.5f);
    // 0.45 s is still inside the 0.5 s delay. The next run brings the total to 1.15 s, past delay
    // plus length.
    Run(0.45);
    EXPECT_EQ(t->scale, (Vec3{1, 1, 1}));
    Run(0.7);
    EXPECT_EQ(t->scale, (Vec3{0, 0, 0}));
}

TEST_F(QorTween, RepeatSwingsBetweenStartAndTarget) {
    auto t = std::make_shared<FakeTransform>();
    Animation2D::DoAnimate(t, {5, 0, 0}, Mode::Position, true, 0, QorAnimationCurve(Curve::Linear()), 1.0f);
    Run(0.01); // the delayed start happens on the first frame
    // Times are cumulative and each leg lasts one second: out by 1, back by 2, out again by 3, and
    // halfway back at 3.5. At 5 units per second a frame is worth 0.05, so the tolerance allows
    // three frames.
    const struct {
        double until;
        float x;
    } rows[] = {{1.0, 5}, {2.0, 0}, {3.0, 5}, {3.5, 2.5}};
    double elapsed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.until);
        Run(row.until - elapsed);
        elapsed = row.until;
        EXPECT_NEAR(t->position.x, row.x, 0.15);
    }
    EXPECT_EQ(Animation2D::activeAnimationsTweens.size(), 1u);
}

TEST_F(QorTween, AnglesTakeTheShortWay) {
    auto t = std::make_shared<FakeTransform>();
    // 350 and -10 are the same direction. Plain interpolation from 350 down to 10 would pass
    // through 180.
    t->local_angles = {0, 0, 350};
    Animation2D::DoAnimate(t, {0, 0, 10}, Mode::LocalEulerAngles, false, 0,
                           QorAnimationCurve(Curve::Linear()), 1.0f);
    Run(0.01);
    Run(0.5);
    // From -10 to 10: halfway is near 0, never near 180.
    EXPECT_NEAR(t->local_angles.z, 0, 0.5);
    Run(0.6);
    EXPECT_NEAR(t->local_angles.z, 10, 1e-4);
}

TEST_F(QorTween, StopAllAnimationsOfOneObject) {
    auto a = std::make_shared<FakeTransform>();
    auto b = std::make_shared<FakeTransform>();
    Animation2D::DoAnimate(a, {5, 0, 0}, Mode::Position, true, 0, QorAnimationCurve(), 1.0f);
    Animation2D::DoAnimate(a, {2, 2, 2}, Mode::LocalScale, true, 0, QorAnimationCurve(), 1.0f);
    Animation2D::DoAnimate(b, {5, 0, 0}, Mode::Position, true, 0, QorAnimationCurve(), 1.0f);
    Run(0.2);
    // Removal goes by object, so both tweens of a end, whatever property they drive, while the one
    // on b keeps running.
    Animation2D::StopAndRemoveAllAnimations(a.get());
    ASSERT_EQ(Animation2D::activeAnimationsTweens.size(), 1u);
    const Vec3 frozen = a->position;
    const float b_before = b->position.x;
    Run(0.2);
    EXPECT_EQ(a->position, frozen);
    // At 0.4 s b is still on its outward leg, so x can only have grown.
    EXPECT_GT(b->position.x, b_before);
    EXPECT_EQ(Animation2D::pool.size(), 2u);
}

TEST_F(QorTween, GoneTargetReturnsControllerOnNextFrame) {
    auto t = std::make_shared<FakeTransform>();
    Animation2D::DoAnimate(t, {5, 0, 0}, Mode::Position, true, 0, QorAnimationCurve(), 1.0f);
    Run(0.2);
    // The tween holds its target weakly, so this drops the last owner. The controller finds out on
    // the next update, which is why a frame has to run before the pool is checked.
    t.reset();
    Run(0.01);
    EXPECT_TRUE(Animation2D::activeAnimationsTweens.empty());
    EXPECT_EQ(Animation2D::pool.size(), 1u);
}

TEST_F(QorTween, CacheWarmsAtMostThirtyOnce) {
    Animation2D::CacheAnimation2D(50);
    EXPECT_EQ(Animation2D::pool.size(), 30u);
    // Once the pool is warm, a further call adds nothing.
    Animation2D::CacheAnimation2D(10);
    EXPECT_EQ(Animation2D::pool.size(), 30u);
    EXPECT_EQ(Animation2D::pool.front()->Name(), "TweenController_1");
}

TEST_F(QorTween, DeviationScalesOnlyInnerKeys) {
    const Curve bump({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
    // The inner key's value of 1 is multiplied by each axis of the deviation {2, 1, 0}, giving 2,
    // 1 and 0. The end keys keep their values, so the deviation does not shift where the motion
    // starts or ends.
    auto scaled = vexo::ui::Qor::TweenController::SpeedCurve(QorAnimationCurve(bump), {2, 1, 0});
    EXPECT_FLOAT_EQ(scaled.Curve_X.Keys()[1].value, 2);
    EXPECT_FLOAT_EQ(scaled.Curve_Y.Keys()[1].value, 1);
    EXPECT_FLOAT_EQ(scaled.Curve_Z.Keys()[1].value, 0);
    EXPECT_FLOAT_EQ(scaled.Curve_X.Keys()[2].value, 0);
}

// An expired target or a length of 0 yields a null pointer, so callers must test the result before
// using it.
TEST_F(QorTween, RefusesMissingTargetOrLength) {
    std::weak_ptr<Transformable> none;
    EXPECT_EQ(Animation2D::DoAnimate(none, {1, 1, 1}, Mode::Position, false, 0, QorAnimationCurve(), 1),
              nullptr);
    auto t = std::make_shared<FakeTransform>();
    EXPECT_EQ(Animation2D::DoAnimate(t, {1, 1, 1}, Mode::Position, false, 0, QorAnimationCurve(), 0),
              nullptr);
}

} // namespace
