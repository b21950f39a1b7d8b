// An autoplay run of the whole game headless, signed in with a stored token against a local API
// and a recorded connection: a player the menu finds already seated follows the menu's own
// hand-over to that table instead of choosing one in the lobby, and --report-events prints the
// connection changes and the rejoins, each rejoin once its board was drawn.
#include "SignedInApp.h"
#include "app/vexo/AutoplayRun.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "engine/PreferenceStore.h"
#include "net/SocketIoClient.h"
#include "online/OnLineGameManager.h"
#include "shell/GameDefaults.h"
#include "shell/RealtimeSocket.h"
#include "shell/SecurePrefs.h"
#include "shell/ShellServices.h"
#include "shell/TitleScreen.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace vexo::app {
namespace {

using net::Json;
using shell::GameDefaults;
namespace fs = std::filesystem;

// Runs the whole game on a recorded socket and checks what an autoplay run does when the player
// already sits at a table. Begin sets up the run and its hooks, starts the app, waits for the
// lobby and only then connects. SeatedAtStartUp answers `join`, lets the table scene load and
// answers that scene's `join_previous`. From there the tests count the events sent and compare the
// lines the run printed, which can be matched whole because the wall clock is fixed.
constexpr const char* kRecord =
    R"({"token":"tok-ap","id":"7","name":"Ravi","username":"ravi_7","email":"","mobileno":"9876543210",)"
    R"("profilepic":"","referral_code":"AB12CD34","main_wallet":"100.00","win_wallet":"12.50",)"
    R"("total_match":3,"total_win":1,"otp_verified":true,"email_verified":false,"isNameValid":true,)"
    R"("isAddressValid":false,"isProfileComplete":true,"facebook_id":""})";
constexpr std::int64_t kWallMs = 1'766'000'000'123;

// A started table with the local seat 0 and seat 2 on turn to roll.
Json StartedTable() {
    Json users = Json::array();
    // All four seats are listed although two play: is_active marks seats 0 and 2, in line with
    // no_of_players and current_turn below.
    for (int s = 0; s < 4; ++s) {
        users.push_back({{"name", "p" + std::to_string(s)},
                         {"id", std::to_string(s + 1)},
                         {"position", s},
                         {"is_active", s == 0 || s == 2},
                         {"tokens", Json::array({-1, -1, -1, -1})}});
    }
    return {{"status", 1},
            {"position", 0},
            {"game_started", true},
            {"current_turn_type", "roll"},
            {"dices_rolled", Json::array()},
            {"turn_start_at", 20},
            {"table",
             {{"room", "771"},
              {"room_fee", 10},
              {"no_of_players", 2},
              {"current_turn", 2},
              {"room_type", "PUB"},
              {"users", users}}}};
}

class AutoplayStartUp : public testing_support::SignedInApp {
protected:
    void SetUp() override {
        Prepare(kRecord, "vexo-autoplay-startup-");
        // The flag is static and outlives a test, so it is cleared here and again in TearDown;
        // otherwise one test's seat could carry over into the next.
        shell::TitleScreen::AlreadyJoined = false;
    }
    void TearDown() override {
        // The runner goes first because its app has the run attached. Left to the destructors the
        // order would be the reverse: `run` is a member of this class and the runner is inherited,
        // so the run would be gone while the app still existed.
        runner.reset();
        run.reset();
        shell::TitleScreen::AlreadyJoined = false;
        SignedInApp::TearDown();
    }
    void Begin(bool report_events) {
        RunOptions options;
        options.headless = true;
        options.autoplay = true;
        options.fast = true;
        options.table = TableKind::Public;
        options.report_events = report_events;
        run = std::make_unique<AutoplayRun>(
            options, AutoplayRun::Output{[this](const std::string& line) { printed.push_back(line); },
                                         [this](const std::string& line) { errors.push_back(line); }});
        // The clock and the hooks are set before the runner exists, since its set-up callback
        // attaches the run. They give fixed answers, so the test does not depend on the machine's
        // time, address or network.
        run->wall_clock_ms = [] { return kWallMs; };
        run->scene_hooks.ipv6_address = [] { return std::optional<std::string>("2001:db8::1"); };
        run->scene_hooks.network_reachable = [] { return true; };
        runner = std::make_unique<HeadlessRunner>([this](App& app) {
            InstallServices(app);
            run->Attach(app);
        });
        // The same token as in kRecord, set before the start.
        GameDefaults::AUTH_KEY("tok-ap");
        ASSERT_TRUE(runner->Start(1));
        // The socket connects only once the lobby is showing, so the session answer reaches a menu
        // that is already up.
        ASSERT_TRUE(Until([this] {
            engine::Node* lobby = runner->Find("LobbyUI");
            return lobby && lobby->ActiveInHierarchy();
        }));
        m_socket->SimulateConnect();
    }
    // The menu's session answer says the player sits at a classic table; its scene rejoins it.
    void SeatedAtStartUp() {
        // The `joined` value of 1 is what says that the player is seated and leads the menu to
        // scene 3.
        ASSERT_TRUE(m_socket->AckLast(
            "join", Json::array({{{"status", 1}, {"server_time", "1766000000000"}, {"joined", 1}}})));
        ASSERT_TRUE(runner->RunUntilScene(3, 300));
        // The scene must have sent its own join_previous before that can be answered, hence the
        // time given to it here.
        runner->Advance(2.5);
        ASSERT_TRUE(m_socket->AckLast("join_previous", Json::array({StartedTable()})));
    }
    // Counts by name over everything the socket recorded, start-up included, so an expected 0
    // covers the whole run so far.
    int CountSent(const std::string& name) const {
        int n = 0;
        for (const auto& e : m_socket->Sent()) {
            n += e.name == name ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<AutoplayRun> run;
    std::vector<std::string> printed;
    std::vector<std::string> errors;
};

TEST_F(AutoplayStartUp, AlreadySeatedFollowsTheMenuToItsTableAndIgnoresTheTableChoice) {
    Begin(false);
    SeatedAtStartUp();
    runner->Step(3);
    EXPECT_EQ(CountSent("joinPublicTabel"), 0) << "the lobby is not used";
    EXPECT_EQ(CountSent("joinTable") + CountSent("joinCounterTable"), 0);
    ASSERT_NE(online::OnLineGameManager::Instance, nullptr);
    EXPECT_TRUE(online::OnLineGameManager::Instance->ISGameStarted);
    EXPECT_EQ(errors,
              std::vector<std::string>{"vexo: already seated at a table: playing it, --table ignored"});
    EXPECT_FALSE(run->ExitCode()) << "the run plays on";
    // Without the flag nothing is printed before the outcome.
    EXPECT_TRUE(printed.empty());
    // The autoplay plays the seat: its turn to roll is taken at once.
    ASSERT_TRUE(m_socket->Push("make_diceroll", Json::array({{{"room", "771"},
                                                              {"position", 0},
                                                              {"dices_rolled", Json::array()},
                                                              {"dice", 0},
                                                              {"tokens", Json::array()}}})));
    // A few frames are enough because Begin sets options.fast; the count also shows that the offer
    // is answered once and not in each frame.
    runner->Step(3);
    EXPECT_EQ(CountSent("dice_rolled"), 1);
}

TEST_F(AutoplayStartUp, ReportedEventsAreTheConnectionChangesAndTheDrawnRejoins) {
    Begin(true);
    SeatedAtStartUp();
    EXPECT_TRUE(printed.empty()) << "the board is reported once drawn, not in the frame of the answer";
    // The answer arrived between frames; this frame draws the board, and the rejoin is printed
    // with it.
    runner->Step(1);
    const std::string ms = std::to_string(kWallMs);
    ASSERT_EQ(printed,
              std::vector<std::string>{
                  R"({"event":"rejoined","variant":"scene_reload","started":true,"ms":)" + ms + "}"});
    // Cleared before each stage, so each comparison sees only the lines that stage printed.
    printed.clear();
    m_socket->SimulateDisconnect();
    EXPECT_EQ(printed, std::vector<std::string>{R"({"event":"connection","status":"off","ms":)" + ms + "}"});
    printed.clear();
    m_socket->SimulateConnect("sid-2");
    ASSERT_TRUE(m_socket->AckLast("join", Json::array({{{"status", 1}, {"joined", 1}}})));
    // The same two requests as at start-up, but with no scene change between them: the rejoin is
    // reported as `background` instead of `scene_reload`.
    ASSERT_TRUE(m_socket->AckLast("join_previous", Json::array({StartedTable()})));
    runner->Step(1);
    // No connection line yet, although the socket is connected again: that one has to wait for an
    // answered ping.
    ASSERT_EQ(printed, std::vector<std::string>{
                           R"({"event":"rejoined","variant":"background","started":true,"ms":)" + ms + "}"});
    printed.clear();
    // The first answered ping brings the connection back.
    runner->Advance(5.5);
    ASSERT_TRUE(m_socket->AckLast("ping", Json::array({Json::object()})));
    runner->Advance(5.5);
    EXPECT_EQ(printed, std::vector<std::string>{R"({"event":"connection","status":"on","ms":)" + ms + "}"});
}

} // namespace
} // namespace vexo::app
