// A whole tournament with real processes: the reference back end on a sped-up clock runs a
// tournament of its schedule, and four `vexo --headless --autoplay --fast --tournament NAME`
// processes register through the menu's tournament screens, wait on the details screen for the
// start, play the one table it forms and end. The settlement is checked over the API afterwards:
// the fees, the prizes by the ranks the clients reported, the winners and the leaderboard.
#include "AutoplayGame.h"
#include "RealtimePeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

namespace vexo::testing {
namespace {
namespace tournament_run {

// The clock factor of the back end and of every client: a four-seat game played out takes
// well under a minute of real time at it.
constexpr const char* kTimeScale = "20";
constexpr const char* kName = "Quick Cup";
constexpr int kFee = 10;
constexpr int kPlayers = 4;
// The start, in server seconds after the server's own start (10 s of real time): time enough for
// four clients to sign in and register (a second or two) on a loaded machine.
constexpr int kStartsInServerSeconds = 200;
// Every player's deposit before the fee.
constexpr double kDemoBalance = 100;

class TournamentEndToEnd : public AutoplayGameTest {
protected:
    void SetUp() override {
        m_time_scale = kTimeScale;
        const fs::path schedule = m_root.Path() / "schedule.json";
        const net::Json rows = net::Json::array({{{"key", "e2e"},
                                                  {"name", kName},
                                                  {"entryFee", kFee},
                                                  {"noOfPlayers", kPlayers},
                                                  {"prizeShares", {50, 30, 20}},
                                                  {"maxPlayers", kPlayers},
                                                  {"firstStartInSeconds", kStartsInServerSeconds},
                                                  {"everySeconds", 86400},
                                                  {"durationMinutes", 30}}});
        std::ofstream(schedule) << rows.dump();
        m_server = std::make_unique<DevServer>(
            std::vector<std::string>{"--fixed-otp", kFixedOtp, "--time-scale", kTimeScale,
                                     "--tournament-schedule", schedule.string()});
        ASSERT_TRUE(m_server->Started()) << m_server->Output();
        // A watcher with an account of its own reads the tournament's answers.
        m_token = SignInOverApi(m_server->ApiBase(), "9811150099", kFixedOtp);
        ASSERT_FALSE(m_token.empty()) << m_server->Output();
    }

    net::Json Ask(const std::string& path, const std::string& token) {
        return PostForm(m_server->ApiBase(), path, {{"token", token}});
    }

    // The tournament's details once it is settled; null when it is not within the wait.
    net::Json Settled(const std::string& id, std::chrono::seconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const net::Json answer = Ask("tournaments/" + id, m_token);
            const net::Json* tournament = answer.contains("data") && answer["data"].contains("tournament")
                                              ? &answer["data"]["tournament"]
                                              : nullptr;
            if (tournament && tournament->value("status", std::string{}) == "settled") {
                return *tournament;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return {};
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    std::string m_token;
};

TEST_F(TournamentEndToEnd, FourClientsRegisterPlayTheTableAndArePaidByTheirRanks) {
    const net::Json list = Ask("tournaments", m_token);
    ASSERT_TRUE(list.contains("data") && list["data"]["tournaments"].is_array()) << list.dump();
    std::string id;
    for (const auto& t : list["data"]["tournaments"]) {
        if (t.value("name", std::string{}) == kName) {
            id = t.value("id", std::string{});
        }
    }
    ASSERT_FALSE(id.empty()) << list.dump();

    std::vector<Player> players;
    for (const char* mobile : {"9811150001", "9811150002", "9811150003", "9811150004"}) {
        AutoplayOptions options;
        options.run_timeout = "150";
        players.push_back({mobile, Spawn(mobile, {"--tournament", kName}, options)});
    }

    // Every client played the one table to its end and reports its rank there.
    const auto until = std::chrono::steady_clock::now() + 170s;
    std::map<int, std::string> mobile_of_rank;
    std::string room;
    for (Player& player : players) {
        SCOPED_TRACE(player.mobile);
        net::Json outcome;
        ASSERT_NO_FATAL_FAILURE(Finished(player, until, outcome));
        EXPECT_EQ(outcome.value("tournament", std::string{}), id) << outcome.dump();
        if (room.empty()) {
            room = outcome.value("room", std::string{});
        }
        EXPECT_EQ(outcome.value("room", std::string{}), room) << "one table of four";
        EXPECT_EQ(outcome.value("amount", -1), 0) << "a tournament's table pays no prize of its own";
        EXPECT_NE(outcome.value("dice", std::string{}), "mismatch");
        mobile_of_rank[outcome.value("rank", 0)] = player.mobile;
    }
    ASSERT_EQ(mobile_of_rank.size(), 4u) << "four ranks of their own";
    EXPECT_EQ(mobile_of_rank.begin()->first, 1);
    EXPECT_EQ(mobile_of_rank.rbegin()->first, 4);

    const net::Json details = Settled(id, 30s);
    ASSERT_TRUE(details.is_object()) << m_server->Output();
    // Four fees of 10 less the commission of 10 %: 36 rupees, paid 50 / 30 / 20 with the rounding
    // to the first place; the 4 rupees left are the house's.
    EXPECT_EQ(details.value("prizePool", 0), 36);
    std::vector<int> prizes;
    for (const auto& prize : details["prize"]) {
        prizes.push_back(std::stoi(prize.value("amount", std::string("0"))));
    }
    ASSERT_EQ(prizes, (std::vector<int>{19, 10, 7}));

    // The name each player is listed by, and both wallets: the fee came from the deposit and the
    // prize of the rank went into the winnings.
    std::map<int, std::pair<std::string, std::string>> names_of_rank;
    for (const auto& [rank, mobile] : mobile_of_rank) {
        SCOPED_TRACE(mobile);
        const std::string token = SignInOverApi(m_server->ApiBase(), mobile, kFixedOtp);
        const net::Json record = Ask("auto-login", token);
        ASSERT_TRUE(record.contains("data")) << record.dump();
        const net::Json& data = record["data"];
        const auto rupees = [&data](const char* field) {
            return std::strtod(data.value(field, std::string("-1")).c_str(), nullptr);
        };
        const int prize = rank <= static_cast<int>(prizes.size()) ? prizes[rank - 1] : 0;
        EXPECT_DOUBLE_EQ(rupees("main_wallet"), kDemoBalance - kFee) << "rank " << rank;
        EXPECT_DOUBLE_EQ(rupees("win_wallet"), prize) << "rank " << rank;
        names_of_rank[rank] = {data.value("name", std::string{}), data.value("username", std::string{})};
        // Each player's own score on the leaderboard: 100 for each player finished ahead of.
        const net::Json mine = Ask("tournaments/" + id + "/leaderboard", token);
        EXPECT_EQ(mine["data"].value("myScore", -1), (kPlayers - rank) * 100) << mine.dump();
    }
    const auto listed_as = [&names_of_rank](int rank, const std::string& name) {
        const auto& [own, user] = names_of_rank[rank];
        return !name.empty() && (name == own || name == user);
    };

    const net::Json board = Ask("tournaments/" + id + "/leaderboard", m_token);
    ASSERT_TRUE(board.contains("data") && board["data"]["leaderboard"].is_array()) << board.dump();
    const net::Json& rows = board["data"]["leaderboard"];
    ASSERT_EQ(rows.size(), 4u) << board.dump();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int rank = static_cast<int>(i) + 1;
        SCOPED_TRACE("leaderboard rank " + std::to_string(rank));
        EXPECT_EQ(rows[i].value("rank", std::string{}), std::to_string(rank));
        EXPECT_TRUE(listed_as(rank, rows[i].value("name", std::string{}))) << board.dump();
        EXPECT_EQ(rows[i].value("score", std::string{}), std::to_string((kPlayers - rank) * 100));
    }

    const net::Json winners = Ask("tournaments/" + id + "/winners", m_token);
    ASSERT_TRUE(winners.contains("data") && winners["data"]["winners"].is_array()) << winners.dump();
    const net::Json& paid = winners["data"]["winners"];
    ASSERT_EQ(paid.size(), prizes.size()) << winners.dump();
    int paid_total = 0;
    for (std::size_t i = 0; i < paid.size(); ++i) {
        const int rank = static_cast<int>(i) + 1;
        SCOPED_TRACE("winner rank " + std::to_string(rank));
        EXPECT_EQ(paid[i].value("rank", std::string{}), std::to_string(rank));
        EXPECT_TRUE(listed_as(rank, paid[i].value("name", std::string{}))) << winners.dump();
        EXPECT_EQ(paid[i].value("amount", std::string{}), std::to_string(prizes[i]));
        paid_total += std::stoi(paid[i].value("amount", std::string("0")));
    }
    EXPECT_EQ(paid_total, details.value("prizePool", 0)) << "the whole pool is paid, once";
}

} // namespace tournament_run
} // namespace
} // namespace vexo::testing
