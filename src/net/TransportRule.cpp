#include "net/TransportRule.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <string>

namespace vexo::net {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of `rest` (the URL after "scheme://"), IPv6 literals with their brackets; empty when
// there is none or when the authority carries user information.
std::string_view HostOf(std::string_view rest) {
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) {
        return {};
    }
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        return authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

} // namespace

bool IsLoopbackHost(std::string_view host) {
    const std::string lower = Lower(host);
    if (lower == "localhost") {
        return true;
    }
    if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']') {
        const std::string literal = lower.substr(1, lower.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    // inet_pton takes the dotted quad only ("127.1" and octal forms are refused).
    in_addr v4{};
    if (inet_pton(AF_INET, lower.c_str(), &v4) != 1) {
        return false;
    }
    return (ntohl(v4.s_addr) >> 24) == 127;
}

bool TransportAllowed(std::string_view url, Transport kind) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string scheme = Lower(url.substr(0, colon));
    const std::string_view host = HostOf(url.substr(colon + 3));
    if (host.empty()) {
        return false;
    }
    // A socket.io address may be given with the http schemes too.
    const bool web_socket = kind == Transport::WebSocket;
    if (scheme == "https" || (web_socket && scheme == "wss")) {
        return true;
    }
    return (scheme == "http" || (web_socket && scheme == "ws")) && IsLoopbackHost(host);
}

} // namespace vexo::net
