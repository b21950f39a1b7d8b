// The lobby's tournament screens against the reference back end with a schedule of its own:
// the current list with its countdowns and its help pages, an upcoming tournament's details,
// its rules pages and prize distribution, and the daily leaderboard over games written into
// the server's data beforehand, drawn by the desktop renderer into <build>/screenshots.
#include "DevServer.h"
#include "ScreenCanvas.h"
#include "SignInSteps.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/Image.h"
#include "engine/PreferenceStore.h"
#include "engine/Text.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/SecurePrefs.h"
#include "shell/Splash.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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

// Where the rules and help popups draw their page on the 1080 x 1920 canvas: a 900 x 1200
// picture 80 above the centre.
constexpr SDL_Rect kPageRect{90, 280, 900, 1200};
constexpr std::uint32_t kPopupPanel = 0x5b1a7a; // the popup's own background
// The pages' card and the fills of their three step boxes.
constexpr std::array<std::uint32_t, 4> kPageColours{0xfffdf7, 0xf3e5f5, 0xfff3e0, 0xe8f5e9};

// The rectangle's pixels of the PNG `file` as 0xRRGGBB, row by row; empty when it cannot be read.
std::vector<std::uint32_t> PixelsOf(const fs::path& file, SDL_Rect rect) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (loaded == nullptr) {
        ADD_FAILURE() << file << ": " << IMG_GetError();
        return {};
    }
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (surface == nullptr) {
        ADD_FAILURE() << file << ": " << SDL_GetError();
        return {};
    }
    std::vector<std::uint32_t> pixels;
    for (int y = rect.y; y < rect.y + rect.h && y < surface->h; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = rect.x; x < rect.x + rect.w && x < surface->w; ++x) {
            pixels.push_back(row[x] & 0xffffff);
        }
    }
    SDL_FreeSurface(surface);
    return pixels;
}

bool Near(std::uint32_t a, std::uint32_t b) {
    int distance = 0;
    for (int shift : {0, 8, 16}) {
        distance += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    }
    return distance <= 12;
}

// The share of the pixels within a small distance of one of the colours (0xRRGGBB).
template <std::size_t N>
double ShareOfColours(const std::vector<std::uint32_t>& pixels, const std::array<std::uint32_t, N>& colours) {
    const auto near = std::count_if(pixels.begin(), pixels.end(), [&colours](std::uint32_t p) {
        return std::any_of(colours.begin(), colours.end(), [p](std::uint32_t c) { return Near(p, c); });
    });
    return pixels.empty() ? 0 : static_cast<double>(near) / static_cast<double>(pixels.size());
}

// The share of the places where two pictures of the same rectangle differ.
double ShareDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ += Near(a[i], b[i]) ? 0 : 1;
    }
    return static_cast<double>(differ) / static_cast<double>(a.size());
}

// A page drawn over the popup: mostly the page's card, hardly any bare popup background.
void ExpectPageDrawn(const fs::path& file) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint32_t> page = PixelsOf(file, kPageRect);
    EXPECT_GT(ShareOfColours(page, kPageColours), 0.5);
    EXPECT_LT(ShareOfColours(page, std::array<std::uint32_t, 1>{kPopupPanel}), 0.1);
}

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

    static std::string SpriteOf(app::HeadlessRunner& runner, const std::string& name) {
        auto* image = dynamic_cast<engine::Image*>(runner.Find(name));
        return image != nullptr ? image->Sprite() : "<no " + name + ">";
    }

    // The page viewer `popup` (its nodes are named after it) shown at its first page, `first`;
    // its next button shows `second` and marks the second dot.
    static void ExpectPages(app::HeadlessRunner& runner, const std::string& popup, const char* first,
                            const char* second) {
        SCOPED_TRACE(popup);
        ASSERT_NE(runner.Find(popup), nullptr);
        EXPECT_EQ(SpriteOf(runner, popup + "Image"), first);
        engine::Node* first_dot = runner.Find(popup + "Dot0");
        engine::Node* second_dot = runner.Find(popup + "Dot1");
        ASSERT_NE(first_dot, nullptr);
        ASSERT_NE(second_dot, nullptr);
        const float selected = first_dot->Size().x;
        const float unselected = second_dot->Size().x;
        EXPECT_GT(selected, unselected);
        ASSERT_TRUE(runner.Tap(popup + "Next"));
        EXPECT_EQ(SpriteOf(runner, popup + "Image"), second);
        EXPECT_EQ(second_dot->Size().x, selected);
        EXPECT_EQ(first_dot->Size().x, unselected);
    }

    // Writes finished games (WINNER,LOSER,PRIZE each) into `data` with the back end's games
    // command, before a server opens the folder.
    ::testing::AssertionResult SeedGames(const fs::path& data, const std::vector<std::string>& games) {
        const fs::path log = m_dir / "games.log";
        std::string command = std::string("'") + VEXO_NODE + "' '" + VEXO_SOURCE_ROOT +
                              "/devserver/tools/games.js' add" + " --minutes-ago 0 --data '" + data.string() +
                              "'";
        for (const std::string& game : games) {
            command += " --game '" + game + "'";
        }
        command += " >'" + log.string() + "' 2>&1";
        const int rc = std::system(command.c_str());
        if (rc == 0) {
            return ::testing::AssertionSuccess();
        }
        std::ifstream in(log);
        return ::testing::AssertionFailure() << "games command: " << rc << "\n" << in.rdbuf();
    }

    // The text children of every card on the general leaderboard, in order.
    static std::vector<std::vector<std::string>> Cards(app::HeadlessRunner& runner) {
        std::vector<std::vector<std::string>> cards;
        engine::Node* parent = runner.Find("cardParent");
        for (std::size_t i = 0; parent != nullptr && i < parent->ChildCount(); ++i) {
            std::vector<std::string> texts;
            engine::Node* card = parent->Child(i);
            for (std::size_t t = 0; t < card->ChildCount(); ++t) {
                if (auto* text = dynamic_cast<engine::Text*>(card->Child(t))) {
                    texts.push_back(text->GetText());
                }
            }
            cards.push_back(texts);
        }
        return cards;
    }

    // Signs in a new player and waits for the lobby.
    static void SignInToLobby(app::HeadlessRunner& runner, DevServer& server) {
        ASSERT_TRUE(runner.Start(1).Ok());
        runner.Advance(0.6);
        ASSERT_NO_FATAL_FAILURE(TypeTheCode(runner, server, "9833336666"));
        ASSERT_NO_FATAL_FAILURE(CompleteSignIn(runner, "meera_66"));
        ASSERT_TRUE(Until(runner, [&] { return runner.Find("LobbyUI") != nullptr; })) << server.Output();
        runner.Advance(0.6);
    }

    ScreenCanvas m_canvas;
    fs::path m_dir;
    std::unique_ptr<engine::PreferenceStore> m_store;
};

TEST_F(TournamentScreens, ListDetailsAndTheirPopups) {
    DevServer server({"--demo-balance", "500", "--tournament-schedule", (m_dir / "schedule.json").string()});
    ASSERT_TRUE(server.Started()) << server.Output();
    GameDefaults::UseSettings({server.ApiBase(), server.ApiBase(), ""});
    app::desktop::SdlRenderer draw(m_canvas.Renderer());
    app::HeadlessRunner runner(&RegisterMenuScenes);
    PreloadInto(runner, draw);
    ASSERT_NO_FATAL_FAILURE(SignInToLobby(runner, server));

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

    ASSERT_TRUE(runner.Tap("btnTournamentInfo"));
    runner.Advance(0.6);
    ASSERT_NE(runner.Find("TournamentHelpPopup"), nullptr);
    ExpectPageDrawn(Save(draw, runner, "tournament-help.png"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectPages(runner, "TournamentHelpPopup", "tournaments/help1", "tournaments/help2"));
    ASSERT_TRUE(runner.Tap("TournamentHelpPopupClose"));
    EXPECT_EQ(runner.Find("TournamentHelpPopup"), nullptr);

    ASSERT_TRUE(runner.Tap("btnTournament"));
    ASSERT_TRUE(Until(runner, [&] {
        return runner.Find("txtStartTimer") != nullptr && runner.Find("txtStartTimer")->ActiveInHierarchy();
    })) << server.Output();
    runner.Advance(0.6);
    EXPECT_TRUE(runner.TextShows("Quick Cup"));
    // The fee is on the button that charges it.
    EXPECT_EQ(TextOf(runner, "joinButtonText").rfind("Join \u00b7 ", 0), 0u)
        << TextOf(runner, "joinButtonText");
    const std::string start = TextOf(runner, "txtStartTimer");
    EXPECT_TRUE(std::regex_match(start, std::regex(R"(0h 9m \d+s\s*)"))) << start;
    Save(draw, runner, "tournament-details.png");

    ASSERT_TRUE(runner.Tap("btnTournamentRules"));
    runner.Advance(0.6);
    ASSERT_NE(runner.Find("TournamentRulesPopup"), nullptr);
    const fs::path rules = Save(draw, runner, "tournament-rules.png");
    ExpectPageDrawn(rules);
    ASSERT_NO_FATAL_FAILURE(
        ExpectPages(runner, "TournamentRulesPopup", "tournaments/rules1", "tournaments/rules2"));
    runner.Advance(0.3);
    const fs::path second = Save(draw, runner, "tournament-rules-2.png");
    ExpectPageDrawn(second);
    // Another picture in the same frame: the title, the icons and the texts change.
    EXPECT_GT(ShareDiffering(PixelsOf(rules, kPageRect), PixelsOf(second, kPageRect)), 0.03);
    ASSERT_TRUE(runner.Tap("TournamentRulesPopupClose"));
    EXPECT_EQ(runner.Find("TournamentRulesPopup"), nullptr);

    ASSERT_TRUE(runner.Tap("prizeDistributionButton"));
    runner.Advance(0.6);
    ASSERT_NE(runner.Find("TournamentPrizeDistributionPopup"), nullptr);
    EXPECT_TRUE(runner.Find("TournamentPrizeDistributionPopup")->ActiveInHierarchy());
    Save(draw, runner, "tournament-prizes.png");
}

TEST_F(TournamentScreens, DailyLeaderboardOverGamesPlayedToday) {
    const fs::path data = m_dir / "data";
    fs::create_directories(data);
    ASSERT_TRUE(SeedGames(
        data, {"asha_rani,ravi_k,180", "vikram_s,ravi_k,90", "asha_rani,vikram_s,40", "deepa_m,ravi_k,25"}));
    DevServer server({"--demo-balance", "500"}, data);
    ASSERT_TRUE(server.Started()) << server.Output();
    GameDefaults::UseSettings({server.ApiBase(), server.ApiBase(), ""});
    app::desktop::SdlRenderer draw(m_canvas.Renderer());
    app::HeadlessRunner runner(&RegisterMenuScenes);
    PreloadInto(runner, draw);
    ASSERT_NO_FATAL_FAILURE(SignInToLobby(runner, server));

    // The lobby's leaderboard button opens the day's board.
    ASSERT_TRUE(runner.Tap("btnLeaderboard"));
    ASSERT_TRUE(Until(runner, [&] { return !Cards(runner).empty(); })) << server.Output();
    runner.Advance(0.6);
    EXPECT_EQ(TextOf(runner, "leaderBoardTitle"), "Daily");
    // Position, name, amount won, games won, lost and played, ranked by the amount won.
    const std::vector<std::vector<std::string>> expected{
        {"1", "asha_rani", "220", "2", "0", "2"},
        {"2", "vikram_s", "90", "1", "1", "2"},
        {"3", "deepa_m", "25", "1", "0", "1"},
        {"4", "ravi_k", "0", "0", "3", "3"},
    };
    EXPECT_EQ(Cards(runner), expected);
    EXPECT_EQ(runner.Find("leaderBoardLoader"), nullptr);
    Save(draw, runner, "tournament-leaderboard.png");
}

} // namespace
} // namespace vexo::testing
