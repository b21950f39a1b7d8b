/*
 * Drives the offline choice panels by clicking their buttons by name and checks the static
 * TitleScreen fields that the choices leave behind for the match: game mode, number of players and
 * colour. The first fixture puts OfflineChoices on a bare node and records taps and scene loads;
 * the second attaches the same component to a whole menu and enters from both "Play offline"
 * buttons. The choices run from mode to players to colour, except for the quick game, which goes
 * straight to its own colour panel. Both routes end by loading scene 2.
 */
#include "online/OfflineChoices.h"

#include "engine/Button.h"
#include "engine/Node.h"
#include "engine/Toggle.h"
#include "shell/TitleScreen.h"
#include "support/MenuFixture.h"
#include "support/RecordingOverlays.h"

#include <gtest/gtest.h>

namespace {

using vexo::online::OfflineChoices;
using vexo::shell::TitleScreen;

class OfflineChoicesTest : public ::testing::Test {
protected:
    OfflineChoicesTest()
        : choices(host, {[this] { ++taps; }, &overlays, [this](int scene) { loaded = scene; }}) {
        // Static fields outlive each test, so they are set here to values that the clicks must
        // change: 3 players becomes 4, colour 0 becomes 2 or 3, and ONLINE becomes LOCAL or
        // AIMODE.
        TitleScreen::GameMode = TitleScreen::GAMEMODE::ONLINE;
        TitleScreen::NoOfPlayer = 3;
        TitleScreen::LocalColor = 0;
    }
    bool Click(const std::string& name) { return host.FindAs<vexo::engine::Button>(name)->Click(); }
    bool Shown(const std::string& name) { return host.Find(name)->ActiveInHierarchy(); }

    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop{clock};
    vexo::testing::RecordingOverlays overlays{loop.Scheduler()};
    vexo::engine::Node host{"Menu"};
    int taps = 0;
    int loaded = -1;
    // Declared last because it is built from host and overlays; overlays in turn needs the loop's
    // scheduler, and the loop needs the clock. Reordering these members would hand out objects
    // that are not yet constructed.
    OfflineChoices choices;
};

TEST_F(OfflineChoicesTest, ModePlayersAndColourLoadTheMatch) {
    choices.Open();
    ASSERT_TRUE(Shown("UILevelSelection"));
    ASSERT_TRUE(Click("ModeFriends"));
    EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::LOCAL);
    EXPECT_EQ(taps, 0) << "choosing the mode is silent";
    EXPECT_FALSE(Shown("UILevelSelection"));
    ASSERT_TRUE(Shown("UIPlayerSelection"));
    ASSERT_TRUE(Click("Players4"));
    EXPECT_EQ(TitleScreen::NoOfPlayer, 4);
    EXPECT_EQ(taps, 1);
    ASSERT_TRUE(Shown("UIPlayerColorSelection"));
    ASSERT_TRUE(Click("Color_2"));
    EXPECT_EQ(TitleScreen::LocalColor, 2);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(taps, 1) << "choosing the colour is silent";
}

TEST_F(OfflineChoicesTest, BackReturnsToTheModeChoice) {
    choices.Open();
    Click("ModeComputer");
    Click("Players2");
    ASSERT_TRUE(Click("ColorBack"));
    EXPECT_TRUE(Shown("UILevelSelection"));
    EXPECT_FALSE(Shown("UIPlayerSelection"));
    EXPECT_FALSE(Shown("UIPlayerColorSelection"));
    // -1 is the starting value, so no scene was loaded on the way back.
    EXPECT_EQ(loaded, -1);
}

TEST_F(OfflineChoicesTest, ComputerColourPickUsesTheToggleAndTheComputerMode) {
    choices.Open();
    ASSERT_TRUE(Click("ModeQuick"));
    ASSERT_TRUE(Shown("AIColorUI"));
    host.FindAs<vexo::engine::Toggle>("AIColor_3")->SetIsOn(true);
    ASSERT_TRUE(Click("AIColorOK"));
    EXPECT_EQ(TitleScreen::LocalColor, 3);
    EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::AIMODE);
    EXPECT_EQ(overlays.hud_calls, std::vector<std::string>{"show Loading..."});
    EXPECT_EQ(loaded, 2);
    choices.Action_AIClor_Close();
    EXPECT_FALSE(Shown("AIColorUI"));
}

// Attached to the menu, the choices open from the lobby's and the title screen's "Play offline".
class OfflineChoicesOnTheMenu : public vexo::testing::MenuFixture {
protected:
    void AttachParts(TitleScreen& m) override { choices = &m.Attach<OfflineChoices>(); }
    OfflineChoices* choices = nullptr;
};

TEST_F(OfflineChoicesOnTheMenu, PlayOfflineButtonsOpenTheChoicesWithTheirTap) {
    struct Case {
        const char* button;
        bool signed_in; // the lobby's button shows once signed in, the title screen's before
    };
    const Case cases[] = {{"btnTitlePlayOffline", false}, {"btnPlayOffline", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Each case needs a menu started from scratch: the old one goes first, then the fake HTTP
        // is renewed, and a stored key must be in place before StartMenu so that the auto-login
        // request is there to answer.
        TearDownMenu();
        http = vexo::testing::FakeHttp();
        if (c.signed_in) {
            vexo::shell::GameDefaults::AUTH_KEY("tk");
        }
        StartMenu();
        if (c.signed_in) {
            Answer("auto-login", Ok(Record(true, "tk")));
        }
        Run(0.6);
        ASSERT_NE(choices, nullptr);
        const int before = taps;
        ASSERT_TRUE(ButtonNode(c.button)->Click());
        EXPECT_TRUE(choices->UILevelSelection->ActiveInHierarchy());
        EXPECT_EQ(taps, before + 1);
        EXPECT_FALSE(Active("ComingSoonUI"));
    }
    // The quick game loads the match behind the menu's loader.
    ASSERT_TRUE(ButtonNode("ModeQuick")->Click());
    ASSERT_TRUE(ButtonNode("AIColorOK")->Click());
    EXPECT_TRUE(hud_shown);
    EXPECT_EQ(hud_text, "Loading...");
    EXPECT_EQ(loaded_scenes, std::vector<int>{2});
}

} // namespace
