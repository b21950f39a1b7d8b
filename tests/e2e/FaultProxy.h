// The fault proxy (devserver/tools/fault-proxy.js) as a child process of a test: a loopback TCP
// proxy in front of the server's port that cuts, stalls, delays or mutes the heartbeat of the
// connections through it when told, on its standard input.
#pragma once

#include "net/Payload.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vexo::testing {

class FaultProxy {
public:
    // Starts the proxy in front of `upstream_port` and waits until it listens; Port() is 0 when
    // it did not.
    explicit FaultProxy(int upstream_port);
    ~FaultProxy(); // closes its input, which ends it

    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int Port() const { return m_port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Sends one command ("cut 5000", "delay 0", "upstream 4242", ...) and waits for its answer:
    // {"command","ok":true,...,"ms"} once the fault ended or took effect, {"error"} on a bad
    // command, null when none came within `wait` (real time, beyond the fault's own length).
    net::Json Command(const std::string& line, std::chrono::milliseconds wait = std::chrono::seconds(30));

private:
    void Reader(int fd);

    int m_pid = -1;
    int m_input = -1;
    int m_port = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::size_t m_taken = 0; // bytes of m_output already handed out as answers
    bool m_closed = false;
};

} // namespace vexo::testing
