// Whole online games with faults on the way: the realtime connection of a client runs through
// the fault proxy (the API goes direct), which cuts, delays or mutes it mid-game; the server or a
// client is killed and started again. Every game must still end with each client's outcome line,
// the ranks, the prizes and every wallet exact over the API.
#include "AutoplayGame.h"
#include "FaultProxy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace vexo::testing {
namespace {

constexpr int kFee = 10;
// Heartbeat settings short enough that a lost heartbeat closes a connection within seconds of
// real time (socket.io's own defaults would take 45 s).
const std::vector<std::string> kShortHeartbeat = {"--heartbeat-interval-ms", "1000", "--heartbeat-timeout-ms",
                                                  "1000"};

// The event lines (`--report-events`) a client printed, parsed.
std::vector<net::Json> Events(AutoplayClient& client) {
    std::vector<net::Json> events;
    for (const std::string& line : client.Lines()) {
        net::Json parsed = net::Json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.contains("event")) {
            events.push_back(std::move(parsed));
        }
    }
    return events;
}

// The first event at or after `from_ms` that matches `key` = `value`; null when none.
net::Json FirstEvent(const std::vector<net::Json>& events, const std::string& event, const std::string& key,
                     const std::string& value, long long from_ms) {
    for (const net::Json& e : events) {
        if (e.value("event", std::string{}) == event && e.value(key, std::string{}) == value &&
            e.value("ms", 0LL) >= from_ms) {
            return e;
        }
    }
    return {};
}

// Whether the link stays down for the whole fault (a cut, a dead server) or may come and go
// during it (a delay or a mute lets a new connection through between heartbeat time-outs).
enum class Link { DownThroughout, Flapping };

// Checks that a client saw the fault that began at `fault_ms` and ended at `end_ms`: the notice
// of a lost connection, then of a restored one and the table rejoined the `variant` way (the
// restored notice follows the ping watch, which may come before or after the rejoin), and the
// connection on at the end; prints how long each took.
void ExpectRecovered(AutoplayClient& client, const std::string& what, long long fault_ms, long long end_ms,
                     const std::string& variant, Link link) {
    const std::vector<net::Json> events = Events(client);
    const net::Json off = FirstEvent(events, "connection", "status", "off", fault_ms);
    ASSERT_TRUE(off.is_object()) << "no lost-connection notice\n" << client.Report();
    const long long off_ms = off.value("ms", 0LL);
    const long long back_from = link == Link::DownThroughout ? end_ms : off_ms;
    const net::Json on = FirstEvent(events, "connection", "status", "on", back_from);
    ASSERT_TRUE(on.is_object()) << "no restored-connection notice\n" << client.Report();
    const net::Json rejoined = FirstEvent(events, "rejoined", "variant", variant, back_from);
    ASSERT_TRUE(rejoined.is_object()) << "no " << variant << " rejoin after the connection came back\n"
                                      << client.Report();
    EXPECT_TRUE(rejoined.value("started", false)) << client.Report();
    int drops = 0;
    std::string last_status;
    long long last_on_ms = 0;
    long long last_rejoined_ms = 0;
    for (const net::Json& e : events) {
        if (e.value("event", std::string{}) == "connection") {
            last_status = e.value("status", std::string{});
            drops += last_status == "off" ? 1 : 0;
            last_on_ms = last_status == "on" ? e.value("ms", 0LL) : last_on_ms;
        } else if (e.value("variant", std::string{}) == variant) {
            last_rejoined_ms = e.value("ms", 0LL);
        }
    }
    EXPECT_EQ(last_status, "on") << client.Report();
    std::cout << what << ": off " << off_ms - fault_ms << " ms after the fault began; on "
              << on.value("ms", 0LL) - end_ms << " ms and rejoined " << rejoined.value("ms", 0LL) - end_ms
              << " ms after it ended (last on " << last_on_ms - end_ms << ", last rejoin "
              << last_rejoined_ms - end_ms << "); " << drops << " lost-connection notices\n";
}

class ConnectionFaultEndToEnd : public AutoplayGameTest {
protected:
    // The back end on `time_scale` with a data folder of the test's own, which a restart reuses.
    void StartServer(const std::string& time_scale, std::vector<std::string> extra = {}) {
        m_time_scale = time_scale;
        m_server_args = {"--fixed-otp", kFixedOtp, "--time-scale", time_scale};
        m_server_args.insert(m_server_args.end(), extra.begin(), extra.end());
        m_server = std::make_unique<DevServer>(m_server_args, m_root.Path() / "server");
        ASSERT_TRUE(m_server->Started()) << m_server->Output();
    }

    // Kills the back end as a crash would and starts it again on the same data, on a new port.
    void RestartServer() {
        m_server->Kill();
        m_server = std::make_unique<DevServer>(m_server_args, m_root.Path() / "server");
        ASSERT_TRUE(m_server->Started()) << m_server->Output();
    }

    std::vector<std::string> PublicTable() const {
        return {"--report-events", "--table", "public", "--players", "2", "--fee", std::to_string(kFee)};
    }

    // Some turns into the game: the first player has heard three roll prompts (of any seat).
    static void MidGame(std::vector<Player>& players) {
        const auto until = std::chrono::steady_clock::now() + 90s;
        for (;;) {
            const std::string log = players[0].client->Log();
            int prompts = 0;
            for (size_t at = log.find("Onmake_diceroll "); at != std::string::npos;
                 at = log.find("Onmake_diceroll ", at + 1)) {
                ++prompts;
            }
            if (prompts >= 3) {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << "no third roll prompt (" << prompts << " so far)\n"
                << players[0].client->Report();
            std::this_thread::sleep_for(50ms);
        }
    }

    std::vector<std::string> m_server_args;
};

// One fault on the link of one client: `fault` is sent mid-game; with `hold_ms`, `undo` follows
// that much later. Its answer (or undo's) marks the end of the fault.
struct LinkFault {
    const char* name;
    // A missed turn costs the absent seat a life after 30 s of turn clock and 2 s of grace on
    // the server's clock; with 3 lives the fourth missed turn takes the seat. At scale 4 a missed
    // turn takes 8 s of real time, so a fault of a few seconds and the reconnection after it
    // (up to 5 s) cost one or two lives. A cut of 40 s at scale 4 would reach the fourth missed
    // turn (at 32 s) and at scale 3 nearly so (42.7 s); at scale 2 a missed turn takes 16 s, so
    // the 40 s and the reconnection cost two lives at most, the third miss coming at 48 s.
    const char* time_scale;
    bool short_heartbeat;
    const char* fault;
    int hold_ms;
    const char* undo;
    Link link;
};

void PrintTo(const LinkFault& fault, std::ostream* os) {
    *os << fault.name;
}

class LinkFaultEndToEnd : public ConnectionFaultEndToEnd, public ::testing::WithParamInterface<LinkFault> {};

TEST_P(LinkFaultEndToEnd, TheClientRejoinsAndTheGameEndsNormally) {
    const LinkFault& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        StartServer(row.time_scale, row.short_heartbeat ? kShortHeartbeat : std::vector<std::string>{}));
    const std::vector<int> split = PrizeSplit(2, 1, kFee);
    FaultProxy proxy(PortOf(m_server->ApiBase()));
    ASSERT_GT(proxy.Port(), 0);
    std::vector<Player> players;
    players.push_back({"9811150001", Spawn("9811150001", PublicTable(),
                                           {.socket_url = proxy.Url(), .run_timeout = "300"})});
    players.push_back({"9811150002", Spawn("9811150002", PublicTable(), {.run_timeout = "300"})});
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));
    ASSERT_NO_FATAL_FAILURE(MidGame(players));

    const long long fault_ms = NowMs();
    net::Json answer = proxy.Command(row.fault, 60s);
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    if (row.hold_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(row.hold_ms));
        answer = proxy.Command(row.undo);
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    }
    const long long end_ms = answer.value("ms", 0LL);
    ExpectFinished(players, kFee, split, 280s);
    ExpectRecovered(*players[0].client, row.name, fault_ms, end_ms, "background", row.link);
    // The seat was kept through the fault, at the cost of a life per turn missed at most.
    const net::Json back = LastLogged(players[0].client->Log(), "online: join_previous answer ");
    ASSERT_TRUE(back.is_object()) << players[0].client->Report();
    const int seat = back.value("position", -1);
    ASSERT_TRUE(seat >= 0 && seat < 4) << back.dump();
    const net::Json& life = back["table"]["users"][seat]["life"];
    ASSERT_TRUE(life.is_number_integer()) << back.dump();
    EXPECT_GE(life.get<int>(), 1) << back.dump();
    std::cout << row.name << ": " << life.get<int>() << " of 3 lives left at the rejoin\n";
    // The other seat's connection never failed.
    EXPECT_TRUE(FirstEvent(Events(*players[1].client), "connection", "status", "off", 0).is_null())
        << players[1].client->Report();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFaultEndToEnd,
    ::testing::Values(LinkFault{"CutForFiveSeconds", "4", false, "cut 5000", 0, "", Link::DownThroughout},
                      LinkFault{"CutForFortySeconds", "2", false, "cut 40000", 0, "", Link::DownThroughout},
                      // Each way 2.5 s late: no heartbeat comes back within its 1 s time-out.
                      LinkFault{"DelayedBeyondTheHeartbeat", "4", true, "delay 2500", 6000, "delay 0",
                                Link::Flapping},
                      LinkFault{"HeartbeatMuted", "4", true, "mute-heartbeat 6000", 0, "", Link::Flapping}),
    [](const ::testing::TestParamInfo<LinkFault>& info) { return std::string(info.param.name); });

TEST_F(ConnectionFaultEndToEnd, AKilledServerStartedAgainFinishesTheTable) {
    ASSERT_NO_FATAL_FAILURE(StartServer("4"));
    const std::vector<int> split = PrizeSplit(2, 1, kFee);
    // Both clients reach the server through proxies, so that its successor on another port is
    // found at the same address: one for the realtime connections, one for the API.
    FaultProxy sockets(PortOf(m_server->ApiBase()));
    FaultProxy api(PortOf(m_server->ApiBase()));
    ASSERT_GT(sockets.Port(), 0);
    ASSERT_GT(api.Port(), 0);
    const AutoplayOptions through = {.api_base = api.Url() + "/api/", .socket_url = sockets.Url()};
    std::vector<Player> players;
    for (const char* mobile : {"9811150011", "9811150012"}) {
        players.push_back({mobile, Spawn(mobile, PublicTable(), through)});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));
    ASSERT_NO_FATAL_FAILURE(MidGame(players));

    const long long kill_ms = NowMs();
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    const std::string port = std::to_string(PortOf(m_server->ApiBase()));
    ASSERT_TRUE(api.Command("upstream " + port).value("ok", false));
    const net::Json answer = sockets.Command("upstream " + port);
    ASSERT_TRUE(answer.value("ok", false));

    // Each wallet moved by the fee once and by its prize once.
    ExpectFinished(players, kFee, split);
    for (Player& player : players) {
        SCOPED_TRACE(player.mobile);
        ExpectRecovered(*player.client, "server restart", kill_ms, answer.value("ms", 0LL), "background",
                        Link::DownThroughout);
    }
}

TEST_F(ConnectionFaultEndToEnd, AKilledClientStartedAgainRejoinsItsSeat) {
    ASSERT_NO_FATAL_FAILURE(StartServer("4"));
    const std::vector<int> split = PrizeSplit(2, 1, kFee);
    std::vector<Player> players;
    for (const char* mobile : {"9811150021", "9811150022"}) {
        players.push_back({mobile, Spawn(mobile, PublicTable())});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));
    ASSERT_NO_FATAL_FAILURE(MidGame(players));

    // Same account, same home folder (and stored session): the menu finds the player seated
    // and opens the table, which rejoins.
    players[0].client->Kill();
    const long long start_ms = NowMs();
    players[0].client = Spawn(players[0].mobile, PublicTable());
    ExpectFinished(players, kFee, split);
    const std::vector<net::Json> events = Events(*players[0].client);
    const net::Json rejoined = FirstEvent(events, "rejoined", "variant", "scene_reload", start_ms);
    ASSERT_TRUE(rejoined.is_object()) << players[0].client->Report();
    std::cout << "client restart: rejoined " << rejoined.value("ms", 0LL) - start_ms
              << " ms after the start\n";
}

} // namespace
} // namespace vexo::testing
