// Whole online games with real processes: the reference back end on a sped-up clock and one
// `vexo --headless --autoplay --fast` process per player, each with a home folder of its own,
// signing in through the app's panels and choosing its table in the lobby. Each game is checked
// by what the clients print and by the wallets over the API afterwards.
#include "DevServer.h"
#include "MenuClient.h"
#include "RealtimePeer.h"
#include "TimeZones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexo::testing {
namespace {

constexpr const char* kFixedOtp = "424242";
// The clock factor of the back end and of every client.
constexpr const char* kTimeScale = "20";
// One client's whole run, in real seconds.
constexpr const char* kRunTimeout = "240";
constexpr auto kGameWait = std::chrono::seconds(270);

std::string SocketUrlOf(const std::string& api_base) {
    std::string url = "http://" + api_base.substr(std::string("http://").size());
    return url.substr(0, url.find('/', 7));
}

// One `vexo` process with its output read on threads. Killed when the object goes.
class AutoplayClient {
public:
    AutoplayClient(const fs::path& home, const std::string& api_base, std::vector<std::string> args)
        : m_home(home) {
        fs::create_directories(home / "data");
        fs::create_directories(home / "config");
        std::vector<std::string> env = {
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "VEXO_API_URL=" + api_base,
            "VEXO_SOCKET_URL=" + SocketUrlOf(api_base),
            // Noon where the player is: counter and timer tables are open.
            "TZ=" + ZoneWhereItIsNow(12, 0),
            "PATH=/usr/bin:/bin",
        };
        std::vector<std::string> argv_text = {VEXO_APP_BINARY, "--headless", "--autoplay", "--fast",
                                              "--time-scale",  kTimeScale,   "--timeout",  kRunTimeout};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(out[0]);
            ::close(err[0]);
            return;
        }
        m_out_reader = std::thread([this, fd = out[0]] { Read(fd, m_out); });
        m_err_reader = std::thread([this, fd = err[0]] { Read(fd, m_err); });
    }
    ~AutoplayClient() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out_reader.joinable()) {
            m_out_reader.join();
        }
        if (m_err_reader.joinable()) {
            m_err_reader.join();
        }
    }
    AutoplayClient(const AutoplayClient&) = delete;
    AutoplayClient& operator=(const AutoplayClient&) = delete;

    bool Spawned() const { return m_pid > 0 || m_status; }
    // The first line on the standard output; empty when none came in time.
    std::string FirstLine(std::chrono::seconds wait) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, wait,
                           [this] { return m_out.find('\n') != std::string::npos || m_closed == 2; });
        const std::size_t end = m_out.find('\n');
        return end == std::string::npos ? std::string{} : m_out.substr(0, end);
    }
    // The last line on the standard output.
    std::string LastLine() {
        std::lock_guard lock(m_mutex);
        std::string text = m_out;
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const std::size_t start = text.rfind('\n');
        return start == std::string::npos ? text : text.substr(start + 1);
    }
    // The exit status once the process ended within the wait; none otherwise.
    std::optional<int> Wait(std::chrono::steady_clock::time_point until) {
        while (!m_status && m_pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                m_pid = -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(50ms);
        }
        return m_status;
    }
    void Signal(int signal) {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
        }
    }
    // The client's own log so far.
    std::string Log() const {
        std::ifstream file(m_home / "data" / "vexo" / "vexo.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string Report() {
        std::lock_guard lock(m_mutex);
        std::string log = Log();
        if (log.size() > 4000) {
            log = "..." + log.substr(log.size() - 4000);
        }
        return "stdout: " + m_out + "\nstderr: " + m_err + "\nlog tail:\n" + log;
    }

private:
    void Read(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            std::lock_guard lock(m_mutex);
            into.append(buffer, static_cast<std::size_t>(n));
            m_changed.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(m_mutex);
        ++m_closed;
        m_changed.notify_all();
    }

    fs::path m_home;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_out;
    std::string m_err;
    int m_closed = 0;
    std::thread m_out_reader;
    std::thread m_err_reader;
};

struct Player {
    std::string mobile;
    std::unique_ptr<AutoplayClient> client;
};

class OnlineGameEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A timer table lasts 30 s of the server's clock (1.5 s at this scale), far shorter
        // than a game played out.
        m_server = std::make_unique<DevServer>(std::vector<std::string>{
            "--fixed-otp", kFixedOtp, "--time-scale", kTimeScale, "--timer-mode-seconds", "30"});
        ASSERT_TRUE(m_server->Started()) << m_server->Output();
    }

    std::unique_ptr<AutoplayClient> Spawn(const std::string& mobile, std::vector<std::string> args) {
        std::vector<std::string> all = {"--mobile", mobile, "--otp", kFixedOtp};
        all.insert(all.end(), args.begin(), args.end());
        auto client = std::make_unique<AutoplayClient>(m_root.Path() / mobile, m_server->ApiBase(), all);
        EXPECT_TRUE(client->Spawned()) << mobile;
        return client;
    }

    // The prize of each place (index 0 is the first place) at that table, as the server splits it.
    std::vector<int> PrizeSplit(int players, int winners, int fee) {
        const std::string token = SignInOverApi(m_server->ApiBase(), "9811139999", kFixedOtp);
        EXPECT_FALSE(token.empty()) << m_server->Output();
        RealtimePeer peer("ws://" + SocketUrlOf(m_server->ApiBase()).substr(7));
        EXPECT_TRUE(peer.Connected());
        EXPECT_EQ(peer.Ask("join", {{"token", token}}).value("status", -1), 1);
        const net::Json answer = peer.Ask("prize_pool", {{"no_of_players", std::to_string(players)},
                                                         {"no_of_winners", std::to_string(winners)},
                                                         {"room_fee", std::to_string(fee)}});
        std::vector<int> split;
        if (answer.contains("data") && answer["data"].contains("pool")) {
            for (const auto& place : answer["data"]["pool"]) {
                split.push_back(place.value("amount", 0));
            }
        }
        EXPECT_EQ(split.size(), static_cast<std::size_t>(winners)) << answer.dump();
        peer.Close();
        return split;
    }

    // Both wallets of an account, in rupees, over the API.
    double Balance(const std::string& mobile) {
        const std::string token = SignInOverApi(m_server->ApiBase(), mobile, kFixedOtp);
        const net::Json record = PostForm(m_server->ApiBase(), "auto-login", {{"token", token}});
        const auto rupees = [&](const char* field) {
            const std::string text =
                record.contains("data") ? record["data"].value(field, std::string("0")) : "0";
            return std::strtod(text.c_str(), nullptr);
        };
        return rupees("main_wallet") + rupees("win_wallet");
    }

    // The outcome line a client printed last, parsed; null when it is not one.
    static net::Json Outcome(AutoplayClient& client) {
        net::Json line = net::Json::parse(client.LastLine(), nullptr, false);
        return line.is_object() && line.contains("rank") ? line : net::Json();
    }

    // Waits until every client has its seat at a started game (the waiting screen was reached
    // and "startGame" came).
    static void ExpectStarted(std::vector<Player>& players) {
        const auto until = std::chrono::steady_clock::now() + 120s;
        for (Player& player : players) {
            SCOPED_TRACE(player.mobile);
            while (!GameStarted(*player.client) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(GameStarted(*player.client)) << player.client->Report();
            EXPECT_NE(player.client->Log().find("online: join answer {\"status\":1"), std::string::npos);
        }
    }

    // Waits for the client to end, and for it to have exited 0 with its outcome line.
    void Finished(Player& player, std::chrono::steady_clock::time_point until, net::Json& outcome) {
        const std::optional<int> status = player.client->Wait(until);
        ASSERT_TRUE(status) << "still running\n" << player.client->Report() << m_server->Output();
        ASSERT_EQ(*status, 0) << player.client->Report();
        outcome = Outcome(*player.client);
        ASSERT_TRUE(outcome.is_object()) << player.client->Report();
    }

    // Waits for every client to end and checks that each finished the same room with a rank of
    // its own, was paid its place's prize and that its wallets moved by exactly that.
    void ExpectFinished(std::vector<Player>& players, int fee, const std::vector<int>& split) {
        ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));
        const auto until = std::chrono::steady_clock::now() + kGameWait;
        std::vector<int> ranks;
        std::string room;
        for (Player& player : players) {
            SCOPED_TRACE(player.mobile);
            net::Json outcome;
            ASSERT_NO_FATAL_FAILURE(Finished(player, until, outcome));
            const int rank = outcome.value("rank", 0);
            const int amount = outcome.value("amount", -1);
            ranks.push_back(rank);
            if (room.empty()) {
                room = outcome.value("room", std::string{});
            }
            EXPECT_EQ(outcome.value("room", std::string{}), room);
            EXPECT_NE(outcome.value("dice", std::string{}), "mismatch");
            const int prize = rank >= 1 && rank <= static_cast<int>(split.size()) ? split[rank - 1] : 0;
            EXPECT_EQ(amount, prize) << "rank " << rank;
            EXPECT_DOUBLE_EQ(Balance(player.mobile), 100.0 - fee + prize) << "rank " << rank;
        }
        std::sort(ranks.begin(), ranks.end());
        std::vector<int> expected(players.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(ranks, expected);
    }

    static bool GameStarted(AutoplayClient& client) {
        return client.Log().find("online: startGame") != std::string::npos;
    }

    ScratchFolder m_root{"vexo-e2e-game-"};
    std::unique_ptr<DevServer> m_server;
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

// The JSON after `marker` on the last log line that has it; null when there is none.
net::Json LastLogged(const std::string& log, const std::string& marker) {
    const std::size_t at = log.rfind(marker);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + marker.size();
    const std::size_t end = log.find('\n', from);
    return net::Json::parse(log.substr(from, end == std::string::npos ? std::string::npos : end - from),
                            nullptr, false);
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
