// Whole online games between `vexo --headless --autoplay --fast` processes and the reference back
// end: the client process with its output read on threads, and a fixture that starts the back end,
// spawns the players and checks ranks, prizes and wallets over the API once a game ends.
#pragma once

#include "DevServer.h"
#include "MenuClient.h"
#include "net/Payload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexo::testing {

inline constexpr const char* kFixedOtp = "424242";

// "http://127.0.0.1:PORT" of an API base "http://127.0.0.1:PORT/api/".
std::string SocketUrlOf(const std::string& api_base);
// The port of "http://HOST:PORT[/...]"; 0 when there is none.
int PortOf(const std::string& url);
// The JSON after `marker` on the last line of a client's log that has it; null when there is none.
net::Json LastLogged(const std::string& log, const std::string& marker);
// Milliseconds since 1970 UTC, as the clients and the fault proxy stamp their lines.
long long NowMs();

// How a client process reaches the server and how fast it runs.
struct AutoplayOptions {
    std::string api_base;   // "http://127.0.0.1:PORT/api/"
    std::string socket_url; // "http://127.0.0.1:PORT"; the API's host and port when empty
    std::string time_scale = "20";
    std::string run_timeout = "240"; // the whole run's limit, in real seconds
};

// One `vexo` process with its output read on threads. Killed when the object goes.
class AutoplayClient {
public:
    AutoplayClient(const fs::path& home, const AutoplayOptions& options, std::vector<std::string> args);
    ~AutoplayClient();
    AutoplayClient(const AutoplayClient&) = delete;
    AutoplayClient& operator=(const AutoplayClient&) = delete;

    bool Spawned() const { return m_pid > 0 || m_status; }
    // The first line on the standard output; empty when none came in time.
    std::string FirstLine(std::chrono::seconds wait);
    // The last line on the standard output.
    std::string LastLine();
    // Every whole line on the standard output so far.
    std::vector<std::string> Lines();
    // The exit status once the process ended within the wait; none otherwise.
    std::optional<int> Wait(std::chrono::steady_clock::time_point until);
    void Signal(int signal);
    // Stops the process at once (SIGKILL) and reaps it; its output so far stays readable.
    void Kill();
    // The client's own log so far.
    std::string Log() const;
    std::string Report();

private:
    void Read(int fd, std::string& into);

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

// A fixture for whole games: `m_server` is started by the test or by a derived SetUp.
class AutoplayGameTest : public ::testing::Test {
protected:
    // Spawns a client for `mobile` signing in with the fixed code, with the API of `m_server`
    // and `options` for the rest (their API base is filled in when empty).
    std::unique_ptr<AutoplayClient> Spawn(const std::string& mobile, std::vector<std::string> args,
                                          AutoplayOptions options = {});

    // The prize of each place (index 0 is the first place) at that table, as the server splits it.
    std::vector<int> PrizeSplit(int players, int winners, int fee);
    // Both wallets of an account, in rupees, over the API.
    double Balance(const std::string& mobile);
    // The outcome line a client printed last, parsed; null when it is not one.
    static net::Json Outcome(AutoplayClient& client);
    static bool GameStarted(AutoplayClient& client);
    // Waits until every client has its seat at a started game (the waiting screen was reached
    // and "startGame" came).
    static void ExpectStarted(std::vector<Player>& players);
    // Waits for the client to end, and for it to have exited 0 with its outcome line.
    void Finished(Player& player, std::chrono::steady_clock::time_point until, net::Json& outcome);
    // Waits for every client to end and checks that each finished the same room with a rank of
    // its own, was paid its place's prize and that its wallets moved by exactly that.
    void ExpectFinished(std::vector<Player>& players, int fee, const std::vector<int>& split,
                        std::chrono::seconds wait = std::chrono::seconds(270));

    ScratchFolder m_root{"vexo-e2e-game-"};
    std::unique_ptr<DevServer> m_server;
    std::string m_time_scale = "20";
};

} // namespace vexo::testing
