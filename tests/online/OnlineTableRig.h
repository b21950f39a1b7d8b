// The online table on a headless rig: the match layout with the online screens under a canvas, the
// controller on a main loop driven by the manual clock (the tweens advance once a frame), a fake
// socket playing the server, recorded overlays and a sound player recording into memory.
#pragma once

#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "match/Board.h"
#include "match/MatchLayout.h"
#include "match/MatchTestKit.h"
#include "match/MatchView.h"
#include "match/SoundManager.h"
#include "online/OnLineGameManager.h"
#include "online/OnlineMatchLayout.h"
#include "shell/TitleScreen.h"
#include "support/FakeSocketIoClient.h"
#include "support/RecordingOverlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo::online::testrig {

using vexo::engine::Image;
using vexo::engine::KeyCode;
using vexo::engine::Node;
using vexo::engine::Text;
using vexo::net::FakeSocketIoClient;
using vexo::net::Json;
using vexo::online::OnLineGameManager;
using vexo::shell::TitleScreen;

// The key that the auth_key service hands to the controller.
constexpr const char* kToken = "tok-123";
// Used both as the room code on the title screen and as the default room in TableAnswer, so the
// request and its answer name the same room.
constexpr const char* kRoom = "4821";

// A table answer: seats 0..players-1 of the server's four taken (two players take 0 and 2),
// user s named "P<s>" with id "u<s>".
inline Json TableAnswer(int position, int players, int timer_start = 0, const std::string& room = kRoom) {
    // The list always has four entries. Seats that are not taken stay in it with their position
    // but with an empty name and id and is_active false.
    Json users = Json::array();
    for (int s = 0; s < 4; ++s) {
        // Two players sit at 0 and 2, while three sit at 0, 1 and 2 and four fill the table.
        const bool taken = players == 2 ? (s == 0 || s == 2) : s < players;
        users.push_back({{"name", taken ? "P" + std::to_string(s) : ""},
                         {"id", taken ? "u" + std::to_string(s) : ""},
                         {"profile_pic", ""},
                         {"position", s},
                         {"is_active", taken},
                         {"is_done", false},
                         {"is_left", false},
                         {"rank", 0},
                         {"tokens", {-1, -1, -1, -1}},
                         {"life", 3}});
    }
    // There is no game_started, turn or dice here. Tests that need a running game add these keys
    // to the returned object.
    return {{"status", 1},
            {"message", ""},
            {"position", position},
            {"timerStart", timer_start},
            {"table", {{"room", room}, {"room_fee", 50}, {"no_of_players", players}, {"users", users}}}};
}

// The fake seen through a recorder of the names handlers are registered under, in order.
class RecordingSocket final : public vexo::net::ISocketIoClient {
public:
    // Keeps a reference only, so the fake must outlive the recorder. The calls are passed on,
    // which lets tests read what was sent and answer requests on the fake directly.
    explicit RecordingSocket(FakeSocketIoClient& inner)
        : m_inner(inner) {}
    void Connect(std::string url) override { m_inner.Connect(std::move(url)); }
    void Close() override { m_inner.Close(); }
    HandlerId On(std::string name, EventHandler handler) override {
        // The name is copied before the next line moves it away; in the other order the recorded
        // text would be unspecified.
        registered.push_back(name);
        return m_inner.On(std::move(name), std::move(handler));
    }
    // Catch-all handlers have no name, so they reach the fake without being recorded.
    HandlerId OnAny(EventHandler handler) override { return m_inner.OnAny(std::move(handler)); }
    void Off(HandlerId id) override { m_inner.Off(id); }
    void Off(std::string_view name) override { m_inner.Off(name); }
    vexo::net::EmitResult Emit(std::string name, Json payload) override {
        return m_inner.Emit(std::move(name), std::move(payload));
    }
    vexo::net::EmitResult Emit(std::string name, Json payload, AckHandler ack) override {
        return m_inner.Emit(std::move(name), std::move(payload), std::move(ack));
    }
    std::string SessionId() const override { return m_inner.SessionId(); }
    bool IsAlive() const override { return m_inner.IsAlive(); }
    vexo::net::ConnectionState State() const override { return m_inner.State(); }

    std::vector<std::string> registered;

private:
    FakeSocketIoClient& m_inner;
};

// Each test gets a fresh layout, socket and clock, but no controller until it calls Build or Seat.
// Time moves only through Run, so delays and request times are the same in every run.
class OnlineTable : public ::testing::Test {
protected:
    OnlineTable()
        : loop(clock)
        , overlays(loop.Scheduler()) {
        // The tweens share the loop's clock and are updated from its frames, so one call to Run
        // moves timers and animations together.
        tweens.SetClock(&clock);
        loop.OnFrame(frames, [this](const vexo::engine::FrameInfo& frame) { tweens.Update(frame.delta); });
        root.SetSize({1080, 1920});
        vexo::match::BuildMatchLayout(root);
        vexo::online::BuildOnlineMatchLayout(root);
        // These are static and keep their values from one test to the next, so each one the tests
        // rely on is set back here.
        TitleScreen::AlreadyJoined = false;
        TitleScreen::ISCounerMode = false;
        TitleScreen::IsTimerMode = false;
        TitleScreen::ISRandomJoin = false;
        TitleScreen::RoomCode = kRoom;
        TitleScreen::LocalColor = 0;
        TitleScreen::RandomJoinPlayer = 2;
        TitleScreen::RandomWinners = 1;
        TitleScreen::RandomJoinAmount = 50;
        TitleScreen::NoOfPlayer = 2;
        // The connection is up before a controller is built, so the opening finds a live socket
        // when it sends its request.
        socket.SimulateConnect();
    }
    // The controller is released while the socket, layout, loop and recorders that it refers to
    // still exist.
    ~OnlineTable() override { game.reset(); }
    // The sounds played from now on.
    [[nodiscard]] int Played(const std::string& clip) const { return output.Count(clip); }

    void Build() {
        // The services write into the fixture's lists instead of acting: loading a scene, for
        // example, only notes its number. They capture this, so a controller must not outlive the
        // fixture.
        vexo::online::OnlineMatchServices services;
        services.overlays = &overlays;
        services.auth_key = [] { return std::string(kToken); };
        services.load_scene = [this](int scene) { loaded.push_back(scene); };
        services.load_profile_pic = [this](const std::string& url, Image& picture,
                                           vexo::engine::LifetimeToken) {
            pictures.push_back({url, picture.Name()});
        };
        services.on_outcome = [this](const vexo::online::TableOutcome& outcome) {
            outcomes.push_back(outcome);
        };
        services.log = [this](const std::string& line) { log.push_back(line); };
        services.ipv6_address = [this] { return ipv6; };
        services.network_reachable = [this] { return reachable; };
        services.table_scene = table_scene;
        services.on_rejoined = [this](const char* variant, bool started) {
            rejoined.push_back(std::string(variant) + (started ? " started" : " waiting"));
        };
        game =
            std::make_unique<OnLineGameManager>(loop, tweens, root, &sound, recording, std::move(services));
        // Put in place after construction but before time runs, so the frames that follow see the
        // fixture's wall time instead of the real one.
        game->wall_clock_ms = [this] { return wall_ms; };
    }
    // Builds the table, runs the opening until the request is out and answers it.
    void Seat(int position, int players, int timer_start = 0) {
        // Set before Build so that the request asks for as many players as the answer will seat.
        TitleScreen::RandomJoinPlayer = players;
        Build();
        Run(2.3);
        // If no request is waiting, the assertion leaves only this helper; the calling test goes
        // on with a table that was not seated.
        ASSERT_TRUE(socket.AckLast("joinTable", Json::array({TableAnswer(position, players, timer_start)})));
    }
    void Run(double seconds) { loop.Advance(seconds); }
    const FakeSocketIoClient::Emitted* LastSent(const std::string& name) const {
        // Searches from the newest request back, and returns null if the name was not sent. The
        // pointer refers into the socket's own list, so read it before more is sent.
        for (auto it = socket.Sent().rbegin(); it != socket.Sent().rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }
    int CountSent(const std::string& name) const {
        // Counts over the whole life of the fixture, so in a test with several rows the requests
        // of earlier rows are included.
        int n = 0;
        for (const auto& e : socket.Sent()) {
            n += e.name == name ? 1 : 0;
        }
        return n;
    }
    // Looks at the node's own flag, so a node under a hidden parent still counts as shown. The
    // name must exist in the layout, as the result of the search is used unchecked.
    bool Shown(const std::string& name) { return root.Find(name)->ActiveSelf(); }
    std::string TextOf(const std::string& name) { return root.FindAs<Text>(name)->GetText(); }

    // Members are built in this order and destroyed in reverse: the clock comes before the loop,
    // and the loop before the overlays and the sound that take its scheduler.
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop;
    vexo::engine::TweenManager tweens;
    Node root{"MatchRoot"};
    FakeSocketIoClient socket;
    // This is what the controller receives as its connection, while the tests play the server
    // through the plain fake that it wraps.
    RecordingSocket recording{socket};
    vexo::testing::RecordingOverlays overlays;
    std::vector<int> loaded;
    struct PictureLoad {
        std::string url;
        std::string target;
    };
    std::vector<PictureLoad> pictures;
    vexo::match::testkit::RecordingOutput output{clock};
    vexo::match::SoundManager sound{output, loop.Scheduler(), nullptr};
    std::vector<vexo::online::TableOutcome> outcomes;
    std::vector<std::string> log;
    // Stands still until a test changes it; Run does not move it.
    std::int64_t wall_ms = 0;
    // What the network watch sees of the device.
    std::optional<std::string> ipv6 = std::string("2001:db8::10");
    bool reachable = true;
    int table_scene = 3;
    // "variant started" or "variant waiting" for each rejoin that placed the board.
    std::vector<std::string> rejoined;
    // Declared after what it refers to, so even without the explicit reset it would be destroyed
    // before them.
    std::unique_ptr<OnLineGameManager> game;
    // Holds the frame callback that updates the tweens. As the last member it goes first, so the
    // callback ends before the tweens do.
    vexo::engine::Lifetime frames;
};

} // namespace vexo::online::testrig
