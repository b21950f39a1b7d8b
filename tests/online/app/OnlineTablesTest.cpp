// The online tables through the whole app, headless, on a recorded connection: each table scene
// makes the join that the lobby's hand-over asks for with the stored session, the app's Back key
// opens the exit dialog of a seated table and leaving it returns to the menu. Also the share
// sheet's stand-in and the clipboard as the desktop has them.

#include "app/vexo/App.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "engine/Text.h"
#include "match/MatchLayout.h"
#include "online/OnLineGameManager.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/RealtimeSocket.h"
#include "shell/TitleScreen.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using vexo::app::HeadlessRunner;
using vexo::net::FakeSocketIoClient;
using vexo::net::Json;
using vexo::online::OnLineGameManager;
using vexo::shell::GameDefaults;
using vexo::shell::TitleScreen;

// A data folder of its own (no session stored by another run signs the menu in) and the app
// with a recorded connection installed before the first menu.
class OnlineTables : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the folder is
        // emptied first in case an earlier process with the same id left one behind.
        m_folder = std::filesystem::temp_directory_path() / ("vexo_tables_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
        auto socket = std::make_unique<FakeSocketIoClient>();
        // The pointer is taken before ownership moves to the app; afterwards it is the tests' only
        // way to reach the connection.
        m_socket = socket.get();
        // Has to come before Start, so that the first menu already finds the recorded connection.
        vexo::shell::RealtimeSocket::Install(m_runner.GetApp().Scenes(), std::move(socket));
        ASSERT_TRUE(m_runner.Start(1));
        ASSERT_TRUE(m_runner.RunUntil([] { return TitleScreen::Instance != nullptr; }, 60));
        m_socket->SimulateConnect();
        // The joins and the leave request are expected to carry this token.
        GameDefaults::AUTH_KEY("tok-e5");
    }
    // Runs while the runner, a member, is still alive; the token is cleared before the folder
    // goes.
    void TearDown() override {
        GameDefaults::AUTH_KEY("");
        std::filesystem::remove_all(m_folder);
    }

    // The last request of that name, or null.
    const FakeSocketIoClient::Emitted* LastSent(const std::string& name) const {
        // Searched from the back, so a repeated request yields its latest payload. The result
        // points into the recorded list: read it before ClearSent.
        const auto& sent = m_socket->Sent();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }

    HeadlessRunner m_runner{&vexo::app::RegisterGameScenes};
    // Borrowed from the app inside the runner, never deleted here.
    FakeSocketIoClient* m_socket = nullptr;

private:
    std::filesystem::path m_folder;
};

TEST_F(OnlineTables, EachTableSceneJoinsAsTheHandOverAsks) {
    struct Case {
        const char* name;
        int scene;
        bool random_join;
        bool counter;
        bool timer;
        const char* request;
        Json payload;
    };
    // Scene 3 serves public and private tables, scene 5 the counter and timer ones, which share
    // one request name. Numbers travel as text, so 4 players become "4". A null payload means that
    // only the token is compared.
    const Case cases[] = {
        {"public", 3, true, false, false, "joinPublicTabel",
         Json{{"token", "tok-e5"}, {"no_of_players", "4"}, {"no_of_winners", "3"}, {"room_fee", "150"}}},
        {"private", 3, false, false, false, "joinTable",
         Json{{"token", "tok-e5"}, {"room", "482913"}, {"color", "2"}}},
        {"counter", 5, true, true, false, "joinCounterTable", Json()},
        {"timer", 5, true, false, true, "joinCounterTable", Json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the full set of choices, so the exact payloads also prove what is left
        // out: the private join sends room and colour but neither fee nor winners.
        TitleScreen::RandomJoinPlayer = 4;
        TitleScreen::RandomWinners = 3;
        TitleScreen::RandomJoinAmount = 150;
        TitleScreen::RoomCode = "482913";
        TitleScreen::LocalColor = 2;
        TitleScreen::ISRandomJoin = c.random_join;
        TitleScreen::ISCounerMode = c.counter;
        TitleScreen::IsTimerMode = c.timer;
        // Counter and timer send the same request, so without this the timer case could pass on
        // the counter's join.
        m_socket->ClearSent();
        ASSERT_TRUE(m_runner.GetApp().Scenes().LoadScene(c.scene).Ok());
        ASSERT_TRUE(m_runner.RunUntilScene(c.scene));
        ASSERT_NE(OnLineGameManager::Instance, nullptr) << "the scene builds the table's controller";
        // The join is not expected at once; the scene gets time to send it.
        m_runner.Advance(3.5);
        const auto* join = LastSent(c.request);
        ASSERT_NE(join, nullptr) << "no " << c.request;
        if (!c.payload.is_null()) {
            EXPECT_EQ(join->payload, c.payload);
        } else {
            // A missing token reads as empty text, which fails the comparison rather than
            // throwing.
            EXPECT_EQ(join->payload.value("token", std::string{}), "tok-e5");
        }
        // Going back to the menu ends the controller, so the next case's check for an instance can
        // only be met by a new one.
        ASSERT_TRUE(m_runner.GetApp().Scenes().LoadScene(1).Ok());
        ASSERT_TRUE(m_runner.RunUntilScene(1));
        EXPECT_EQ(OnLineGameManager::Instance, nullptr) << "leaving the scene ends the controller";
    }
}

TEST_F(OnlineTables, BackOnASeatedTableOpensTheExitDialogAndLeavingReturnsToTheMenu) {
    TitleScreen::ISRandomJoin = false;
    TitleScreen::ISCounerMode = false;
    TitleScreen::IsTimerMode = false;
    TitleScreen::RoomCode = "482913";
    ASSERT_TRUE(m_runner.GetApp().Scenes().LoadScene(3).Ok());
    ASSERT_TRUE(m_runner.RunUntilScene(3));
    m_runner.Advance(2.5);
    ASSERT_NE(LastSent("joinTable"), nullptr);
    // One user at a table for two: the player is seated, but the match has not begun and the
    // waiting screen stays up.
    Json user = {{"name", "me"}, {"id", "1"}, {"position", 0}, {"is_active", true}};
    Json answer = {
        {"status", 1},
        {"message", "Joined"},
        {"position", 0},
        {"table",
         {{"room", "482913"}, {"room_fee", 10}, {"no_of_players", 2}, {"users", Json::array({user})}}}};
    // Answers the recorded join as the server would. The steps after it let the app take the
    // answer in before the seat is checked.
    ASSERT_TRUE(m_socket->AckLast("joinTable", Json::array({answer})));
    m_runner.Step(2);
    ASSERT_NE(OnLineGameManager::Instance, nullptr);
    ASSERT_TRUE(OnLineGameManager::Instance->ISSeated);

    m_runner.PressKey(vexo::engine::KeyCode::Back);
    ASSERT_TRUE(m_runner.RunUntilActive(vexo::match::names::kExitYes, 30));
    // On the waiting screen, which the dialog covers.
    ASSERT_TRUE(m_runner.Tap(vexo::match::names::kExitYes));
    // The request must be out right after the tap. It gets no answer in this test, so the return
    // to the menu must not depend on one.
    const auto* leave = LastSent("leaveTable");
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->payload, (Json{{"token", "tok-e5"}, {"room", "482913"}}));
    EXPECT_TRUE(m_runner.RunUntilScene(1));
}

// The two absences lie on either side of 90 seconds. In both, coming back sends one rejoin; only
// after the longer one does the app go on to the menu.
TEST_F(OnlineTables, MinimisedWindowGoesToTheBackgroundAndALongAbsenceReturnsToTheMenu) {
    struct Case {
        const char* name;
        double away;
        bool menu;
    };
    const Case cases[] = {{"89 s resumes", 89, false}, {"91 s returns to the menu", 91, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The player already sits at a started table: the scene rejoins it.
        TitleScreen::AlreadyJoined = true;
        TitleScreen::ISRandomJoin = false;
        TitleScreen::ISCounerMode = false;
        TitleScreen::IsTimerMode = false;
        m_socket->ClearSent();
        ASSERT_TRUE(m_runner.GetApp().Scenes().LoadScene(3).Ok());
        ASSERT_TRUE(m_runner.RunUntilScene(3));
        m_runner.Advance(2.5);
        ASSERT_NE(LastSent("join_previous"), nullptr);
        Json users = Json::array();
        // All four seats are listed, but only 0 and 2 are active, which is how a two-player table
        // is seated.
        for (int s = 0; s < 4; ++s) {
            users.push_back({{"name", "p" + std::to_string(s)},
                             {"id", std::to_string(s + 1)},
                             {"position", s},
                             {"is_active", s == 0 || s == 2},
                             {"tokens", Json::array({-1, -1, -1, -1})}});
        }
        const Json answer = {{"status", 1},
                             {"position", 0},
                             {"game_started", true},
                             {"current_turn_type", "roll"},
                             {"dices_rolled", Json::array()},
                             {"turn_start_at", 20},
                             {"table",
                              {{"room", "482913"},
                               {"room_fee", 10},
                               {"no_of_players", 2},
                               {"current_turn", 2},
                               {"room_type", "PUB"},
                               {"users", users}}}};
        ASSERT_TRUE(m_socket->AckLast("join_previous", Json::array({answer})));
        m_runner.Step(2);
        OnLineGameManager* game = OnLineGameManager::Instance;
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(game->ISGameStarted);
        // Drops the join made on entry, so that the checks below see only what leaving and
        // returning send.
        m_socket->ClearSent();

        // Minimising is played as two events, pause and loss of focus, and undone as two as well.
        m_runner.SetPaused(true);
        m_runner.SetFocused(false);
        EXPECT_NE(LastSent("go_in_background"), nullptr);
        // While away the table no longer counts as joined.
        EXPECT_FALSE(game->IsJoinSuccess);
        m_runner.Advance(c.away);
        EXPECT_EQ(LastSent("join_previous"), nullptr) << "nothing is asked while away";
        m_runner.SetPaused(false);
        m_runner.SetFocused(true);
        // Returning also raises two events, so the requests are counted: reacting to each of them
        // would rejoin twice.
        int rejoins = 0;
        for (const auto& sent : m_socket->Sent()) {
            rejoins += sent.name == "join_previous" ? 1 : 0;
        }
        EXPECT_EQ(rejoins, 1);
        ASSERT_NE(vexo::shell::QorHud::Instance, nullptr);
        ASSERT_NE(vexo::shell::QorHud::Instance->HudMessage, nullptr);
        if (c.menu) {
            // The two outcomes differ in the loader's text: with dots on the way to the menu,
            // without them while the table is being rejoined.
            EXPECT_EQ(vexo::shell::QorHud::Instance->HudMessage->GetText(), "Loading...");
            EXPECT_TRUE(m_runner.RunUntilScene(1));
            continue;
        }
        EXPECT_EQ(vexo::shell::QorHud::Instance->HudMessage->GetText(), "Loading");
        // A few more steps show that the short absence really leaves the player at the table. The
        // case then goes to the menu itself, so the next one enters the scene afresh.
        m_runner.Step(5);
        EXPECT_EQ(m_runner.GetApp().Scenes().ActiveBuildIndex(), 3);
        ASSERT_TRUE(m_runner.GetApp().Scenes().LoadScene(1).Ok());
        ASSERT_TRUE(m_runner.RunUntilScene(1));
    }
    // Static, so left set it would make a later test's table scene rejoin instead of join.
    TitleScreen::AlreadyJoined = false;
}

TEST_F(OnlineTables, ShareStandsInWithTheClipboard) {
    auto& services = TitleScreen::Instance->Services();
    // Both services are callables that may be unset, so they are checked before being called.
    ASSERT_TRUE(services.copy_to_clipboard);
    ASSERT_TRUE(services.share);
    services.copy_to_clipboard("482913");
    services.share("Vexo Vadu", "Join the room with 482913", " ");
    // The copied code comes first, then the shared message; the title and the third argument do
    // not reach the clipboard.
    EXPECT_EQ(m_runner.GetApp().ClipboardTexts(),
              (std::vector<std::string>{"482913", "Join the room with 482913"}));
    EXPECT_TRUE(m_runner.RunUntilText(vexo::app::MenuScene::kSharedToast, 30));
}

} // namespace
