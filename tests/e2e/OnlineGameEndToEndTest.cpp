// Whole online games with real processes: the reference back end on a sped-up clock and one
// `vexo --headless --autoplay --fast` process per player, each with a home folder of its own,
// signing in through the app's panels and choosing its table in the lobby. Each game is checked
// by what the clients print and by the wallets over the API afterwards.
#include "AutoplayGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

namespace vexo::testing {
namespace {

// The clock factor of the back end and of every client.
constexpr const char* kTimeScale = "20";

class OnlineGameEndToEnd : public AutoplayGameTest {
protected:
    void SetUp() override {
        m_time_scale = kTimeScale;
        // A timer table lasts 30 s of the server's clock (1.5 s at this scale), far shorter
        // than a game played out.
        m_server = std::make_unique<DevServer>(std::vector<std::string>{
            "--fixed-otp", kFixedOtp, "--time-scale", kTimeScale, "--timer-mode-seconds", "30"});
        ASSERT_TRUE(m_server->Started()) << m_server->Output();
    }
};

TEST_F(OnlineGameEndToEnd, FourClientsFinishAFourSeatPublicTable) {
    const std::vector<int> split = PrizeSplit(4, 3, 20);
    std::vector<Player> players;
    for (const char* mobile : {"9811130001", "9811130002", "9811130003", "9811130004"}) {
        players.push_back({mobile, Spawn(mobile, {"--table", "public", "--players", "4", "--winners", "3",
                                                  "--fee", "20"})});
    }
    ExpectFinished(players, 20, split);
}

TEST_F(OnlineGameEndToEnd, TwoClientsFinishAPrivateRoomThatOneCreated) {
    const std::vector<int> split = PrizeSplit(2, 1, 50);
    std::vector<Player> players;
    players.push_back({"9811130011", Spawn("9811130011", {"--create", "--players", "2", "--fee", "50"})});
    const net::Json created = net::Json::parse(players[0].client->FirstLine(60s), nullptr, false);
    ASSERT_TRUE(created.is_object() && created.contains("room")) << players[0].client->Report();
    const std::string room = created["room"].get<std::string>();
    ASSERT_FALSE(room.empty());
    players.push_back({"9811130012", Spawn("9811130012", {"--room", room})});
    ExpectFinished(players, 50, split);
    EXPECT_EQ(Outcome(*players[0].client).value("room", std::string{}), room);
}

// A seat's score as the timer table counts it: 112 for a token home, the tile otherwise.
int Score(const net::Json& tiles) {
    int score = 0;
    for (const auto& tile : tiles) {
        score += tile.get<int>() == 56 ? 112 : tile.get<int>();
    }
    return score;
}

TEST_F(OnlineGameEndToEnd, ATimerTableEndsOnTimeRankedByScore) {
    const std::vector<int> split = PrizeSplit(2, 1, 10);
    std::vector<Player> players;
    for (const char* mobile : {"9811130021", "9811130022"}) {
        players.push_back({mobile, Spawn(mobile, {"--table", "timer", "--fee", "10"})});
    }
    ExpectFinished(players, 10, split);

    // The board the game ended on: nobody had brought four tokens home, so the clock ended the
    // game, and the first place went to the higher score (a tie to the lower seat).
    std::map<std::string, int> scores;
    std::map<std::string, int> rank_of;
    for (Player& player : players) {
        const std::string log = player.client->Log();
        const net::Json joined = LastLogged(log, "online: join answer ");
        const net::Json prompt = LastLogged(log, "online: end_game ");
        ASSERT_TRUE(joined.is_object() && prompt.is_object()) << player.client->Report();
        const int seat = joined.value("position", -1);
        ASSERT_TRUE(seat >= 0 && seat < 4);
        rank_of[joined["table"]["users"][seat].value("id", std::string{})] =
            Outcome(*player.client).value("rank", 0);
        for (const auto& entry : prompt["tokens"]) {
            if (!entry.value("user_id", std::string{}).empty()) {
                scores[entry["user_id"].get<std::string>()] = Score(entry["tokens"]);
                EXPECT_LT(Score(entry["tokens"]), 4 * 112) << "a seat finished: the game did not end on time";
            }
        }
    }
    ASSERT_EQ(rank_of.size(), 2u);
    const auto first =
        std::find_if(rank_of.begin(), rank_of.end(), [](const auto& e) { return e.second == 1; });
    const auto second =
        std::find_if(rank_of.begin(), rank_of.end(), [](const auto& e) { return e.second == 2; });
    ASSERT_TRUE(first != rank_of.end() && second != rank_of.end());
    EXPECT_GE(scores[first->first], scores[second->first]);
}

TEST_F(OnlineGameEndToEnd, AStoppedClientLosesItsSeatAndTheOthersFinish) {
    const std::vector<int> split = PrizeSplit(4, 3, 20);
    std::vector<Player> players;
    for (const char* mobile : {"9811130031", "9811130032", "9811130033", "9811130034"}) {
        players.push_back({mobile, Spawn(mobile, {"--table", "public", "--players", "4", "--winners", "3",
                                                  "--fee", "20"})});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));
    Player stopped = std::move(players.back());
    players.pop_back();
    stopped.client->Signal(SIGSTOP);

    // The three others play on; the stopped seat misses its turns until it has no life left, and
    // ranks after those who played on: they take places 1 to 3.
    ExpectFinished(players, 20, split);

    // Woken up, the stopped client finds its seat gone and fails; it paid the fee and won nothing.
    stopped.client->Signal(SIGCONT);
    const std::optional<int> status = stopped.client->Wait(std::chrono::steady_clock::now() + 60s);
    if (status) {
        EXPECT_NE(*status, 0) << stopped.client->Report();
    } else {
        stopped.client->Signal(SIGKILL);
    }
    EXPECT_DOUBLE_EQ(Balance(stopped.mobile), 100.0 - 20);
}

} // namespace
} // namespace vexo::testing
