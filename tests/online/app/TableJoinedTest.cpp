// The online tables' placeholder through the whole app, headless: what the lobby handed over
// shows on screen, the loader goes, and Back or the button return to the menu. Also the share
// sheet's stand-in and the clipboard as the desktop has them.

#include "app/vexo/App.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "engine/Text.h"
#include "shell/QorHud.h"
#include "shell/TitleScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using vexo::app::HeadlessRunner;
using vexo::shell::QorHud;
using vexo::shell::TitleScreen;

// A data folder of its own: no session stored by another run signs the menu in.
class TableJoined : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name gives test processes that run side by side separate folders.
        m_folder = std::filesystem::temp_directory_path() / ("vexo_table_" + std::to_string(::getpid()));
        // A folder left by an earlier process that had the same id is emptied first, so SetUp does
        // not depend on TearDown having run.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A missing object or one that is not a Text yields an empty string, so the caller fails on a
    // missing line instead of dereferencing null.
    std::string Shown(HeadlessRunner& runner) {
        auto* text = dynamic_cast<vexo::engine::Text*>(runner.Find("txtTableJoined"));
        return text ? text->GetText() : std::string{};
    }

private:
    std::filesystem::path m_folder;
};

// One runner visits all three scenes and goes back to scene 1 after each, so a value left over
// from the previous table would show up in the next case.
TEST_F(TableJoined, EveryOnlineTableSceneShowsTheHandOverAndLeavesOnBack) {
    struct Case {
        int scene;
        TitleScreen::GAMEMODE mode;
        const char* mode_text;
    };
    const Case cases[] = {
        {3, TitleScreen::GAMEMODE::ONLINE, "GameMode: ONLINE"},
        {4, TitleScreen::GAMEMODE::TOURNAMENT, "GameMode: TOURNAMENT"},
        {5, TitleScreen::GAMEMODE::COUNTERMODE, "GameMode: COUNTERMODE"},
    };
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // The hand-over fields are static and outlive a scene change. They are written before
        // LoadScene so that the table finds them when it builds its text.
        TitleScreen::GameMode = c.mode;
        TitleScreen::RandomJoinPlayer = 4;
        TitleScreen::RandomWinners = 3;
        TitleScreen::RandomJoinAmount = 150;
        TitleScreen::RoomCode = "482913";
        TitleScreen::TournamentID = "T-9";
        TitleScreen::LocalColor = 2;
        TitleScreen::ISRandomJoin = true;
        ASSERT_NE(QorHud::Instance, nullptr);
        // The loader is raised here on purpose: without it the IsShowing check further down would
        // pass even if the scene never touched the loader.
        QorHud::Instance->ShowHud("Loading...");
        ASSERT_TRUE(runner.GetApp().Scenes().LoadScene(c.scene).Ok());
        ASSERT_TRUE(runner.RunUntilScene(c.scene));
        runner.Step();
        const std::string shown = Shown(runner);
        for (const char* line : {c.mode_text, "RandomJoinPlayer: 4", "RandomWinners: 3",
                                 "RandomJoinAmount: 150", "RoomCode: 482913", "TournamentID: T-9",
                                 "LocalColor: 2", "ISRandomJoin: True", "IsTimerMode: False"}) {
            // The newline added to the search makes the match run to the end of the line, so
            // "RandomJoinPlayer: 4" is not satisfied by "RandomJoinPlayer: 40".
            EXPECT_NE(shown.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << shown;
        }
        EXPECT_FALSE(QorHud::Instance->IsShowing()) << "the table scene takes the loader down";
        runner.PressKey(vexo::engine::KeyCode::Back);
        ASSERT_TRUE(runner.RunUntilScene(1));
    }
}

TEST_F(TableJoined, TheButtonReturnsToTheMenu) {
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(3));
    // Tap is tried again until it reports a hit, because the button may not be there yet just
    // after the start.
    ASSERT_TRUE(runner.RunUntil([&] { return runner.Tap("btnTableJoinedBack"); }, 60));
    EXPECT_TRUE(runner.RunUntilScene(1));
}

TEST_F(TableJoined, ShareStandsInWithTheClipboard) {
    HeadlessRunner runner(&vexo::app::RegisterGameScenes);
    ASSERT_TRUE(runner.Start(1));
    // The menu sets the static Instance, so its services can be reached only once this pointer is
    // no longer null.
    ASSERT_TRUE(runner.RunUntil([] { return TitleScreen::Instance != nullptr; }, 60));
    auto& services = TitleScreen::Instance->Services();
    ASSERT_TRUE(services.copy_to_clipboard);
    ASSERT_TRUE(services.share);
    services.copy_to_clipboard("482913");
    services.share("Vexo Vadu", "Join the room with 482913", " ");
    // Of the three share arguments only the second, the text, reaches the clipboard. The title and
    // the last argument leave no entry, and the earlier copy stays first.
    EXPECT_EQ(runner.GetApp().ClipboardTexts(),
              (std::vector<std::string>{"482913", "Join the room with 482913"}));
    EXPECT_TRUE(runner.RunUntilText(vexo::app::MenuScene::kSharedToast, 30));
}

} // namespace
