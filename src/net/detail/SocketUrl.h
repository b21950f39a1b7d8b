// Where a socket.io URL points: TLS or not, host, port and the Engine.IO request target.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vexo::net::detail {

struct SocketUrl {
    bool tls = false;
    std::string host;   // without brackets for IPv6 literals
    std::string port;   // decimal
    std::string target; // path and query, EIO=4 and transport=websocket included
};

// Accepts ws, wss, http and https URLs. The path defaults to "/socket.io/". Nullopt when the URL
// has another scheme, no host, a bad port or characters that do not belong in a request line.
std::optional<SocketUrl> ParseSocketUrl(const std::string& url);

// The wait before reconnection attempt `attempt` (0 for the first): first * 2^attempt capped at
// max, spread by +/- randomisation of itself using `unit` (0 <= unit < 1), never above max.
std::chrono::milliseconds ReconnectDelay(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds max, double randomisation, double unit);

} // namespace vexo::net::detail
