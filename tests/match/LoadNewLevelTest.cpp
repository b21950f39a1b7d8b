/*
 * Checks that a scene holding a LoadNewLevel controller moves on by itself to build index 1, with
 * no input or further call.
 */
#include "match/LoadNewLevel.h"

#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "engine/Tween.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadNewLevel, LoadsTheMenuWhenItsSceneStarts) {
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop(clock);
    vexo::engine::TweenManager tweens;
    vexo::engine::SceneManager scenes(loop, tweens);
    scenes.Register(1, "menu", [](vexo::engine::Scene&) { return vexo::engine::Ok(); });
    scenes.Register(7, "bounce", [](vexo::engine::Scene& scene) {
        scene.AddController<vexo::match::LoadNewLevel>();
        return vexo::engine::Ok();
    });
    ASSERT_TRUE(scenes.LoadScene(7));
    // The switch is not expected inside LoadScene; three frames give the controller time to start
    // and the new scene to load.
    for (int frame = 0; frame < 3; ++frame) {
        scenes.Update(1.0f / 60);
    }
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
}

} // namespace
