// Emit-to-ack round trip and server-to-client event rate of our socket.io client, measured
// against a running test peer: vexo_net_bench --url ws://127.0.0.1:PORT/ [benchmark flags].
// Delivery goes through a main-thread queue, as in the game, so the hand-over is part of the figure.
#include "net/SocketIoClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;
using vexo::net::Json;
using vexo::net::SocketIoClient;
using vexo::net::SocketIoEvent;
using Clock = std::chrono::steady_clock;

// Times a socket.io client against a live peer, with the benchmark thread acting as the game's
// main thread. main fills these globals before any bench runs, and each Connected reads them as it
// is built and brought up. A bench emits a message, then pumps the queue with RunUntil until a
// callback has changed a local variable. Queued callbacks run inside RunUntil on the same thread,
// so those locals need no lock, but they must stay alive while their callbacks can still run.
std::string g_url;
std::string g_token; // --token: a session of the reference back end, for ConnectToRegistered
std::optional<std::chrono::microseconds> g_read_pause; // --read-pause-us, else the default

// The main thread's dispatcher: blocks until something is posted.
class Dispatcher {
public:
    // The returned function holds a pointer to this object, so the Dispatcher must outlive every
    // copy of it. It may be called from any thread.
    vexo::net::Post AsPost() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(fn));
            m_ready.notify_one();
        };
    }

    // Runs queued functions one at a time and tests done before each, so anything left in the
    // queue waits for the next call. The limit covers the whole call, not each wait. It gives
    // false only if the queue is empty when the deadline has passed; work already queued still
    // runs after it.
    template <class Pred> bool RunUntil(Pred done, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            std::function<void()> fn;
            {
                // The inner block frees the lock before fn runs. A function that posts again would
                // otherwise lock the same mutex twice and hang.
                std::unique_lock lock(m_mutex);
                if (!m_ready.wait_until(lock, end, [this] { return !m_queue.empty(); }))
                    return false;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

struct Connected {
    // Declared before client because members are destroyed in reverse order: the queue must still
    // exist while the client shuts down.
    Dispatcher main;
    SocketIoClient client{main.AsPost(), Settings()};

    static vexo::net::SocketIoSettings Settings() {
        vexo::net::SocketIoSettings s;
        if (g_read_pause)
            s.read_pause = *g_read_pause;
        s.log = [](vexo::net::LogLevel level, const std::string& line) {
            if (level >= vexo::net::LogLevel::Warn)
                std::cerr << line << "\n";
        };
        return s;
    }

    // The session id is looked at again only after a posted function has run, so a connection that
    // posts nothing ends in false after 10 s.
    bool Up() {
        client.Connect(g_url);
        return main.RunUntil([&] { return !client.SessionId().empty(); });
    }
};

// Takes a copy to sort, so the caller's samples keep their order. The rank is rounded to the
// nearest: for 5000 values, p = 0.99 gives 0.99 * 4999 + 0.5 = 4949.51, so index 4949.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void EmitAckRoundTrip(benchmark::State& state) {
    Connected c;
    if (!c.Up()) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> micros;
    for (int i = 0; i < 200; ++i) { // warm-up
        bool got = false;
        (void)c.client.Emit("echo", Json{{"i", i}}, [&](const Json&) { got = true; });
        c.main.RunUntil([&] { return got; });
    }
    for (auto _ : state) {
        bool got = false;
        // Started before Emit, so the cost of building and sending the message counts as well.
        const auto start = Clock::now();
        (void)c.client.Emit("echo", Json{{"token", "abcdef"}, {"room", "4021"}},
                            [&](const Json&) { got = true; });
        if (!c.main.RunUntil([&] { return got; })) {
            state.SkipWithError("ack lost");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["median_us"] = Percentile(micros, 0.5);
    state.counters["p99_us"] = Percentile(micros, 0.99);
}
// Real time, because the thread spends its wait asleep and CPU time would leave that out.
BENCHMARK(EmitAckRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ServerPushRate(benchmark::State& state) {
    Connected c;
    if (!c.Up()) {
        state.SkipWithError("no connection");
        return;
    }
    const int per_round = static_cast<int>(state.range(0));
    int delivered = 0;
    // Registered once for all rounds. Only events whose payload is an object count, so any other
    // payload leaves the round short and ends it as lost.
    c.client.On("tick", [&](const SocketIoEvent& e) { delivered += e.Payload().is_object() ? 1 : 0; });
    double seconds = 0;
    std::int64_t total = 0;
    for (auto _ : state) {
        // Without this reset the second round would find delivered already at 20000 and end at
        // once.
        delivered = 0;
        const auto start = Clock::now();
        (void)c.client.Emit("push", Json{{"event", "tick"},
                                         {"args", Json::array({Json{{"room", "4021"}, {"position", 2}}})},
                                         {"count", per_round}});
        if (!c.main.RunUntil([&] { return delivered == per_round; }, 60s)) {
            state.SkipWithError("events lost");
            return;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        total += per_round;
    }
    state.SetItemsProcessed(total);
    // Five rounds of 20000 events in 2 s in total give 50000 a second.
    state.counters["events_per_s"] = seconds > 0 ? static_cast<double>(total) / seconds : 0;
}
BENCHMARK(ServerPushRate)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new connection each time, from the websocket handshake to the answer of the session's "join"
// (what the menu waits for before it shows the online count). Needs --token; skipped without.
void ConnectToRegistered(benchmark::State& state) {
    if (g_token.empty()) {
        state.SkipWithError("needs --token (bench/net/run_session.sh gives one)");
        return;
    }
    std::vector<double> millis;
    for (auto _ : state) {
        // The client is built before the clock starts and closed after the sample is stored, so
        // the median and p99 leave out both, while the library's own time covers the whole
        // iteration.
        Connected c;
        const auto start = Clock::now();
        if (!c.Up()) {
            state.SkipWithError("no connection");
            return;
        }
        // -1 means no answer yet. An answer without an integer status becomes 0, which ends the
        // wait and is then refused, since only 1 passes.
        int status = -1;
        (void)c.client.Emit("join", Json{{"token", g_token}}, [&](const Json& args) {
            const Json& answer = vexo::net::FirstArgument(args);
            // Each test guards the next: the key is looked up only in an object known to contain
            // it.
            status = answer.is_object() && answer.contains("status") && answer["status"].is_number_integer()
                         ? answer["status"].get<int>()
                         : 0;
        });
        if (!c.main.RunUntil([&] { return status >= 0; }) || status != 1) {
            state.SkipWithError("join not accepted");
            return;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        c.client.Close();
    }
    state.counters["median_ms"] = Percentile(millis, 0.5);
    state.counters["p99_ms"] = Percentile(millis, 0.99);
}
BENCHMARK(ConnectToRegistered)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Arguments for the library, starting with the program name from argv[0]. This program's own
    // flags are taken out together with their values; one that comes last with no value falls
    // through to the library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            g_url = argv[++i];
        else if (std::strcmp(argv[i], "--token") == 0 && i + 1 < argc)
            g_token = argv[++i];
        else if (std::strcmp(argv[i], "--read-pause-us") == 0 && i + 1 < argc)
            g_read_pause = std::chrono::microseconds(std::atoi(argv[++i]));
        else
            rest.push_back(argv[i]);
    }
    if (g_url.empty()) {
        std::cerr
            << "usage: vexo_net_bench --url ws://127.0.0.1:PORT/ [--token T] [--read-pause-us N] [benchmark flags]\n"
               "(bench/net/run_compare.sh starts a test peer and runs this beside the JS client)\n";
        return 2;
    }
    // Initialize removes the flags it recognises and lowers the count through the pointer, so it
    // needs a variable of its own.
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
