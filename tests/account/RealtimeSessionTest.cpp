// The menu's realtime session: registration with "join", the table the server says the player
// sits at, the online count, the server clock and its one ticker, and fields of the wrong type.
#include "MenuHarness.h"

#include <chrono>

namespace vexo::testing {
namespace {

using shell::GameDefaults;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Connecting the fake socket makes the menu emit "join", which stays open until a test answers it
// through AnswerJoin. Delays and clock ticks move only with Run, so the tests can stop just before
// and just after a deadline.
class RealtimeSession : public MenuHarness {
protected:
    // A signed-in player whose menu has started and whose connection just came up: the "join"
    // is open. The stored sign-in is left unanswered; it plays no part here.
    void StartConnected() {
        GameDefaults::AUTH_KEY("tok-1");
        GameDefaults::VIBRATION(true);
        StartMenu();
        // Drops whatever the menu sent while starting, so that Emits counts from the new
        // connection on.
        socket.ClearSent();
        socket.SimulateConnect("sid-1");
        // The loader of the sign-in that led here.
        recorder.ShowHud("Loading...");
        // Only the log is emptied; the loader itself stays up. An entry found later therefore
        // comes from the menu's own handling.
        recorder.hud_calls.clear();
    }
    // A fresh menu for the next row of a table.
    void Restart() {
        // The list of loaded scenes belongs to the fixture and outlives the menu, so without
        // clearing it the next row would see the scene of the row before.
        TearDownMenu();
        loaded_scenes.clear();
        StartConnected();
    }
    // Counts since the last ClearSent, not since the start of the test.
    int Emits(const std::string& name) const {
        int n = 0;
        for (const auto& emitted : socket.Sent()) {
            n += emitted.name == name ? 1 : 0;
        }
        return n;
    }
    // Wraps the answer in the one-element argument list of an acknowledgement. The tests assert
    // the result, so they stop at once if the answer was not delivered.
    bool AnswerJoin(const net::Json& answer) { return socket.AckLast("join", net::Json::array({answer})); }
    // The server gives its time as decimal text in milliseconds since 1970, not as a number. A
    // joined value of 0 means the player sits at no table.
    static net::Json Accepted(int joined, const char* server_time = "1700000000000") {
        return {{"status", 1}, {"server_time", server_time}, {"joined", joined}};
    }
    static system_clock::time_point At(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }
};

TEST_F(RealtimeSession, RegistersOnceAndAgainAfterADrop) {
    StartConnected();
    ASSERT_EQ(Emits("join"), 1);
    EXPECT_EQ(socket.Sent().front().payload, (net::Json{{"token", "tok-1"}}));
    ASSERT_TRUE(AnswerJoin(Accepted(0)));
    EXPECT_TRUE(menu->ISRegistred);

    // Neither a direct call nor a repeated connect event may send a second "join" while the flag
    // is set.
    menu->RegisterSocket();
    socket.Push("connect", net::Json::array({"sid-1"}));
    EXPECT_EQ(Emits("join"), 1) << "a registered session sends nothing";

    // The drop clears the flag, and that is what lets the next connection register.
    socket.SimulateDisconnect();
    EXPECT_FALSE(menu->ISRegistred);
    socket.SimulateConnect("sid-2");
    EXPECT_EQ(Emits("join"), 2) << "the next connection registers again";
}

TEST_F(RealtimeSession, ALoginRegistersTwoSecondsLaterUnlessAlreadyRegistered) {
    StartConnected();
    ASSERT_TRUE(AnswerJoin(Accepted(0)));
    menu->EnterLobby();
    // Just past the two-second delay. The count stays at the one "join" of the connection, because
    // the flag is checked when the delay ends.
    Run(2.1);
    EXPECT_EQ(Emits("join"), 1);

    socket.SimulateDisconnect();
    socket.SimulateConnect("sid-2");
    // Removes the "join" of the new connection from the list, so the counts below see only the
    // delayed one.
    socket.ClearSent();
    ASSERT_EQ(menu->ISRegistred, false) << "the new connection's join is still open";
    menu->EnterLobby();
    // 1.9 s is just short of the delay, and the 0.2 s that follow take it to 2.1 s.
    Run(1.9);
    EXPECT_EQ(Emits("join"), 0);
    Run(0.2);
    EXPECT_EQ(Emits("join"), 1);
}

TEST_F(RealtimeSession, APlayerAtATableReturnsToItsSceneTwoSecondsLater) {
    struct Case {
        int joined;
        int scene;
    };
    // The scene number is the joined value plus 2, so table kind 1 loads scene 3 and kind 3 loads
    // scene 5.
    for (const Case c : {Case{1, 3}, Case{2, 4}, Case{3, 5}}) {
        SCOPED_TRACE("joined " + std::to_string(c.joined));
        Restart();
        ASSERT_TRUE(AnswerJoin(Accepted(c.joined)));
        EXPECT_TRUE(menu->ISRegistred);
        EXPECT_TRUE(shell::TitleScreen::AlreadyJoined);
        // The online count is not asked for, since the menu is about to give way to the table's
        // scene.
        EXPECT_EQ(Emits("get_online_players"), 0);
        Run(1.9);
        EXPECT_TRUE(loaded_scenes.empty());
        EXPECT_TRUE(hud_shown) << "the loader stays up until the scene changes";
        Run(0.2);
        EXPECT_EQ(loaded_scenes, std::vector<int>{c.scene});
        EXPECT_TRUE(recorder.hud_calls.empty()) << "nothing took the loader down";
    }
}

TEST_F(RealtimeSession, APlayerAtNoTableGetsTheOnlineCountAndTheLoaderGoesAtOnce) {
    StartConnected();
    ASSERT_TRUE(AnswerJoin(Accepted(0)));
    EXPECT_FALSE(hud_shown);
    EXPECT_FALSE(shell::TitleScreen::AlreadyJoined);
    ASSERT_EQ(Emits("get_online_players"), 1);
    EXPECT_EQ(socket.Sent().back().payload, net::Json::object());
    EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "") << "the loader does not wait for the count";

    ASSERT_TRUE(socket.AckLast("get_online_players", net::Json::array({net::Json{{"count", 1}}})));
    EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "1 player online");
    Run(5);
    EXPECT_TRUE(loaded_scenes.empty());

    socket.Push("broadcast_count", net::Json::array({net::Json{{"count", 57}}}));
    EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "57 players online");
}

TEST_F(RealtimeSession, ARefusedSessionIsEndedAndTheAppStartsOver) {
    StartConnected();
    // Status 0 refuses the token. Scene 0 is loaded at once, without the two-second wait that
    // comes before a table's scene.
    ASSERT_TRUE(AnswerJoin(net::Json{{"status", 0}, {"message", "invalid token"}}));
    EXPECT_FALSE(hud_shown);
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_FALSE(GameDefaults::VIBRATION()) << "the whole store is erased";
    EXPECT_FALSE(menu->ISRegistred);
    EXPECT_EQ(loaded_scenes, std::vector<int>{0});
    EXPECT_EQ(socket.State(), net::ConnectionState::Connected) << "the connection stays up";
    Run(0.3);
    EXPECT_FLOAT_EQ(Y("TitleUI"), 0);
}

TEST_F(RealtimeSession, TheServerClockIsTheGivenInstantAndTicksOncePerSecond) {
    StartConnected();
    // A default time point, the 1970 epoch, means that no server time has arrived yet.
    EXPECT_EQ(menu->serverdateTime, system_clock::time_point{});
    // Before the server has answered, the countdowns run on the machine's clock, not from 1970.
    const auto before = system_clock::now();
    // The value is held between two readings of the machine's clock, since an exact match cannot
    // be expected.
    const auto unset = menu->ServerNow();
    EXPECT_GE(unset, before);
    EXPECT_LE(unset, system_clock::now());
    // The odd 123 ms show that the clock keeps the milliseconds and does not round to whole
    // seconds.
    ASSERT_TRUE(AnswerJoin(Accepted(0, "1700000000123")));
    EXPECT_EQ(menu->serverdateTime, At(1700000000123));
    EXPECT_EQ(menu->ServerNow(), At(1700000000123)) << "a machine clock years ahead does not count";
    // One millisecond short of the first tick. The 9.001 s that follow bring the total to exactly
    // 10 s, and so to ten ticks.
    Run(0.999);
    EXPECT_EQ(menu->serverdateTime, At(1700000000123));
    Run(9.001);
    EXPECT_EQ(menu->serverdateTime, At(1700000000123) + seconds(10));

    // A later answer replaces the clock and restarts the ticker: never two at once.
    menu->Check_ServerTime();
    ASSERT_EQ(Emits("srever_time"), 1);
    EXPECT_EQ(socket.Sent().back().payload, net::Json::object());
    // Puts the new ticker half a second out of phase: it starts at 10.5 s and has its ninth tick
    // at 19.5 s. At 20.2 s, where the clock is read next, a surviving first ticker would have
    // ticked at 20.0 s and shown up.
    Run(0.5);
    ASSERT_TRUE(
        socket.AckLast("srever_time", net::Json::array({net::Json{{"server_time", "1800000000000"}}})));
    EXPECT_EQ(menu->serverdateTime, At(1800000000000));
    // Half a second out of step with the first ticker, which would have written last here.
    Run(9.7);
    EXPECT_EQ(menu->serverdateTime, At(1800000000000) + seconds(9));
    Run(0.3);
    EXPECT_EQ(menu->serverdateTime, At(1800000000000) + seconds(10));
}

TEST_F(RealtimeSession, TheClockStopsWithTheMenu) {
    StartConnected();
    ASSERT_TRUE(AnswerJoin(Accepted(0)));
    Run(3);
    // The menu is disabled but not destroyed, so its clock can still be read: three ticks before
    // this call and none in the five seconds after it.
    menu->OnDisable();
    Run(5);
    EXPECT_EQ(menu->serverdateTime, At(1700000000000) + seconds(3));
}

TEST_F(RealtimeSession, AJoinAnswerWithAFieldOfTheWrongTypeStopsThere) {
    struct Case {
        const char* name;
        net::Json answer;
        bool registered;
        bool clock_set;
    };
    const Case cases[] = {
        {"status as text", {{"status", "1"}, {"server_time", "5000"}, {"joined", 0}}, false, false},
        {"status missing", {{"server_time", "5000"}, {"joined", 0}}, false, false},
        {"server time a bare number", {{"status", 1}, {"server_time", 5000}, {"joined", 0}}, false, false},
        {"server time not decimal", {{"status", 1}, {"server_time", "5e3"}, {"joined", 0}}, false, false},
        {"server time past the clock's range",
         {{"status", 1}, {"server_time", "99999999999999999"}, {"joined", 0}},
         false,
         false},
        {"joined as text", {{"status", 1}, {"server_time", "5000"}, {"joined", "2"}}, true, true},
        {"joined a fraction", {{"status", 1}, {"server_time", "5000"}, {"joined", 2.5}}, true, true},
        {"an answer that is no object", "accepted", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        ASSERT_TRUE(AnswerJoin(c.answer));
        EXPECT_EQ(menu->ISRegistred, c.registered);
        EXPECT_EQ(menu->serverdateTime, c.clock_set ? At(5000) : system_clock::time_point{});
        EXPECT_EQ(GameDefaults::AUTH_KEY(), "tok-1") << "the session is kept";
        EXPECT_EQ(Emits("get_online_players"), 0);
        EXPECT_TRUE(hud_shown) << "the loader is left to its watchdog";
        Run(3);
        EXPECT_TRUE(loaded_scenes.empty());
        EXPECT_FALSE(shell::TitleScreen::AlreadyJoined);

        // The next event is handled as usual.
        socket.Push("broadcast_count", net::Json::array({net::Json{{"count", 9}}}));
        EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "9 players online");
    }
}

TEST_F(RealtimeSession, CountsAndClockAnswersOfTheWrongTypeChangeNothing) {
    StartConnected();
    ASSERT_TRUE(AnswerJoin(Accepted(0, "1000")));
    ASSERT_TRUE(socket.AckLast("get_online_players", net::Json::array({net::Json{{"count", "12"}}})));
    EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "");
    struct Case {
        const char* name;
        const char* event; // a push of that name, or the answer of a clock request when null
        net::Json payload;
    };
    const Case cases[] = {
        {"count as text", "broadcast_count", {{"count", "57"}}},
        {"count a fraction", "broadcast_count", {{"count", 5.5}}},
        {"count missing", "broadcast_count", net::Json::object()},
        {"clock as a bare number", nullptr, {{"server_time", 2000}}},
        {"clock missing", nullptr, net::Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.event) {
            socket.Push(c.event, net::Json::array({c.payload}));
        } else {
            menu->Check_ServerTime();
            ASSERT_TRUE(socket.AckLast("srever_time", net::Json::array({c.payload})));
        }
        EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "");
    }
    Run(2);
    EXPECT_EQ(menu->serverdateTime, At(1000) + seconds(2)) << "the ticker kept running untouched";
    socket.Push("broadcast_count", net::Json::array({net::Json{{"count", 3}}}));
    EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "3 players online");
}

} // namespace
} // namespace vexo::testing
