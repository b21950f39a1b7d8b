// An online table drawn by the desktop renderer at its main moments, with the test playing the
// game server on a scripted connection: the waiting screen, another seat's token walking, a
// capture, the timer-mode countdown and the results with prizes. The pictures go to
// <build>/screenshots; the checks are on the UI tree.
#include "ScreenCanvas.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/Text.h"
#include "online/OnLineGameManager.h"
#include "online/OnlineMatchLayout.h"
#include "online/OnlineMatchScene.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace vexo::testing {
namespace {

namespace fs = std::filesystem;
using net::Json;
using online::OnLineGameManager;
using shell::TitleScreen;

constexpr const char* kRoom = "482113";
// A seed whose first roll is the 3 of the game below, and its hash.
constexpr const char* kDiceSeed = "0000000000000000000000000000000000000000000000000000000000000009";
constexpr const char* kDiceHash = "887bf140ce0b6a497ed8db5c7498a45454f0b2bd644b0313f7a82acc084d0027";

Json User(int seat, bool taken, const char* name, std::array<int, 4> tokens) {
    return {{"name", taken ? name : ""},
            {"id", taken ? "u" + std::to_string(seat) : ""},
            {"profile_pic", ""},
            {"position", seat},
            {"is_active", taken},
            {"is_done", false},
            {"is_left", false},
            {"rank", 0},
            {"tokens", {tokens[0], tokens[1], tokens[2], tokens[3]}},
            {"life", 3}};
}

constexpr std::array<const char*, 4> kNames = {"Asha", "Ravi", "Meera", "Kabir"};

// The table with its first `taken` seats of those a table of `players` plays (two players sit
// at 0 and 2), every token as given.
Json TableRecord(int taken, const std::array<std::array<int, 4>, 4>& tokens, int players = 4) {
    Json users = Json::array();
    for (int s = 0; s < 4; ++s) {
        const int order = players == 2 ? (s == 0 ? 0 : s == 2 ? 1 : 9) : s;
        users.push_back(User(s, order < taken, kNames[s], tokens[s]));
    }
    return {{"room", kRoom},
            {"room_fee", 20},
            {"no_of_players", players},
            {"no_of_Winners", 3},
            {"users", users}};
}

constexpr std::array<std::array<int, 4>, 4> kInBase = {
    {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}};
// A game well under way: the local seat has a token on index 18, seat 1 one on index 2 that
// lands on it with a 3.
constexpr std::array<std::array<int, 4>, 4> kUnderWay = {
    {{18, 30, -1, 56}, {2, 44, -1, -1}, {9, -1, -1, 23}, {40, 12, 5, -1}}};

Json TokenList(const std::array<std::array<int, 4>, 4>& tokens) {
    Json list = Json::array();
    for (int s = 0; s < 4; ++s) {
        list.push_back({{"user_id", "u" + std::to_string(s)},
                        {"tokens", {tokens[s][0], tokens[s][1], tokens[s][2], tokens[s][3]}}});
    }
    return list;
}

std::string NowMs() {
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

class OnlineScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_canvas.Ok()) << SDL_GetError();
        TitleScreen::AlreadyJoined = false;
        TitleScreen::ISCounerMode = false;
        TitleScreen::IsTimerMode = false;
        TitleScreen::ISRandomJoin = true;
        TitleScreen::RandomJoinPlayer = 4;
        TitleScreen::RandomWinners = 3;
        TitleScreen::RandomJoinAmount = 20;
        shell::GameDefaults::TimerModeTime = 300;
    }
    void TearDown() override {
        m_runner.reset();
        TitleScreen::ISRandomJoin = false;
        TitleScreen::IsTimerMode = false;
    }

    // The table's scene on the scripted connection, with the loader and toasts over it.
    void Open(int scene) {
        m_socket.SimulateConnect();
        m_runner = std::make_unique<app::HeadlessRunner>([this, scene](app::App& app) {
            app.Scenes().AddPersistent<shell::QorHud>();
            app.Scenes().AddPersistent<shell::ToastMessage>();
            online::OnlineMatchSceneServices services;
            services.socket = &m_socket;
            services.sound = &app.Sound();
            services.services.auth_key = [] { return std::string("tok"); };
            app.RegisterScene(1, "menu", [](engine::Scene&) -> engine::Result<void> { return engine::Ok(); });
            app.RegisterScene(scene, "table", online::OnlineMatchSceneBuilder(services));
        });
        ASSERT_TRUE(m_runner->Start(scene).Ok());
        m_draw = std::make_unique<app::desktop::SdlRenderer>(m_canvas.Renderer());
    }

    // The join request answered with the table as it stands.
    void Seat(const char* request, int taken, int players = 4) {
        m_runner->Advance(3.5);
        Json answer = {{"status", 1},
                       {"message", "Joined the table"},
                       {"position", 0},
                       {"timerStart", 120},
                       {"table", TableRecord(taken, kInBase, players)}};
        ASSERT_TRUE(m_socket.AckLast(request, Json::array({answer}))) << request;
        m_runner->Advance(0.1);
    }

    void Start(const std::array<std::array<int, 4>, 4>& tokens, int first_turn, int players = 4) {
        Json start = {{"status", 1},
                      {"message", "Start the game"},
                      {"room", kRoom},
                      {"table", TableRecord(players, tokens, players)},
                      {"position", first_turn},
                      {"timerStart", 0},
                      {"turn_start_at", 0},
                      {"game_started", true},
                      {"current_turn_type", "roll"},
                      {"game_started_at", NowMs()},
                      {"dice", 0},
                      {"dice_hash", kDiceHash}};
        ASSERT_TRUE(m_socket.Push("startGame", Json::array({start})));
        m_runner->Advance(0.6);
    }

    fs::path Save(const char* name) {
        const fs::path file = m_canvas.Save(*m_draw, m_runner->GetApp().DrawRoots(), name);
        EXPECT_GT(fs::file_size(file), 10'000u) << name;
        return file;
    }

    OnLineGameManager& Game() { return *OnLineGameManager::Instance; }

    ScreenCanvas m_canvas;
    net::FakeSocketIoClient m_socket;
    std::unique_ptr<app::HeadlessRunner> m_runner;
    std::unique_ptr<app::desktop::SdlRenderer> m_draw;
};

TEST_F(OnlineScreens, WaitingWalkCaptureAndResults) {
    Open(3);
    Seat("joinPublicTabel", 2);
    // The paid places of this table, as the server splits the pot less its share.
    ASSERT_TRUE(m_socket.AckLast(
        "prize_pool", Json::array({Json::parse(R"({"status": 1, "data": {"pool": [{"rank": 1, "amount": 36},
            {"rank": 2, "amount": 22}, {"rank": 3, "amount": 14}]}})")})));
    m_runner->Advance(10);
    ASSERT_NE(m_runner->Find(online::names::kJoinWaitScreen), nullptr);
    EXPECT_TRUE(m_runner->TextShows("Room code : 482113"));
    EXPECT_TRUE(m_runner->TextShows("Entry 20 \u00b7 Prize 72"));
    Save("online-waiting.png");

    Start(kUnderWay, 1);
    EXPECT_EQ(m_runner->Find(online::names::kJoinWaitScreen), nullptr);
    ASSERT_TRUE(Game().ISGameStarted);

    // Seat 1 rolls a 3 and walks its token from index 2 onto the local token on 18 of ours.
    ASSERT_TRUE(
        m_socket.Push("dice_rolled", Json::array({{{"room", kRoom}, {"position", 1}, {"dice_value", 3}}})));
    m_runner->Advance(0.7);
    ASSERT_TRUE(m_socket.Push(
        "move_made",
        Json::array({{{"room", kRoom}, {"player_index", 1}, {"token_index", 0}, {"dice_value", 3}}})));
    m_runner->Advance(0.3 + 0.11 * 2);
    EXPECT_TRUE(Game().MoveInProgress);
    Save("online-remote-walk.png");

    m_runner->Advance(0.5);
    EXPECT_FALSE(Game().MoveInProgress);
    EXPECT_EQ(Game().Game[1].Player[0].Index, 5);
    ASSERT_TRUE(m_socket.Push(
        "token_killed", Json::array({{{"room", kRoom}, {"dead_tokens", {{{"user", 0}, {"token", 0}}}}}})));
    m_runner->Advance(0.03 * 8);
    Save("online-capture.png");
    m_runner->Advance(2);
    EXPECT_EQ(Game().Game[0].Player[0].Index, -1);

    Json ranks =
        Json::array({{{"player_index", 2}, {"rank", 1}, {"amount", 25}, {"name", "Meera"}, {"numeric_id", 3}},
                     {{"player_index", 0}, {"rank", 2}, {"amount", 21}, {"name", "Asha"}, {"numeric_id", 1}},
                     {{"player_index", 3}, {"rank", 3}, {"amount", 10}, {"name", "Kabir"}, {"numeric_id", 4}},
                     {{"player_index", 1}, {"rank", 4}, {"amount", 0}, {"name", "Ravi"}, {"numeric_id", 2}}});
    ASSERT_TRUE(m_socket.Push(
        "end_game", Json::array({{{"room", kRoom}, {"game_data", ranks}, {"dice_seed", kDiceSeed}}})));
    m_runner->Advance(1);
    EXPECT_TRUE(m_runner->TextShows("2nd Winner"));
    EXPECT_TRUE(m_runner->TextShows("You are a winner of 21 credits"));
    EXPECT_TRUE(m_runner->TextShows("Dice verified"));
    Save("online-results.png");
}

// The table while its join is out (a neutral board: no panels, no tokens), then another
// seat's clock part way through its turn, and at a one-winner table of three the second place,
// which the table does not pay: the loss panel.
TEST_F(OnlineScreens, JoiningAnOpponentsClockAndAnUnpaidSecondPlace) {
    TitleScreen::RandomJoinPlayer = 3;
    TitleScreen::RandomWinners = 1;
    Open(3);
    m_runner->Advance(3.0);
    for (int k = 0; k < 4; ++k) {
        const engine::Node* panel = m_runner->Find("Panel_" + std::to_string(k));
        EXPECT_TRUE(panel == nullptr || !panel->ActiveInHierarchy()) << k;
    }
    Save("online-joining.png");
    Seat("joinPublicTabel", 3, 3);
    Start(kUnderWay, 1, 3);
    ASSERT_TRUE(m_socket.Push("make_diceroll", Json::array({{{"room", kRoom},
                                                             {"position", 1},
                                                             {"dices_rolled", Json::array()},
                                                             {"dice", 0},
                                                             {"tokens", TokenList(kUnderWay)}}})));
    m_runner->Advance(7.5);
    EXPECT_TRUE(m_runner->TextShows("23")) << "seat 1's clock, 7.5 s into its 30";
    Save("online-opponent-clock.png");

    // The emoji panel: the whole set, each with its own face.
    ASSERT_TRUE(m_runner->Tap(online::names::kEmojiOpen));
    m_runner->Advance(0.2);
    ASSERT_NE(m_runner->Find("EmojiButton_7"), nullptr);
    Save("online-emoji-set.png");
    ASSERT_TRUE(m_runner->Tap(online::names::kEmojiClose));

    // The local seat moves with a 6 and a 3: its token on 18 asks which value, and the chooser
    // leaves the other movable tokens in sight.
    ASSERT_TRUE(m_socket.Push("make_move",
                              Json::array({{{"room", kRoom}, {"position", 0}, {"dices_rolled", {6, 3}}}})));
    m_runner->Advance(0.3);
    ASSERT_TRUE(Game().View().TokenTappable(0, 0));
    ASSERT_TRUE(m_runner->Tap("Token_0_0"));
    m_runner->Advance(0.2);
    ASSERT_TRUE(Game().View().PopupOpen());
    Save("online-value-chooser.png");

    Json ranks =
        Json::array({{{"player_index", 2}, {"rank", 1}, {"amount", 54}, {"name", "Meera"}, {"numeric_id", 3}},
                     {{"player_index", 0}, {"rank", 2}, {"amount", 0}, {"name", "Asha"}, {"numeric_id", 1}},
                     {{"player_index", 1}, {"rank", 3}, {"amount", 0}, {"name", "Ravi"}, {"numeric_id", 2}}});
    ASSERT_TRUE(m_socket.Push(
        "end_game", Json::array({{{"room", kRoom}, {"game_data", ranks}, {"dice_seed", kDiceSeed}}})));
    m_runner->Advance(1);
    EXPECT_FALSE(m_runner->TextShows("2nd Winner"));
    EXPECT_FALSE(m_runner->TextShows("You are a winner of 0 credits"));
    Save("online-unpaid-second-place.png");
}

TEST_F(OnlineScreens, TimerModeCountdown) {
    TitleScreen::ISRandomJoin = false;
    TitleScreen::IsTimerMode = true;
    TitleScreen::RandomJoinPlayer = 2;
    TitleScreen::RandomWinners = 1;
    Open(5);
    Seat("joinCounterTable", 2, 2);
    constexpr std::array<std::array<int, 4>, 4> tokens = {
        {{12, 56, -1, -1}, {-1, -1, -1, -1}, {30, 4, -1, -1}, {-1, -1, -1, -1}}};
    Start(tokens, 0, 2);
    // The scores come with each prompt's token list.
    ASSERT_TRUE(m_socket.Push("make_diceroll", Json::array({{{"room", kRoom},
                                                             {"position", 0},
                                                             {"dices_rolled", Json::array()},
                                                             {"dice", 0},
                                                             {"tokens", TokenList(tokens)}}})));
    m_runner->Advance(7);
    // Five minutes from the start, on the wall clock, which the test's frames barely move.
    EXPECT_TRUE(m_runner->TextShows("4m:59s") || m_runner->TextShows("5m:0s"));
    // Seat 0: 12 + 112 for the home token - 1 - 1.
    EXPECT_TRUE(m_runner->TextShows("122"));
    Save("online-timer-mode.png");
}

} // namespace
} // namespace vexo::testing
