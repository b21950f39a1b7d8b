/*
 * Runs the game as headless child processes that play by themselves, and checks how their online
 * games begin and end. Each client owns one process with a home folder of its own; two threads
 * gather its stdout and stderr under one mutex, while its log is read from the file in that home.
 * The fixture spawns clients against its server, waits for every log to show the start, reaps the
 * processes, and compares the result on the last stdout line with the prizes and wallet balances
 * the server reports. Wait and Kill both reap the process and then set m_pid to -1, so neither
 * touches a process that is gone.
 */
#include "AutoplayGame.h"

#include "RealtimePeer.h"
#include "TimeZones.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexo::testing {

// Keeps scheme, host and port and cuts the path: the search starts at index 7, just past the
// scheme, so its own slashes don't count. A base ending in "host:8080/api/" comes back ending in
// "host:8080"; one without a path comes back whole.
std::string SocketUrlOf(const std::string& api_base) {
    std::string url = "http://" + api_base.substr(std::string("http://").size());
    return url.substr(0, url.find('/', 7));
}

// Returns 0 when there is no port, no digit after the colon, or a number too large for an int. The
// search skips the scheme's own colon, and parsing stops at the first character that isn't a
// digit, so ":8080/api" gives 8080.
int PortOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t colon = url.find(':', scheme == std::string::npos ? 0 : scheme + 3);
    if (colon == std::string::npos) {
        return 0;
    }
    int port = 0;
    const char* first = url.data() + colon + 1;
    const auto [end, error] = std::from_chars(first, url.data() + url.size(), port);
    return error == std::errc() && end != first ? port : 0;
}

// Parses what follows the marker's last occurrence, up to the end of that line. The result is null
// when the marker is absent and a discarded value, not an exception, when the text isn't valid
// JSON.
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

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

AutoplayClient::AutoplayClient(const fs::path& home, const AutoplayOptions& options,
                               std::vector<std::string> args)
    : m_home(home) {
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    // This is the child's entire environment; nothing is inherited from the test process, so a
    // variable the game needs has to be listed here.
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "VEXO_API_URL=" + options.api_base,
        "VEXO_SOCKET_URL=" +
            (options.socket_url.empty() ? SocketUrlOf(options.api_base) : options.socket_url),
        // Noon where the player is: counter and timer tables are open.
        "TZ=" + ZoneWhereItIsNow(12, 0),
        "PATH=/usr/bin:/bin",
    };
    std::vector<std::string> argv_text = {VEXO_APP_BINARY, "--headless",       "--autoplay",
                                          "--fast",        "--time-scale",     options.time_scale,
                                          "--timeout",     options.run_timeout};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These arrays only point into argv_text and env, so neither vector may change or go out of
    // scope before the spawn. Both arrays must end with a null pointer.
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
    // posix_spawn returns the error number itself, with 0 for success.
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
    // A reader finishes at end of file, which comes only once every write end is closed; that is
    // why the parent has closed its own copies by now.
    m_out_reader = std::thread([this, fd = out[0]] { Read(fd, m_out); });
    m_err_reader = std::thread([this, fd = err[0]] { Read(fd, m_err); });
}

AutoplayClient::~AutoplayClient() {
    Kill();
}

// May be called repeatedly, and after Wait: a reaped process is skipped, but the readers are still
// joined, since destroying a joinable thread would terminate the test program.
void AutoplayClient::Kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = 128 + SIGKILL;
        m_pid = -1;
    }
    if (m_out_reader.joinable()) {
        m_out_reader.join();
    }
    if (m_err_reader.joinable()) {
        m_err_reader.join();
    }
}

std::string AutoplayClient::FirstLine(std::chrono::seconds wait) {
    std::unique_lock lock(m_mutex);
    // Also wakes when both streams have closed, so a child that exits without printing a line
    // doesn't cost the whole wait.
    m_changed.wait_for(lock, wait, [this] { return m_out.find('\n') != std::string::npos || m_closed == 2; });
    const std::size_t end = m_out.find('\n');
    return end == std::string::npos ? std::string{} : m_out.substr(0, end);
}

// Trailing newlines are dropped first, so "a\nb\n" gives "b". Unlike FirstLine and Lines, this
// also returns a last line that has no newline yet.
std::string AutoplayClient::LastLine() {
    std::lock_guard lock(m_mutex);
    std::string text = m_out;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

std::vector<std::string> AutoplayClient::Lines() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = m_out.find('\n'); end != std::string::npos; end = m_out.find('\n', start)) {
        lines.push_back(m_out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Polls until the process exits or the time is up; an empty result at the deadline leaves the
// process running, so Wait can be called again. The deadline is tested after the poll, so a
// process that has already exited is still reaped when the time has passed.
std::optional<int> AutoplayClient::Wait(std::chrono::steady_clock::time_point until) {
    while (!m_status && m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Follows the shell's convention: an exit code as it is, or 128 plus the signal, so
            // signal 9 gives 137.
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

void AutoplayClient::Signal(int signal) {
    if (m_pid > 0) {
        ::kill(m_pid, signal);
    }
}

// Reads under the data folder the constructor passed as XDG_DATA_HOME. A log that doesn't exist
// yet gives an empty string.
std::string AutoplayClient::Log() const {
    std::ifstream file(m_home / "data" / "vexo" / "vexo.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string AutoplayClient::Report() {
    // Held for both output strings; Log takes no lock, so calling it here can't deadlock.
    std::lock_guard lock(m_mutex);
    std::string log = Log();
    if (log.size() > 4000) {
        log = "..." + log.substr(log.size() - 4000);
    }
    return "stdout: " + m_out + "\nstderr: " + m_err + "\nlog tail:\n" + log;
}

void AutoplayClient::Read(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        // Locked only after read returns, so a silent child doesn't block those who want the text
        // gathered so far.
        std::lock_guard lock(m_mutex);
        into.append(buffer, static_cast<std::size_t>(n));
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    ++m_closed;
    m_changed.notify_all();
}

std::unique_ptr<AutoplayClient>
AutoplayGameTest::Spawn(const std::string& mobile, std::vector<std::string> args, AutoplayOptions options) {
    std::vector<std::string> all = {"--mobile", mobile, "--otp", kFixedOtp};
    all.insert(all.end(), args.begin(), args.end());
    if (options.api_base.empty()) {
        options.api_base = m_server->ApiBase();
    }
    options.time_scale = m_time_scale;
    // The home is named after the mobile number, so spawning the same number again in one test
    // reuses its data folder.
    auto client = std::make_unique<AutoplayClient>(m_root.Path() / mobile, options, all);
    EXPECT_TRUE(client->Spawned()) << mobile;
    return client;
}

// Asks the server for the split, so expected prizes aren't worked out here. Index 0 holds the
// prize for rank 1.
std::vector<int> AutoplayGameTest::PrizeSplit(int players, int winners, int fee) {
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

// Signs in afresh and adds both wallets, which arrive as text; a missing field counts as 0.
double AutoplayGameTest::Balance(const std::string& mobile) {
    const std::string token = SignInOverApi(m_server->ApiBase(), mobile, kFixedOtp);
    const net::Json record = PostForm(m_server->ApiBase(), "auto-login", {{"token", token}});
    const auto rupees = [&](const char* field) {
        const std::string text =
            record.contains("data") ? record["data"].value(field, std::string("0")) : "0";
        return std::strtod(text.c_str(), nullptr);
    };
    return rupees("main_wallet") + rupees("win_wallet");
}

// Gives null unless the last line is a JSON object with a rank, which Finished then rejects.
net::Json AutoplayGameTest::Outcome(AutoplayClient& client) {
    net::Json line = net::Json::parse(client.LastLine(), nullptr, false);
    return line.is_object() && line.contains("rank") ? line : net::Json();
}

bool AutoplayGameTest::GameStarted(AutoplayClient& client) {
    return client.Log().find("online: startGame") != std::string::npos;
}

void AutoplayGameTest::ExpectStarted(std::vector<Player>& players) {
    // One deadline shared by all players, not 120 seconds each.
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

// The outcome goes out through a parameter because gtest's ASSERT macros need a function returning
// void.
void AutoplayGameTest::Finished(Player& player, std::chrono::steady_clock::time_point until,
                                net::Json& outcome) {
    const std::optional<int> status = player.client->Wait(until);
    // Tests that a status is present, not its value: exit code 0 passes here.
    ASSERT_TRUE(status) << "still running\n" << player.client->Report() << m_server->Output();
    ASSERT_EQ(*status, 0) << player.client->Report();
    outcome = Outcome(*player.client);
    ASSERT_TRUE(outcome.is_object()) << player.client->Report();
}

void AutoplayGameTest::ExpectFinished(std::vector<Player>& players, int fee, const std::vector<int>& split,
                                      std::chrono::seconds wait) {
    // A failed ASSERT only leaves the function it is in, so this wrapper is needed to stop here
    // too.
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(players));
    const auto until = std::chrono::steady_clock::now() + wait;
    std::vector<int> ranks;
    std::string room;
    for (Player& player : players) {
        SCOPED_TRACE(player.mobile);
        net::Json outcome;
        ASSERT_NO_FATAL_FAILURE(Finished(player, until, outcome));
        const int rank = outcome.value("rank", 0);
        // The default of -1 makes a missing amount fail even for a player due no prize.
        const int amount = outcome.value("amount", -1);
        ranks.push_back(rank);
        if (room.empty()) {
            room = outcome.value("room", std::string{});
        }
        EXPECT_EQ(outcome.value("room", std::string{}), room);
        EXPECT_NE(outcome.value("dice", std::string{}), "mismatch");
        // With a split of {60, 30}, rank 2 gets split[1], 30, and rank 3 gets 0.
        const int prize = rank >= 1 && rank <= static_cast<int>(split.size()) ? split[rank - 1] : 0;
        EXPECT_EQ(amount, prize) << "rank " << rank;
        // Relies on each player starting with 100: a fee of 10 and a prize of 30 must leave 120.
        EXPECT_DOUBLE_EQ(Balance(player.mobile), 100.0 - fee + prize) << "rank " << rank;
    }
    // Sorted ranks must be exactly 1 to the number of players, so a tie, a gap or a missing rank
    // fails.
    std::sort(ranks.begin(), ranks.end());
    std::vector<int> expected(players.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(ranks, expected);
}

} // namespace vexo::testing
