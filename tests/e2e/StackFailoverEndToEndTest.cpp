// A whole online game on the back end run as three server processes behind one balancer, sharing
// PostgreSQL and Redis: four `vexo --headless --autoplay --fast` clients play one public table,
// the process that owns the table is killed mid-game, another takes it over and the clients that
// lost their connection come back through the balancer. The game must end as it would have
// without the crash: every outcome line, the ranks, and each wallet exact over the API.
#include "AutoplayGame.h"
#include "RealtimePeer.h"
#include "StackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <regex>

namespace vexo::testing {
namespace {

// The clock factor of every server process and client. A missed turn costs a seat a life after
// 30 s of turn clock and 2 s of grace on the server's clock, 3.2 s of real time at this scale,
// and the fourth takes the seat: the takeover (a lease of 1.5 s, and the scan that finds it
// lapsed) and a client's reconnection (at most 5 s) cost a seat a turn or two at most.
constexpr const char* kTimeScale = "10";
constexpr const char* kLeaseMs = "1500";
constexpr int kProcesses = 3;
constexpr int kSeats = 4;
constexpr int kWinners = 3;
constexpr int kFee = 20;
constexpr int kCommissionPercent = 10;

// Both wallets of an account, in paise: rupees on the wire, with two decimals.
struct Wallets {
    long long deposit = 0;
    long long winnings = 0;
};

long long Paise(const net::Json& record, const char* field) {
    const std::string text = record.contains("data") && record["data"].contains(field)
                                 ? record["data"].value(field, std::string("0"))
                                 : std::string("0");
    return std::llround(std::strtod(text.c_str(), nullptr) * 100);
}

// The event lines (`--report-events`) a client printed since `from_ms`, parsed.
std::vector<net::Json> EventsSince(AutoplayClient& client, long long from_ms) {
    std::vector<net::Json> events;
    for (const std::string& line : client.Lines()) {
        net::Json parsed = net::Json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.contains("event") && parsed.value("ms", 0LL) >= from_ms) {
            events.push_back(std::move(parsed));
        }
    }
    return events;
}

// How many moves the client was told of.
std::size_t MovesSeen(const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = log.find("online: Onmake_move "); at != std::string::npos;
         at = log.find("online: Onmake_move ", at + 1)) {
        ++count;
    }
    return count;
}

// The pid of an owner id "<host>.<pid>"; -1 when it has none.
int PidOfOwner(const std::string& owner) {
    const std::size_t dot = owner.rfind('.');
    int pid = -1;
    if (dot == std::string::npos) {
        return pid;
    }
    const auto [end, error] = std::from_chars(owner.data() + dot + 1, owner.data() + owner.size(), pid);
    return error == std::errc() && end == owner.data() + owner.size() ? pid : -1;
}

std::string Tail(const std::string& text, std::size_t size = 12000) {
    return text.size() > size ? "..." + text.substr(text.size() - size) : text;
}

class StackFailoverEndToEnd : public AutoplayGameTest {
protected:
    void SetUp() override {
        const std::vector<std::string> missing = StackServer::Missing();
        if (!missing.empty()) {
            std::string names;
            for (const std::string& name : missing) {
                names += (names.empty() ? "" : ", ") + name;
            }
            GTEST_SKIP() << "the stack needs what is not installed here: " << names;
        }
        m_time_scale = kTimeScale;
        m_stack = std::make_unique<StackServer>(
            kProcesses,
            std::vector<std::string>{"--fixed-otp", kFixedOtp, "--time-scale", kTimeScale, "--lease-ms",
                                     kLeaseMs, "--commission", std::to_string(kCommissionPercent)});
        ASSERT_TRUE(m_stack->Started()) << m_stack->Output();
    }

    Wallets WalletsOf(const std::string& mobile) {
        const std::string token = SignInOverApi(m_stack->ApiBase(), mobile, kFixedOtp);
        EXPECT_FALSE(token.empty()) << mobile;
        const net::Json record = PostForm(m_stack->ApiBase(), "auto-login", {{"token", token}});
        EXPECT_TRUE(record.contains("data")) << record.dump();
        return {Paise(record, "main_wallet"), Paise(record, "win_wallet")};
    }

    // The prize of each place, as the server splits it, asked through the balancer.
    std::vector<int> PrizeSplit() {
        const std::string token = SignInOverApi(m_stack->ApiBase(), "9811169999", kFixedOtp);
        EXPECT_FALSE(token.empty()) << m_stack->Output();
        RealtimePeer peer("ws://" + SocketUrlOf(m_stack->ApiBase()).substr(7));
        EXPECT_TRUE(peer.Connected());
        EXPECT_EQ(peer.Ask("join", {{"token", token}}).value("status", -1), 1);
        const net::Json answer = peer.Ask("prize_pool", {{"no_of_players", std::to_string(kSeats)},
                                                         {"no_of_winners", std::to_string(kWinners)},
                                                         {"room_fee", std::to_string(kFee)}});
        std::vector<int> split;
        if (answer.contains("data") && answer["data"].contains("pool")) {
            for (const auto& place : answer["data"]["pool"]) {
                split.push_back(place.value("amount", 0));
            }
        }
        EXPECT_EQ(split.size(), static_cast<std::size_t>(kWinners)) << answer.dump();
        peer.Close();
        return split;
    }

    std::string Report(AutoplayClient& client) {
        return client.Report() + "\nstack:\n" + Tail(m_stack->Output());
    }

    std::unique_ptr<StackServer> m_stack;
};

TEST_F(StackFailoverEndToEnd, TheTableOutlivesItsOwnerProcess) {
    const std::vector<int> split = PrizeSplit();
    ASSERT_EQ(split.size(), static_cast<std::size_t>(kWinners));
    // The pot is the fees less the commission, whole rupees rounded down.
    const int pot = kSeats * kFee * (100 - kCommissionPercent) / 100;
    ASSERT_EQ(std::accumulate(split.begin(), split.end(), 0), pot);

    const std::vector<std::string> mobiles = {"9811160001", "9811160002", "9811160003", "9811160004"};
    std::map<std::string, Wallets> before;
    for (const std::string& mobile : mobiles) {
        before[mobile] = WalletsOf(mobile);
        ASSERT_GE(before[mobile].deposit, kFee * 100) << mobile;
    }
    std::vector<Player> players;
    for (const std::string& mobile : mobiles) {
        players.push_back(
            {mobile, Spawn(mobile,
                           {"--report-events", "--table", "public", "--players", std::to_string(kSeats),
                            "--winners", std::to_string(kWinners), "--fee", std::to_string(kFee)},
                           {.api_base = m_stack->ApiBase(), .run_timeout = "150"})});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));

    const std::vector<std::string> started =
        m_stack->WaitForLine(std::regex(R"(tables: table (\S+) \((\d+)\) started by (\S+))"), 30s);
    ASSERT_EQ(started.size(), 4u) << Tail(m_stack->Output());
    const std::string room = started[2];
    const std::string owner = started[3];
    const int owner_process = m_stack->ProcessWithPid(PidOfOwner(owner));
    ASSERT_GT(owner_process, 0) << "owner " << owner << " is none of the stack's processes\n"
                                << Tail(m_stack->Output());

    // A few turns into the game: every seat has moved about twice.
    const auto moves_until = std::chrono::steady_clock::now() + 30s;
    const auto moved = [&] {
        return std::all_of(players.begin(), players.end(),
                           [](Player& p) { return MovesSeen(p.client->Log()) >= 2 * kSeats; });
    };
    while (!moved() && std::chrono::steady_clock::now() < moves_until) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(moved()) << Report(*players[0].client);

    // The lease in Redis names the same owner, and the token its successor's must pass.
    const std::string lease_key = "vexo:lease:table:" + room;
    const std::optional<std::string> lease = m_stack->RedisGet(lease_key);
    ASSERT_TRUE(lease) << lease_key;
    ASSERT_EQ(lease->substr(0, lease->find(' ')), owner) << *lease;
    const long long first_token = std::atoll(lease->substr(lease->find(' ') + 1).c_str());

    const std::size_t kill_offset = m_stack->Output().size();
    const long long kill_ms = NowMs();
    ASSERT_TRUE(m_stack->KillProcess(owner_process));
    const std::vector<std::string> taken = m_stack->WaitForLine(
        std::regex("tables: table \\S+ \\(" + room + "\\) taken over by (\\S+) with token (\\d+), (\\d+) ms"),
        30s, kill_offset);
    ASSERT_EQ(taken.size(), 4u) << "no process took table " << room << " over from " << owner << "\n"
                                << Tail(m_stack->Output());
    const long long taken_ms = NowMs();
    EXPECT_NE(taken[1], owner);
    EXPECT_GT(m_stack->ProcessWithPid(PidOfOwner(taken[1])), 0) << taken[1];
    EXPECT_GT(std::atoll(taken[2].c_str()), first_token);
    EXPECT_EQ(m_stack->RedisGet(lease_key).value_or("none"), taken[1] + " " + taken[2]);
    std::cout << "table " << room << " of process " << owner_process << " taken over by " << taken[1] << " "
              << taken_ms - kill_ms << " ms after the kill (" << taken[3]
              << " ms of the game clock after its last write)\n";

    const auto until = std::chrono::steady_clock::now() + 120s;
    std::vector<int> ranks;
    long long total_after = 0;
    long long total_before = 0;
    int dropped = 0;
    for (Player& player : players) {
        SCOPED_TRACE(player.mobile);
        const std::optional<int> status = player.client->Wait(until);
        ASSERT_TRUE(status) << "still running\n" << Report(*player.client);
        ASSERT_EQ(*status, 0) << Report(*player.client);
        const net::Json outcome = Outcome(*player.client);
        ASSERT_TRUE(outcome.is_object()) << Report(*player.client);
        const int rank = outcome.value("rank", 0);
        ranks.push_back(rank);
        EXPECT_EQ(outcome.value("room", std::string{}), room);
        EXPECT_NE(outcome.value("dice", std::string{}), "mismatch");
        const int prize = rank >= 1 && rank <= kWinners ? split[rank - 1] : 0;
        EXPECT_EQ(outcome.value("amount", -1), prize) << "rank " << rank;
        std::cout << player.mobile << ": " << outcome.dump() << "\n";

        // The fee was taken from the deposits once, the prize paid into the winnings once.
        const Wallets& was = before[player.mobile];
        const Wallets now = WalletsOf(player.mobile);
        EXPECT_EQ(now.deposit, was.deposit - kFee * 100) << "rank " << rank;
        EXPECT_EQ(now.winnings, was.winnings + prize * 100LL) << "rank " << rank;
        total_before += was.deposit + was.winnings;
        total_after += now.deposit + now.winnings;

        // A client whose connection went with the process came back and rejoined the table.
        const std::vector<net::Json> events = EventsSince(*player.client, kill_ms);
        const auto off = std::find_if(events.begin(), events.end(), [](const net::Json& e) {
            return e.value("status", std::string{}) == "off";
        });
        if (off == events.end()) {
            // It saw every roll, and the seed revealed at the end (by the process that took the
            // table over) gives them all.
            EXPECT_EQ(outcome.value("dice", std::string{}), "verified");
            std::cout << player.mobile << ": kept its connection\n";
            continue;
        }
        ++dropped;
        const auto rejoined = std::find_if(off, events.end(), [](const net::Json& e) {
            return e.value("event", std::string{}) == "rejoined";
        });
        if (rejoined == events.end()) {
            // Seen once in about ten runs: the client came back and played on at its seat, taking
            // the new owner's pushes, with no rejoin reported. It then must have missed nothing.
            EXPECT_EQ(outcome.value("dice", std::string{}), "verified")
                << "lost its connection, never rejoined and missed rolls\n"
                << Report(*player.client);
            std::cout << player.mobile << ": lost its connection and played on without a rejoin\n";
            continue;
        }
        EXPECT_TRUE(rejoined->value("started", false)) << Report(*player.client);
        // Its seat was kept, at the cost of a life per turn missed at most.
        const net::Json back = LastLogged(player.client->Log(), "online: join_previous answer ");
        ASSERT_TRUE(back.is_object()) << Report(*player.client);
        const int seat = back.value("position", -1);
        ASSERT_TRUE(seat >= 0 && seat < kSeats) << back.dump();
        const net::Json& life = back["table"]["users"][seat]["life"];
        ASSERT_TRUE(life.is_number_integer()) << back.dump();
        EXPECT_GE(life.get<int>(), 1) << back.dump();
        std::cout << player.mobile << ": lost its connection " << off->value("ms", 0LL) - kill_ms
                  << " ms after the kill, rejoined (" << rejoined->value("variant", std::string{}) << ") "
                  << rejoined->value("ms", 0LL) - kill_ms << " ms after it with " << life.get<int>()
                  << " of 3 lives\n";
    }
    // The table opens on the process of the first player to ask for it, so that player's
    // connection went with the owner.
    EXPECT_GE(dropped, 1) << "no client lost its connection with the owner";
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 4}));
    // Of what the four held, the commission alone left them.
    EXPECT_EQ(total_after, total_before - (kSeats * kFee * 100LL - pot * 100LL));

    // What the processes said of the table after the kill.
    const std::string output = m_stack->Output().substr(kill_offset);
    for (std::size_t start = 0, end = output.find('\n'); end != std::string::npos;
         start = end + 1, end = output.find('\n', start)) {
        const std::string line = output.substr(start, end - start);
        if (line.find(room) != std::string::npos && line.find("tables: ") != std::string::npos) {
            std::cout << line << "\n";
        }
    }
}

} // namespace
} // namespace vexo::testing
