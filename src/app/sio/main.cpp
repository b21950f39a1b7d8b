// vexo-sio URL: connects with the game's socket.io client, prints every event and ack as one JSON
// line on stdout, and emits what is typed on stdin. Ends at end of input or on a "Close" line.
#include "net/SocketIoClient.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using vexo::net::Json;
using vexo::net::SocketIoClient;
using vexo::net::SocketIoEvent;

constexpr const char* kUsage =
    "usage: vexo-sio URL [--ca-file PEM] [--first-delay MS] [--max-delay MS] [--no-reconnect]\n"
    "  stdin, one line each:  EVENT JSON     emit without ack\n"
    "                         ?EVENT JSON    emit with ack; prints {\"ack\":N,\"args\":[...]}, N counting "
    "from 1\n"
    "                         Close          close and exit\n"
    "  lines given before the first connection are held until it is up\n"
    "  stdout: {\"event\":NAME,\"args\":[...]} for every event, connect, disconnect and connect_error\n";

// The tool's main thread: closures from the client and the stdin reader, run in order.
class Loop {
public:
    void Post(std::function<void()> fn) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
        m_ready.notify_one();
    }

    // Runs closures until Quit; with a deadline, also returns when it passes.
    void Run(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max()) {
        while (!m_quit) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                if (!m_ready.wait_until(lock, until, [this] { return !m_queue.empty(); }))
                    return;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
        }
    }

    void Quit() { m_quit = true; }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
};

void PrintLine(const Json& line) {
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct Options {
    std::string url;
    vexo::net::SocketIoSettings settings;
};

bool ParseArgs(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--ca-file" && has_value) {
            out.settings.ca_file = argv[++i];
        } else if (arg == "--first-delay" && has_value) {
            out.settings.reconnect_first_delay = std::chrono::milliseconds(std::stoll(argv[++i]));
        } else if (arg == "--max-delay" && has_value) {
            out.settings.reconnect_max_delay = std::chrono::milliseconds(std::stoll(argv[++i]));
        } else if (arg == "--no-reconnect") {
            out.settings.reconnect = false;
        } else if (!arg.empty() && arg[0] != '-' && out.url.empty()) {
            out.url = arg;
        } else {
            return false;
        }
    }
    return !out.url.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!ParseArgs(argc, argv, options)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    } catch (const std::exception&) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Log lines go to stderr, so stdout holds nothing but JSON lines.
    options.settings.log = [](vexo::net::LogLevel, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };

    auto shared_loop = std::make_shared<Loop>(); // the stdin reader may outlive main's scope
    Loop& loop = *shared_loop;
    SocketIoClient client([shared_loop](std::function<void()> fn) { shared_loop->Post(std::move(fn)); },
                          options.settings);
    client.OnAny([](const SocketIoEvent& e) { PrintLine(Json{{"event", e.name}, {"args", e.args}}); });

    bool closing = false;
    auto close_and_quit = [&] {
        if (closing)
            return;
        closing = true;
        const bool was_connected = !client.SessionId().empty();
        client.Close();
        if (!was_connected) {
            loop.Quit();
            return;
        }
        // Wait for the final "disconnect" to be printed, then go.
        client.On("disconnect", [&loop](const SocketIoEvent&) { loop.Quit(); });
    };

    int next_ack = 1;
    auto handle_line = [&](std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return;
        if (line == "Close") {
            close_and_quit();
            return;
        }
        const bool with_ack = line.front() == '?';
        if (with_ack)
            line.erase(0, 1);
        const auto space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
        Json payload = Json::object();
        if (text.find_first_not_of(" \t") != std::string::npos) {
            payload = Json::parse(text, nullptr, false);
            if (payload.is_discarded()) {
                std::fprintf(stderr, "vexo-sio: not JSON, nothing sent: %s\n", text.c_str());
                return;
            }
        }
        if (name.empty()) {
            std::fprintf(stderr, "vexo-sio: no event name\n");
            return;
        }
        if (!with_ack) {
            (void)client.Emit(name, std::move(payload));
            return;
        }
        const int n = next_ack++;
        (void)client.Emit(name, std::move(payload), [n](const Json& args) {
            PrintLine(Json{{"ack", n}, {"args", args}});
        });
    };

    // Lines typed before the first connection wait for it, so a script piped in is not lost;
    // after that an emit made while disconnected is dropped, as the client does.
    bool first_connect_seen = false;
    std::deque<std::string> early_lines;
    bool early_end = false;
    client.On("connect", [&](const SocketIoEvent&) {
        if (first_connect_seen)
            return;
        first_connect_seen = true;
        while (!early_lines.empty() && !closing) {
            handle_line(std::move(early_lines.front()));
            early_lines.pop_front();
        }
        if (early_end)
            close_and_quit();
    });
    auto take_line = [&](std::string line) {
        if (first_connect_seen || line == "Close")
            handle_line(std::move(line));
        else
            early_lines.push_back(std::move(line));
    };
    auto take_end = [&] {
        if (first_connect_seen || early_lines.empty()) {
            close_and_quit();
            return;
        }
        // Input ended before the first connection: give it a while, then give up.
        early_end = true;
        std::thread([shared_loop, &close_and_quit] {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            shared_loop->Post([&close_and_quit] { close_and_quit(); });
        }).detach();
    };

    // Its closures only run inside loop.Run(), while everything they refer to is alive.
    std::thread reader([shared_loop, &take_line, &take_end] {
        std::string line;
        while (std::getline(std::cin, line))
            shared_loop->Post([&take_line, line] { take_line(line); });
        shared_loop->Post([&take_end] { take_end(); });
    });
    reader.detach(); // it may sit in a read of stdin; the process ends without waiting for it

    client.Connect(options.url);
    loop.Run();
    return 0;
}
