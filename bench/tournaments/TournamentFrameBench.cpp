// The whole game headless against a local API, signed in, with the tournament list open on 20
// tournaments whose countdowns tick. The bench wakes the app as a sleeping window does: at
// the full frame rate while the app asks for frames, else at the next due timer. Each woken
// frame (due timers, update, layout, and a draw with the software renderer at 540 x 960 when
// anything changed) is timed. Reported: the median and p99 of the frames that drew, the median
// of those with nothing to draw, and the frames a second that the idle screen wakes the window
// for (all of them, those that drew, and those at the full rate that the app asked for). A second bench
// counts the same wakes with a tournament leaderboard open.

#include "MemoryOutput.h"
#include "app/LocalApi.h"
#include "app/vexo/App.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/PreferenceStore.h"
#include "engine/ScrollList.h"
#include "net/JsonRead.h"
#include "shell/GameDefaults.h"
#include "shell/RealtimeSocket.h"
#include "shell/SecurePrefs.h"
#include "shell/ShellServices.h"
#include "support/FakeSocketIoClient.h"
#include "tournaments/TournamentScreen.h"
#include "tournaments/leaderboard/LeaderboardScreen.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vexo::app::HeadlessRunner;
using vexo::net::Json;
using vexo::shell::GameDefaults;

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr int kTournaments = 20;
// 2040-01-01 00:00:00 UTC, the server's clock as the realtime registration gives it.
constexpr std::int64_t kServerNow = 2'208'988'800'000;
constexpr std::int64_t kMinute = 60'000;
constexpr double kIdleSeconds = 60;

constexpr const char* kRecord =
    R"({"token":"tok-bench","id":"7","name":"Ravi","username":"ravi_7","email":"","mobileno":"9876543210",)"
    R"("profilepic":"","referral_code":"AB12CD34","main_wallet":"100.00","win_wallet":"12.50",)"
    R"("total_match":3,"total_win":1,"otp_verified":true,"email_verified":false,"isNameValid":true,)"
    R"("isAddressValid":false,"isProfileComplete":true,"facebook_id":""})";

std::string Envelope(const Json& data) {
    return Json{{"status", 1}, {"message", "ok"}, {"data", data}}.dump();
}

// Tournaments starting every 37 minutes, registration open until 20 minutes before each.
std::string TournamentList() {
    Json list = Json::array();
    for (int i = 0; i < kTournaments; ++i) {
        const std::int64_t starts = kServerNow + (i + 1) * 37 * kMinute;
        list.push_back({{"id", "T" + std::to_string(i)},
                        {"name", "Cup " + std::to_string(i)},
                        {"entryFee", 10 + i},
                        {"noOfWinners", 1 + i % 3},
                        {"noOfPlayers", 4},
                        {"duration", 1'800'000},
                        {"winUpto", 100 + 7 * i},
                        {"startsAt", starts},
                        {"registerTill", starts - 20 * kMinute},
                        {"waitPoints", 0},
                        {"waitTime", 0},
                        {"joinedCount", i},
                        {"maxPlayers", 64}});
    }
    return Envelope({{"tournaments", list}});
}

std::string Leaderboard() {
    Json rows = Json::array();
    for (int rank = 1; rank <= 30; ++rank) {
        rows.push_back({{"rank", rank}, {"name", "p" + std::to_string(rank)}, {"score", 1000 - rank}});
    }
    return Envelope({{"leaderboard", rows}, {"isNext", true}, {"myScore", "42"}});
}

// A software renderer drawing into a surface in memory.
struct Output : vexo::bench::MemoryOutput {
    Output()
        : MemoryOutput(kWidth, kHeight) {}
};

// The signed-in menu on the whole app, with its store in a scratch folder, a local API and a
// recorded realtime connection whose registration set the server's clock.
class SignedInMenu {
public:
    explicit SignedInMenu(vexo::app::desktop::SdlRenderer& draw) {
        if (!m_api.Started()) {
            m_error = "the local API did not start";
            return;
        }
        m_api.Answer("auto-login", std::string(R"({"status":1,"message":"ok","data":)") + kRecord + "}");
        m_api.Answer("app_version", R"({"status":1,"message":"","data":{"value":8}})");
        m_api.Answer("tournaments", TournamentList());
        m_api.Answer("tournaments/T0/leaderboard", Leaderboard());
        std::random_device random;
        m_dir = fs::temp_directory_path() /
                ("vexo-tournament-bench-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_dir);
        m_store = vexo::engine::PreferenceStore::Open(m_dir / vexo::engine::PreferenceStore::kFileName);
        if (!vexo::shell::SecurePrefs::Init(*m_store, "bench-device",
                                            m_dir / vexo::shell::SecurePrefs::kSecretFileName)
                 .Ok()) {
            m_error = "no session store";
            return;
        }
        GameDefaults::UseSettings({m_api.Base(), "http://127.0.0.1:9/", "bench-access"});
        runner = std::make_unique<HeadlessRunner>([this](vexo::app::App& app) {
            vexo::shell::ShellServices::InstallOverlays(app.Scenes(), vexo::app::MenuScene::Sounds(), [] {
                return vexo::engine::Reachability::ViaLocalAreaNetwork;
            });
            auto socket = std::make_unique<vexo::net::FakeSocketIoClient>();
            m_socket = socket.get();
            vexo::shell::RealtimeSocket::Install(app.Scenes(), std::move(socket));
            vexo::app::RegisterGameScenes(app);
        });
        runner->GetApp().Scenes().SetPreloader(
            [&draw](const std::string& sprite, vexo::engine::Vec2 size) { draw.Preload(sprite, size); });
        GameDefaults::AUTH_KEY("tok-bench");
        if (!runner->Start(1).Ok()) {
            m_error = "the menu did not start";
            return;
        }
        if (!Until([this] {
                vexo::engine::Node* lobby = runner->Find("LobbyUI");
                return lobby && lobby->ActiveInHierarchy() && m_api.Count("app_version") == 1;
            })) {
            m_error = "the lobby did not show";
            return;
        }
        m_socket->SimulateConnect();
        const Json joined =
            Json::array({Json{{"status", 1}, {"server_time", std::to_string(kServerNow)}, {"joined", 0}}});
        if (!m_socket->AckLast("join", joined)) {
            m_error = "no registration on the realtime connection";
            return;
        }
        runner->Advance(3); // the menu's start-up timers run out
    }
    ~SignedInMenu() {
        runner.reset();
        vexo::shell::SecurePrefs::Shutdown();
        m_store.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    SignedInMenu(const SignedInMenu&) = delete;
    SignedInMenu& operator=(const SignedInMenu&) = delete;

    const std::string& Error() const { return m_error; }

    // Frames of the manual clock until `done`, with a little real time for the API's answers.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            runner->Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::unique_ptr<HeadlessRunner> runner;

private:
    vexo::testing::LocalApi m_api;
    vexo::net::FakeSocketIoClient* m_socket = nullptr;
    fs::path m_dir;
    std::unique_ptr<vexo::engine::PreferenceStore> m_store;
    std::string m_error;
};

struct Wakes {
    std::vector<double> drawn_ms; // woken frames that drew (something had changed)
    std::vector<double> still_ms; // woken frames with nothing to draw
    int woken = 0;
    int drawn = 0;
    int full_rate = 0; // frames woken because the app asked for frames
};

// `seconds` of game time as a sleeping window lives them: a frame at the full rate while the
// app asks for frames, else one at the next due timer (or a second later when none is due).
Wakes RunIdle(HeadlessRunner& runner, vexo::app::desktop::SdlRenderer& draw, double seconds) {
    vexo::app::App& app = runner.GetApp();
    vexo::engine::ManualClock& clock = runner.Clock();
    const auto frame_step = app.Loop().Options().frame_step;
    const auto end = clock.Now() + std::chrono::duration_cast<vexo::engine::Duration>(
                                       std::chrono::duration<double>(seconds));
    std::uint64_t last_revision = app.Revision();
    Wakes wakes;
    while (clock.Now() < end) {
        const bool asked = app.FrameRate() > 0;
        auto next = clock.Now() + std::chrono::seconds(1);
        if (asked) {
            next = clock.Now() + frame_step;
        } else if (auto due = app.NextTimerDue(); due && *due < next) {
            next = std::max(*due, clock.Now());
        }
        const auto t0 = std::chrono::steady_clock::now();
        clock.AdvanceTo(next);
        app.Frame();
        const std::uint64_t revision = app.Revision();
        const bool changed = revision != last_revision;
        if (changed) {
            draw.Draw(app.DrawRoots(), kWidth, kHeight);
            last_revision = revision;
            ++wakes.drawn;
        }
        const auto t1 = std::chrono::steady_clock::now();
        (changed ? wakes.drawn_ms : wakes.still_ms)
            .push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ++wakes.woken;
        wakes.full_rate += asked ? 1 : 0;
    }
    return wakes;
}

double Quantile(std::vector<double>& values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

void Report(benchmark::State& state, Wakes& wakes, double seconds) {
    if (wakes.woken == 0) {
        state.SkipWithError("no frame was woken");
        return;
    }
    state.counters["drawn_median_ms"] = Quantile(wakes.drawn_ms, 0.5);
    state.counters["drawn_p99_ms"] = Quantile(wakes.drawn_ms, 0.99);
    state.counters["still_median_ms"] = Quantile(wakes.still_ms, 0.5);
    state.counters["wakes_per_s"] = wakes.woken / seconds;
    state.counters["draws_per_s"] = wakes.drawn / seconds;
    state.counters["full_rate_per_s"] = wakes.full_rate / seconds;
}

// Signs in, lets `open` put a screen up (it answers an error text, empty when the screen is
// up), settles, and idles on it.
void IdleOn(benchmark::State& state, const std::function<std::string(SignedInMenu&)>& open) {
    Output out;
    if (!out.Ok()) {
        state.SkipWithError("no software renderer");
        return;
    }
    Wakes wakes;
    for (auto _ : state) {
        vexo::app::desktop::SdlRenderer draw(out.renderer);
        SignedInMenu menu(draw);
        if (!menu.Error().empty()) {
            state.SkipWithError(menu.Error().c_str());
            return;
        }
        if (const std::string error = open(menu); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        menu.runner->Advance(1); // the screen's own start settles
        wakes = RunIdle(*menu.runner, draw, kIdleSeconds);
    }
    Report(state, wakes, kIdleSeconds);
}

void BM_TournamentListWhileCountdownsTick(benchmark::State& state) {
    IdleOn(state, [&state](SignedInMenu& menu) -> std::string {
        if (!menu.runner->Tap("btnTournaments")) {
            return "the lobby's tournament button took no tap";
        }
        auto* screen = vexo::tournaments::TournamentScreen::Instance;
        if (screen == nullptr ||
            !menu.Until([screen] { return screen->onGoingTournamentTab->Count() == kTournaments; })) {
            return "the tournament list did not load";
        }
        const vexo::engine::ScrollList& list = *screen->onGoingTournamentTab->myScroller;
        state.counters["cells_shown"] = list.LastVisible() - list.FirstVisible() + 1;
        return {};
    });
}
BENCHMARK(BM_TournamentListWhileCountdownsTick)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LeaderboardOpenAndIdle(benchmark::State& state) {
    IdleOn(state, [](SignedInMenu& menu) -> std::string {
        auto* board = vexo::tournaments::LeaderboardScreen::instance;
        if (board == nullptr) {
            return "no leaderboard screen";
        }
        board->Show("T0", 3);
        if (!menu.Until([board] { return board->Count() == 30; })) {
            return "the leaderboard did not load";
        }
        return {};
    });
}
BENCHMARK(BM_LeaderboardOpenAndIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (SDL_Init(0) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "bench: SDL did not start: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TTF_Quit();
    SDL_Quit();
    return 0;
}
