// The app object's frame bookkeeping: what tells the window to draw, to keep drawing, or to
// sleep until the next timer.
#include "app/vexo/HeadlessRunner.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

namespace vexo::app {
namespace {

class Still : public engine::SceneController {};

void TwoStillScenes(App& app) {
    for (int index = 0; index < 2; ++index) {
        app.RegisterScene(index, "still" + std::to_string(index),
                          [](engine::Scene& scene) -> engine::Result<void> {
                              scene.Root().Add<engine::Text>("Label", "hello");
                              scene.AddController<Still>();
                              return engine::Ok();
                          });
    }
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runner.Start(0));
        runner.Step(2);
    }
    App& app() { return runner.GetApp(); }
    HeadlessRunner runner{&TwoStillScenes};
};

TEST_F(AppTest, StillSceneNeedsNoFramesAndKeepsItsRevision) {
    EXPECT_FALSE(app().NeedsFrames());
    const auto revision = app().Revision();
    runner.Step(10);
    EXPECT_EQ(app().Revision(), revision) << "nothing changed, nothing to draw";
    EXPECT_FALSE(app().NextTimerDue().has_value());
}

TEST_F(AppTest, ChangesMoveTheRevision) {
    auto revision = app().Revision();
    static_cast<engine::Text*>(runner.Find("Label"))->SetText("changed");
    EXPECT_NE(app().Revision(), revision);
    revision = app().Revision();
    app().Scenes().PersistentRoot().Add<engine::Node>("Toast");
    EXPECT_NE(app().Revision(), revision) << "the overlay above the scene counts too";
    revision = app().Revision();
    ASSERT_TRUE(app().Scenes().LoadScene(1));
    runner.Step();
    EXPECT_NE(app().Revision(), revision) << "a new scene is a change even with equal counters";
}

TEST_F(AppTest, TweensRoutinesAndInputAskForFrames) {
    engine::Node* label = runner.Find("Label");
    app().Tweens().Fade(*label, 0, 0.5f);
    EXPECT_TRUE(app().NeedsFrames());
    runner.Advance(0.6);
    EXPECT_FALSE(app().NeedsFrames()) << "the tween ended";

    engine::Lifetime owner;
    app().Loop().Scheduler().StartRoutine(owner, []() -> engine::Routine {
        for (int i = 0; i < 3; ++i) {
            co_await engine::NextFrame();
        }
    }());
    EXPECT_TRUE(app().NeedsFrames());
    runner.Step(4);
    EXPECT_FALSE(app().NeedsFrames());

    app().Input().Push(engine::KeyDown{engine::KeyCode::Back});
    EXPECT_TRUE(app().NeedsFrames());
    runner.Step();
    EXPECT_FALSE(app().NeedsFrames());
}

TEST_F(AppTest, WaitingRoutinesNameTheNextWakeUp) {
    engine::Lifetime owner;
    bool ran = false;
    const auto now = app().GetClock().Now();
    app().Loop().Scheduler().LateCall(owner, 5.0, [&ran] { ran = true; });
    EXPECT_FALSE(app().NeedsFrames()) << "a timer needs no frames until it is due";
    ASSERT_TRUE(app().NextTimerDue().has_value());
    EXPECT_EQ(*app().NextTimerDue() - now, engine::Seconds(5.0));
    runner.Advance(5.1);
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace vexo::app
