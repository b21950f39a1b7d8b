// The splash on the manual clock: a second of logo, then the bar fills with the menu's
// background load, jumps to full at 0.9, and the menu replaces the splash.
#include "shell/Splash.h"

#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

namespace vexo::app {
namespace {

// A plain menu scene: the title and a "Play offline" button that does nothing.
engine::Result<void> PlainMenu(engine::Scene& scene) {
    engine::Node& root = scene.Root();
    auto* background = root.Add<engine::Image>("Background", "menu/background");
    background->SetSize({1080, 1920});
    auto* logo = root.Add<engine::Image>("Logo", "splash/logo");
    logo->SetSize({460, 460});
    logo->SetLocalPosition({0, 470});
    auto* title = root.Add<engine::Text>("MenuTitle", "Vexo Vadu");
    title->SetSize({1000, 140});
    title->SetFontSize(112);
    title->SetBold(true);
    title->SetLocalPosition({0, 130});
    auto* play = root.Add<engine::Button>("PlayOffline", "menu/button");
    play->SetSize({640, 170});
    play->SetLocalPosition({0, -260});
    auto* label = play->Add<engine::Text>("Label", "Play offline");
    label->SetSize({600, 120});
    label->SetFontSize(60);
    label->SetBold(true);
    label->SetLocalPosition({0, 6});
    return engine::Ok();
}

// The splash in front of the plain menu, whose art takes a few frames to prepare, so that
// the bar has steps to show whatever the game's menu holds.
void SplashAndPlainMenu(App& app) {
    app.RegisterScene(0, "splash", &shell::Splash::Build);
    app.RegisterScene(1, "menu", &PlainMenu);
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runner.Start(0)); }
    engine::Image* Fill() { return dynamic_cast<engine::Image*>(runner.Find("ProgressFill")); }
    HeadlessRunner runner{&SplashAndPlainMenu};
};

TEST_F(SplashTest, WaitsOneSecondBeforeLoading) {
    ASSERT_NE(Fill(), nullptr);
    runner.Advance(0.95);
    EXPECT_EQ(runner.GetApp().Scenes().ActiveBuildIndex(), 0);
    EXPECT_EQ(Fill()->FillAmount(), 0);
    EXPECT_FALSE(runner.GetApp().Scenes().Busy()) << "no load before the second is over";
}

TEST_F(SplashTest, BarFillsWithTheLoadThenTheMenuActivates) {
    std::vector<float> fills;
    const bool reached = runner.RunUntil(
        [&] {
            if (runner.GetApp().Scenes().ActiveBuildIndex() == 1) {
                return true;
            }
            fills.push_back(Fill()->FillAmount());
            return false;
        },
        180);
    ASSERT_TRUE(reached);
    ASSERT_GE(fills.size(), 3u);
    for (std::size_t i = 1; i < fills.size(); ++i) {
        EXPECT_GE(fills[i], fills[i - 1]) << "the bar never goes back, frame " << i;
    }
    // Some frames show partial progress below 0.9, then the bar jumps to full before the
    // menu takes over; it never shows a value between 0.9 and 1.
    const auto partial = std::count_if(fills.begin(), fills.end(), [](float f) { return f > 0 && f < 0.9f; });
    EXPECT_GE(partial, 1);
    EXPECT_EQ(fills.back(), 1.0f);
    for (float f : fills) {
        EXPECT_TRUE(f < 0.9f || f == 1.0f) << f;
    }
    // The splash's own nodes went with it.
    EXPECT_EQ(runner.Find("ProgressFill"), nullptr);
    EXPECT_TRUE(runner.TextShows("Vexo Vadu"));
    EXPECT_TRUE(runner.TextShows("Play offline"));
}

TEST_F(SplashTest, MenuActivatesOnlyAfterTheBarIsFull) {
    auto* splash = runner.GetApp().Scenes().ActiveScene()->FindController<shell::Splash>();
    ASSERT_NE(splash, nullptr);
    const auto splash_id = splash->Token().Id();
    ASSERT_EQ(runner.GetApp().Loop().Scheduler().RunningCountOf(splash_id), 1u);
    bool saw_full_on_splash = false;
    ASSERT_TRUE(runner.RunUntil(
        [&] {
            if (runner.GetApp().Scenes().ActiveBuildIndex() == 1) {
                return true;
            }
            saw_full_on_splash = saw_full_on_splash || Fill()->FillAmount() == 1.0f;
            return false;
        },
        180));
    EXPECT_TRUE(saw_full_on_splash);
    EXPECT_EQ(runner.GetApp().Loop().Scheduler().RunningCountOf(splash_id), 0u)
        << "the splash routine ended with its scene";
}

TEST_F(SplashTest, MenuButtonTakesATap) {
    ASSERT_TRUE(runner.RunUntilActive("PlayOffline", 240));
    EXPECT_TRUE(runner.Tap("PlayOffline"));
    EXPECT_FALSE(runner.Tap("ProgressFill")) << "gone with the splash";
}

TEST(GameScenesTest, SplashHandsOverToTheGamesMenu) {
    HeadlessRunner runner(&RegisterGameScenes);
    ASSERT_TRUE(runner.Start(0));
    EXPECT_TRUE(runner.RunUntilScene(1, 240));
    EXPECT_EQ(runner.Find("ProgressFill"), nullptr);
}

// A machine that prepares the whole menu within one frame: the load is over in a frame or
// two, and the bar must still be seen to climb, a frame at a time, before the menu comes.
TEST(GameScenesTest, BarClimbsWhileTheMenuLoadsEvenWhenTheLoadIsQuick) {
    HeadlessRunner runner(&RegisterGameScenes);
    runner.GetApp().Scenes().SetNodePreloader([](const engine::Node&) {}, {.items_per_frame = 100000});
    ASSERT_TRUE(runner.Start(0));
    runner.Advance(shell::Splash::kStartDelaySeconds);
    std::vector<float> fills;
    ASSERT_TRUE(runner.RunUntil(
        [&] {
            if (runner.GetApp().Scenes().ActiveBuildIndex() == 1) {
                return true;
            }
            fills.push_back(dynamic_cast<engine::Image*>(runner.Find("ProgressFill"))->FillAmount());
            return false;
        },
        240));
    // 1/60 s a frame: no frame adds more than the bar's speed allows.
    const float step = shell::Splash::kFillPerSecond / 60 + 1e-4f;
    std::size_t climbing = 0;
    for (std::size_t i = 1; i < fills.size(); ++i) {
        EXPECT_GE(fills[i], fills[i - 1]) << "frame " << i;
        if (fills[i] < 0.9f) {
            EXPECT_LE(fills[i] - fills[i - 1], step) << "frame " << i;
            climbing += fills[i] > fills[i - 1] ? 1 : 0;
        }
    }
    // From empty to 0.9 at that speed takes this many frames, every one of them a step up.
    EXPECT_GE(climbing, static_cast<std::size_t>(0.9f / step) - 1);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back(), 1.0f);
}

TEST(SplashWithoutMenuTest, FailedLoadShowsAMessageAndStays) {
    HeadlessRunner runner([](App& app) { app.RegisterScene(0, "splash", &shell::Splash::Build); });
    ASSERT_TRUE(runner.Start(0));
    runner.Advance(2.0);
    EXPECT_EQ(runner.GetApp().Scenes().ActiveBuildIndex(), 0);
    EXPECT_TRUE(runner.TextShows("The menu could not be loaded."));
}

} // namespace
} // namespace vexo::app
