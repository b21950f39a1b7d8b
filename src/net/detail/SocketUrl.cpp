/*
 * Splits a socket URL into host, port and Engine.IO target, and works out the wait before a
 * reconnection. ParseSocketUrl cuts off scheme, authority and tail in turn, gives up at the first
 * part it cannot accept, fills in defaults and checks the finished strings last. ReconnectDelay is
 * plain arithmetic on its arguments; the caller supplies the random number.
 */
#include "net/detail/SocketUrl.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vexo::net::detail {

namespace {

bool HasParameter(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        // The "=" is part of the comparison, so "EIO" matches "EIO=4" but neither "EIO2=4" nor
        // "XEIO=4". After a trailing '&' start equals the size, which compare still accepts.
        if (query.compare(start, name.size() + 1, name + "=") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool SafeForRequestLine(const std::string& text) {
    // A space or line break would end the request target early. Taking the bytes as unsigned keeps
    // those from 0x80 up from comparing as negative and being refused.
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

} // namespace

std::optional<SocketUrl> ParseSocketUrl(const std::string& url) {
    SocketUrl out;
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return std::nullopt;
    const std::string scheme = url.substr(0, scheme_end);
    if (scheme == "ws" || scheme == "http")
        out.tls = false;
    else if (scheme == "wss" || scheme == "https")
        out.tls = true;
    else
        return std::nullopt;

    const std::string rest = url.substr(scheme_end + 3);
    const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string authority = rest.substr(0, authority_end);
    std::string tail = rest.substr(authority_end);
    if (const auto hash = tail.find('#'); hash != std::string::npos)
        tail.erase(hash);
    if (authority.find('@') != std::string::npos)
        return std::nullopt;

    std::string port_text;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        out.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port_text = after.substr(1);
        }
    } else {
        // The first colon ends the host, so an IPv6 literal needs brackets: "fe80::1" gives the
        // port text ":1", which fails below.
        const auto colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port_text = authority.substr(colon + 1);
    }
    if (out.host.empty())
        return std::nullopt;
    if (port_text.empty()) {
        out.port = out.tls ? "443" : "80";
    } else {
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // The end check refuses "80x", which from_chars alone would read as 80. Rebuilding the
        // text from the number turns "0443" into "443".
        if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
            return std::nullopt;
        out.port = std::to_string(port);
    }

    std::string path = tail.substr(0, tail.find('?'));
    std::string query = tail.find('?') == std::string::npos ? "" : tail.substr(tail.find('?') + 1);
    if (path.empty() || path == "/")
        path = "/socket.io/";
    if (!HasParameter(query, "EIO"))
        query += (query.empty() ? "" : "&") + std::string("EIO=4");
    if (!HasParameter(query, "transport"))
        query += "&transport=websocket";
    out.target = path + "?" + query;
    if (!SafeForRequestLine(out.target) || !SafeForRequestLine(out.host))
        return std::nullopt;
    return out;
}

std::chrono::milliseconds ReconnectDelay(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds max, double randomisation, double unit) {
    // Doubles throughout: 2^attempt never overflows into a zero delay, however many attempts failed.
    const double first_ms = static_cast<double>(std::max<std::int64_t>(first.count(), 0));
    const double max_ms = static_cast<double>(std::max<std::int64_t>(max.count(), 0));
    const int exponent = std::clamp(attempt, 0, 62);
    const double base = std::min(first_ms * std::ldexp(1.0, exponent), max_ms);
    const double spread = std::clamp(randomisation, 0.0, 1.0);
    const double u = std::clamp(unit, 0.0, 1.0);
    // Example: first 1000, max 5000, randomisation 0.5 and attempt 2 give a base of 4000. A unit
    // of 0.25 scales it by 0.75 to 3000; a unit of 0.9 scales it by 1.4 to 5600, which is cut to
    // 5000.
    const double delay = std::clamp(base * (1.0 + spread * (2.0 * u - 1.0)), 0.0, max_ms);
    return std::chrono::milliseconds(static_cast<std::int64_t>(delay));
}

} // namespace vexo::net::detail
