// The offline game through the whole app, headless: the match scene with the lobby's
// choices, the Back key's exit dialog, the results screen and the way back to the menu.
// No account and no network are involved.

#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "engine/Button.h"
#include "engine/Image.h"
#include "match/GameManager.h"
#include "shell/QorHud.h"
#include "shell/TitleScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using vexo::app::HeadlessRunner;
using vexo::match::GameManager;
using vexo::shell::TitleScreen;

// Every test gets a data folder of its own: no session stored by another run can sign the
// menu in and hide the title screen.
class OfflineFromMenu : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() / ("vexo_offline_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

private:
    std::filesystem::path m_folder;
};

TEST_F(OfflineFromMenu, LobbyChoicesShapeTheMatchAndBackReturnsToTheMenu) {
    // What the offline choices write before they load scene 2.
    TitleScreen::GameMode = TitleScreen::GAMEMODE::LOCAL;
    TitleScreen::NoOfPlayer = 4;
    TitleScreen::LocalColor = 1;
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(2));

    GameManager* game = GameManager::Instance;
    ASSERT_NE(game, nullptr);
    EXPECT_FALSE(game->against_computer);
    // Colour 1 at the bottom: the board turns a quarter and seat 0 wears green.
    EXPECT_FLOAT_EQ(game->View().GameBoard->Rotation(), 90);
    EXPECT_EQ(game->TokenButton(0, 0)->Sprite(), "match/token_green");
    EXPECT_EQ(game->TokenButton(3, 0)->Sprite(), "match/token_red");

    // Four seats: the first turn is seat 3's, and a person taps its dice in pass-and-play.
    runner.Advance(3.5);
    EXPECT_EQ(game->rules.CurrentTurn, 3);
    ASSERT_TRUE(runner.Tap("Dice_3"));

    runner.PressKey(vexo::engine::KeyCode::Back);
    runner.Step();
    ASSERT_TRUE(runner.Find("ExitUI") != nullptr);
    ASSERT_TRUE(runner.Tap("ExitNo"));
    EXPECT_EQ(runner.Find("ExitUI"), nullptr);
    runner.PressKey(vexo::engine::KeyCode::Back);
    runner.Step();
    ASSERT_TRUE(runner.Tap("ExitYes"));
    ASSERT_TRUE(runner.RunUntilScene(1));
    EXPECT_EQ(GameManager::Instance, nullptr);
}

TEST_F(OfflineFromMenu, TitleScreenPlayOfflineNeedsNoAccount) {
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(1));
    // The sign-in choices slide into place as the menu starts; tap once they can be hit.
    ASSERT_TRUE(runner.RunUntil([&] { return runner.Tap("btnTitlePlayOffline"); }, 600));
    ASSERT_TRUE(runner.RunUntilActive("UILevelSelection", 10));
    ASSERT_TRUE(runner.Tap("ModeFriends"));
    ASSERT_TRUE(runner.Tap("Players2"));
    ASSERT_TRUE(runner.Tap("Color_3"));
    ASSERT_TRUE(runner.RunUntilScene(2));
    GameManager* game = GameManager::Instance;
    ASSERT_NE(game, nullptr);
    EXPECT_FALSE(game->against_computer);
    EXPECT_FLOAT_EQ(game->View().GameBoard->Rotation(), 270);
    EXPECT_EQ(game->TokenButton(0, 0)->Sprite(), "match/token_blue");
    EXPECT_EQ(game->TokenButton(2, 0)->Sprite(), "match/token_green");
}

TEST_F(OfflineFromMenu, ResultsHomeButtonReturnsToTheMenu) {
    TitleScreen::NoOfPlayer = 2;
    TitleScreen::GameMode = TitleScreen::GAMEMODE::AIMODE;
    TitleScreen::LocalColor = 0;
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(2));
    runner.Advance(3.5);
    GameManager* game = GameManager::Instance;
    ASSERT_NE(game, nullptr);
    // Seat 0 never rolls: it loses its lives and is removed at the fourth time-out, which
    // ends a two-seat match with the computer as the winner.
    ASSERT_TRUE(runner.RunUntil([&] { return game->ResultsShown(); }, 60 * 60 * 20));
    ASSERT_TRUE(runner.RunUntilActive("LossUI", 10));
    ASSERT_TRUE(runner.Tap("LossHomeButton"));
    ASSERT_TRUE(runner.RunUntilScene(1));
}

// Leaving a match with no back end running: the menu's requests fail at once (nothing listens
// on the configured address), and with no session nothing loads for the title screen, so the
// loader that the exit put up goes at once too, well before its watchdog, and the title screen
// with "Play offline" is there within a second. The match is reached from the menu, as a
// player does, so that the loader the exit shows is the app's own.
TEST_F(OfflineFromMenu, LeavingWithoutAServerReachesTheMenuAtOnce) {
    ::setenv("VEXO_API_URL", "http://127.0.0.1:9/api/", 1);
    ::setenv("VEXO_SOCKET_URL", "http://127.0.0.1:9", 1);
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(1));
    ASSERT_TRUE(runner.RunUntil([&] { return runner.Tap("btnTitlePlayOffline"); }, 600));
    ASSERT_TRUE(runner.Tap("ModeComputer"));
    ASSERT_TRUE(runner.Tap("Players2"));
    ASSERT_TRUE(runner.Tap("Color_0"));
    ASSERT_TRUE(runner.RunUntilScene(2));
    runner.Advance(3.5);
    runner.PressKey(vexo::engine::KeyCode::Back);
    runner.Step();
    ASSERT_TRUE(runner.Tap("ExitYes"));
    ASSERT_TRUE(runner.RunUntilScene(1));
    ASSERT_NE(vexo::shell::QorHud::Instance, nullptr);
    runner.Advance(1);
    EXPECT_FALSE(vexo::shell::QorHud::Instance->IsShowing()) << "the loader waits for its watchdog";
    EXPECT_TRUE(runner.Tap("btnTitlePlayOffline"));
    ::unsetenv("VEXO_API_URL");
    ::unsetenv("VEXO_SOCKET_URL");
}

} // namespace
