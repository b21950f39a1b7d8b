// The lobby's tournament screens against the reference back end with a schedule of its own:
// the current list with its countdowns, an upcoming tournament's details, its prize
// distribution, drawn by the desktop renderer into <build>/screenshots.
#include "DevServer.h"
#include "ScreenCanvas.h"
#include "SignInSteps.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/PreferenceStore.h"
#include "engine/Text.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/SecurePrefs.h"
#include "shell/Splash.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <unistd.h>

namespace vexo::testing {
namespace {

namespace fs = std::filesystem;
using shell::GameDefaults;

constexpr const char* kSchedule = R"([
  {"key": "quick-cup", "name": "Quick Cup", "entryFee": 10, "noOfPlayers": 4, "prizeShares": [70, 30],
   "maxPlayers": 16, "firstStartInSeconds": 600, "everySeconds": 1800, "registerCloseSeconds": 30,
   "durationMinutes": 30},
  {"key": "duel-hour", "name": "Duel Hour", "entryFee": 20, "noOfPlayers": 2, "prizeShares": [100],
   "maxPlayers": 8, "firstStartInSeconds": 900, "everySeconds": 3600, "registerCloseSeconds": 60,
   "durationMinutes": 20}
])";

class TournamentScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_canvas.Ok()) << SDL_GetError();
        std::random_device random;
        m_dir = fs::temp_directory_path() /
                ("vexo-tournament-screens-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "schedule.json") << kSchedule;
        m_store = engine::PreferenceStore::Open(m_dir / engine::PreferenceStore::kFileName);
        ASSERT_TRUE(
            shell::SecurePrefs::Init(*m_store, "tournaments", m_dir / shell::SecurePrefs::kSecretFileName)
                .Ok());
    }
    void TearDown() override {
        shell::SecurePrefs::Shutdown();
        m_store.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path Save(app::desktop::SdlRenderer& draw, app::HeadlessRunner& runner, const char* name) {
        const fs::path file = m_canvas.Save(draw, runner.GetApp().DrawRoots(), name);
        EXPECT_GT(fs::file_size(file), 10'000u) << name;
        return file;
    }

    static std::string TextOf(app::HeadlessRunner& runner, const char* name) {
        auto* text = dynamic_cast<engine::Text*>(runner.Find(name));
        return text != nullptr ? text->GetText() : std::string("<no ") + name + ">";
    }

    ScreenCanvas m_canvas;
    fs::path m_dir;
    std::unique_ptr<engine::PreferenceStore> m_store;
};

TEST_F(TournamentScreens, ListDetailsAndPrizes) {
    DevServer server({"--demo-balance", "500", "--tournament-schedule", (m_dir / "schedule.json").string()});
    ASSERT_TRUE(server.Started()) << server.Output();
    GameDefaults::UseSettings({server.ApiBase(), server.ApiBase(), ""});
    app::desktop::SdlRenderer draw(m_canvas.Renderer());
    app::HeadlessRunner runner(&RegisterMenuScenes);
    runner.GetApp().Scenes().SetPreloader(
        [&draw](const std::string& sprite, engine::Vec2 size) { draw.Preload(sprite, size); });
    ASSERT_TRUE(runner.Start(1).Ok());
    runner.Advance(0.6);
    ASSERT_NO_FATAL_FAILURE(TypeTheCode(runner, server, "9833336666"));
    ASSERT_NO_FATAL_FAILURE(CompleteSignIn(runner, "meera_66"));
    ASSERT_TRUE(Until(runner, [&] { return runner.Find("LobbyUI") != nullptr; })) << server.Output();
    runner.Advance(0.6);

    ASSERT_TRUE(runner.Tap("btnTournaments"));
    ASSERT_TRUE(Until(runner, [&] { return runner.TextShows("Quick Cup") && runner.TextShows("Duel Hour"); }))
        << server.Output();
    runner.Advance(1.2);
    ASSERT_NE(runner.Find("TournamentScreen"), nullptr);
    EXPECT_TRUE(runner.Find("TournamentScreen")->ActiveInHierarchy());
    // The first cell is the Quick Cup, ten minutes after the server started: a countdown from
    // any other instant (the epoch of a clock not yet set, a zone shift) shows another hour.
    const std::string first_time = TextOf(runner, "txtTournamentTotalTime");
    EXPECT_TRUE(std::regex_match(first_time, std::regex(R"(0h 9m \d+s\s*)"))) << first_time;
    EXPECT_TRUE(runner.TextShows("Registration will be closed after 0d 0h 9m ")) << first_time;
    Save(draw, runner, "tournament-list.png");

    ASSERT_TRUE(runner.Tap("btnTournament"));
    ASSERT_TRUE(Until(runner, [&] {
        return runner.Find("txtStartTimer") != nullptr && runner.Find("txtStartTimer")->ActiveInHierarchy();
    })) << server.Output();
    runner.Advance(0.6);
    EXPECT_TRUE(runner.TextShows("Quick Cup"));
    EXPECT_TRUE(runner.TextShows("Join"));
    const std::string start = TextOf(runner, "txtStartTimer");
    EXPECT_TRUE(std::regex_match(start, std::regex(R"(0h 9m \d+s\s*)"))) << start;
    Save(draw, runner, "tournament-details.png");

    ASSERT_TRUE(runner.Tap("prizeDistributionButton"));
    runner.Advance(0.6);
    ASSERT_NE(runner.Find("TournamentPrizeDistributionPopup"), nullptr);
    EXPECT_TRUE(runner.Find("TournamentPrizeDistributionPopup")->ActiveInHierarchy());
    Save(draw, runner, "tournament-prizes.png");
}

} // namespace
} // namespace vexo::testing
