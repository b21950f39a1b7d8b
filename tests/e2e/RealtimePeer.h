// A second player for the end-to-end suites, without the app: it signs in over the API (the back
// end runs with a fixed one-time password), then registers its session on the realtime server
// with the real socket client and records what the server pushes. Everything it receives is
// handled on the socket client's own thread; the accessors wait in real time.
#pragma once

#include "net/SocketIoClient.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexo::testing {

// Posts the form to `api_base + path` and returns the answer's JSON (null on no answer).
net::Json PostForm(const std::string& api_base, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& fields);

// Signs `mobile` in with the fixed `otp`; the session token, or empty when that failed.
std::string SignInOverApi(const std::string& api_base, const std::string& mobile, const std::string& otp);

class RealtimePeer {
public:
    // Connects to `socket_url` (ws://...) and waits for "connect".
    explicit RealtimePeer(const std::string& socket_url);
    ~RealtimePeer();

    bool Connected(std::chrono::milliseconds wait = std::chrono::seconds(30));
    // Emits `event` with `payload` and waits for the answer's first argument (null on time-out).
    net::Json Ask(const std::string& event, net::Json payload,
                  std::chrono::milliseconds wait = std::chrono::seconds(30));
    // Whether the latest "broadcast_count" pushed to this peer says `count`, within the wait.
    bool SawCount(long long count, std::chrono::milliseconds wait = std::chrono::seconds(30));
    void Close();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<net::SocketIoClient> m_client;
};

} // namespace vexo::testing
