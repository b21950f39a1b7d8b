/*
 * Checks the frame-by-frame animators and the small scale and rotation motions in simulated time.
 * The animators work on the scheduler of a MainLoop driven by a ManualClock, so nothing is drawn
 * later until a test calls Advance. Every draw goes through a recorder that notes the frame and
 * the moment, and the tests judge order and spacing from those two lists. The motions need no
 * loop: the tests hand them a time or a time step and read the node afterwards.
 */
#include "ui/FlipBook.h"

#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vexo::ui::FramesAnimation;
using vexo::ui::ImageAnimation;

// Each frame's text is its own index, so a recorded draw shows directly which frame it was.
std::vector<std::string> Frames(int n) {
    std::vector<std::string> f;
    for (int i = 0; i < n; ++i) {
        f.push_back(std::to_string(i));
    }
    return f;
}

class FlipBookTest : public ::testing::Test {
protected:
    FlipBookTest()
        : loop(clock) {}
    // Times (seconds since start) at which each frame was drawn.
    std::function<void(const std::string&)> Recorder() {
        // The callback writes into the fixture through this, so an animator must not outlive it;
        // the tests keep theirs as locals.
        return [this](const std::string& f) {
            shown.push_back(f);
            at.push_back(vexo::engine::ToSeconds(clock.Now().time_since_epoch()));
        };
    }
    // Must stay declared before loop, which is constructed from it: members are initialised in
    // declaration order, whatever the initialiser list says.
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop;
    // Each draw adds one entry here and one to at, so the same index in both describes the same
    // draw.
    std::vector<std::string> shown;
    std::vector<double> at;
};

TEST_F(FlipBookTest, FrameTimeGrowsWithTheFrameCount) {
    struct Row {
        const char* name;
        float speed;
        double step;
    };
    // For the same 12 frames, doubling the speed halves the step.
    const Row rows[] = {{"defaults", 5, 0.1}, {"speed 10", 10, 0.05}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        at.clear();
        ImageAnimation anim(loop.Scheduler(), Frames(12), Recorder());
        anim.AnimationSpeed = row.speed;
        // The clock is not set back between rows, so draw times are measured from this moment.
        const double t0 = vexo::engine::ToSeconds(clock.Now().time_since_epoch());
        anim.StartAnimation();
        // The extra millisecond keeps a draw due exactly at the fifth step inside the window
        // despite rounding.
        loop.Advance(row.step * 5 + 0.001);
        ASSERT_GE(at.size(), 5u);
        EXPECT_FLOAT_EQ(anim.delayBetweenAnimation, static_cast<float>(row.step));
        // Frame 0 stays up for two frame times, then one frame per step.
        EXPECT_EQ(shown[0], "0");
        EXPECT_EQ(shown[1], "0");
        EXPECT_EQ(shown[2], "1");
        EXPECT_NEAR(at[2] - t0, row.step * 2, 1e-6);
        EXPECT_NEAR(at[3] - at[2], row.step, 1e-6);
    }
}

TEST_F(FlipBookTest, NonLoopingEndsOnLastFrameAndBlocksRestartUntilStopped) {
    ImageAnimation anim(loop.Scheduler(), Frames(3), Recorder());
    anim.doLoopAnimation = false;
    anim.StartAnimation();
    loop.Advance(2.0);
    EXPECT_EQ(shown.back(), "2");
    // The end of a single run rewinds the index but leaves the state at 1, which is why the next
    // start is ignored until StopAnimation is called.
    EXPECT_EQ(anim.indexOfTexture, 0);
    EXPECT_EQ(anim.currentAnimationState, 1);
    const std::size_t drawn = shown.size();
    anim.StartAnimation();
    loop.Advance(1.0);
    EXPECT_EQ(shown.size(), drawn) << "a start while still playing does nothing";
    anim.StopAnimation();
    anim.StartAnimation();
    loop.Advance(1.0);
    EXPECT_GT(shown.size(), drawn);
}

TEST_F(FlipBookTest, PauseResumeAndResumeWhenStopped) {
    ImageAnimation anim(loop.Scheduler(), Frames(12), Recorder());
    anim.ResumeAnimation();
    loop.Advance(1.0);
    EXPECT_TRUE(shown.empty()) << "resume on a stopped animator does nothing";
    anim.StartAnimation();
    loop.Advance(0.25);
    anim.PauseAnimation();
    const std::size_t drawn = shown.size();
    loop.Advance(1.0);
    EXPECT_EQ(shown.size(), drawn);
    anim.ResumeAnimation();
    loop.Advance(0.35);
    EXPECT_GT(shown.size(), drawn);
}

TEST_F(FlipBookTest, FramesAnimationShowsFrameZeroOnShowAndStartsOnlyWithAutoStart) {
    for (bool auto_start : {false, true}) {
        SCOPED_TRACE(auto_start);
        shown.clear();
        FramesAnimation anim(loop.Scheduler(), Frames(6), Recorder());
        // The first part always plays, so that OnDisable has a running animation to reset to frame
        // 0 and state 0.
        anim.DoAutoStart = true;
        anim.StartAnimation();
        loop.Advance(0.2);
        anim.OnDisable();
        EXPECT_EQ(shown.back(), "0");
        EXPECT_EQ(anim.currentAnimationState, 0);
        anim.DoAutoStart = auto_start;
        shown.clear();
        anim.OnEnable();
        loop.Advance(0.5);
        EXPECT_EQ(shown.front(), "0");
        EXPECT_EQ(anim.currentAnimationState, auto_start ? 1 : 0);
        // Without auto start, frame 0 is the one and only draw.
        EXPECT_EQ(shown.size() > 1, auto_start);
    }
}

TEST(SimpleMotions, OnOffPopsToScaleFactorOnEveryShowing) {
    vexo::engine::Node panel("Panel");
    vexo::ui::OnOffAnimation pop(panel);
    pop.ScaleFactor = 1.2f;
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        // The second showing begins at 10 s, so a start time left over from the first would make
        // the pop finish at once and fail the 0.25 s check.
        const double t0 = showing * 10.0;
        pop.OnEnable(t0);
        EXPECT_FLOAT_EQ(panel.Scale().x, 0);
        pop.Update(t0 + 0.25);
        EXPECT_GT(panel.Scale().x, 0.5f);
        EXPECT_LT(panel.Scale().x, 1.2f);
        pop.Update(t0 + 0.6);
        EXPECT_FLOAT_EQ(panel.Scale().x, 1.2f);
        pop.OnDisable();
        EXPECT_FLOAT_EQ(panel.Scale().y, 0);
    }
}

TEST(SimpleMotions, SpinnersTurnAtTheirSpeed) {
    vexo::engine::Node a("A");
    a.SetRotation(30);
    vexo::ui::Rotate spin(a);
    spin.Update(0.5f);
    // 30 + 0.5 * 100 = 80, which pins the default speed at 100 per second.
    EXPECT_FLOAT_EQ(a.Rotation(), 80);
    vexo::engine::Node b("B");
    vexo::ui::RotateObj obj(b);
    obj._Speed = 90;
    obj.Update(2);
    EXPECT_FLOAT_EQ(b.Rotation(), 180);
}

} // namespace
