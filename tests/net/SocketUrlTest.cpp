// Socket URLs and the reconnection delay.
#include "net/detail/SocketUrl.h"

#include <gtest/gtest.h>

namespace vexo::net::detail {
namespace {

using namespace std::chrono_literals;

// Table-driven checks of how a socket address is parsed and how long the client waits before it
// reconnects. ParseSocketUrl returns an optional: a refused row needs only an empty one, while an
// accepted row goes on to compare the parts. ReconnectDelay takes its random sample as the last
// argument, so the expected waits are exact numbers and no clock or random source is involved.
TEST(SocketUrl, SchemesHostsPortsAndTheEngineQuery) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    };
    const Case cases[] = {
        {"wss://game.example.com/socket.io/?EIO=4&transport=websocket", true, true, "game.example.com", "443",
         "/socket.io/?EIO=4&transport=websocket"},
        {"ws://127.0.0.1:8080", true, false, "127.0.0.1", "8080", "/socket.io/?EIO=4&transport=websocket"},
        {"http://127.0.0.1:8080/", true, false, "127.0.0.1", "8080", "/socket.io/?EIO=4&transport=websocket"},
        {"https://h/socket.io/?token=x", true, true, "h", "443",
         "/socket.io/?token=x&EIO=4&transport=websocket"},
        {"ws://[::1]:9000/io/", true, false, "::1", "9000", "/io/?EIO=4&transport=websocket"},
        {"ws://h:80/socket.io/#frag", true, false, "h", "80", "/socket.io/?EIO=4&transport=websocket"},
        {"ftp://h/", false, false, "", "", ""},
        {"h:80", false, false, "", "", ""},
        {"ws://:80/", false, false, "", "", ""},
        {"ws://h:0/", false, false, "", "", ""},
        {"ws://h:70000/", false, false, "", "", ""},
        {"ws://h:8x/", false, false, "", "", ""},
        {"ws://user@h/", false, false, "", "", ""},
        {"ws://h/a b", false, false, "", "", ""},
        {"ws://h/a\r\nX: y", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = ParseSocketUrl(c.url);
        // Must stop the test on a mismatch, because the checks below dereference the optional.
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(parsed->tls, c.tls);
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->target, c.target);
    }
}

TEST(ReconnectDelay, DoublesFromTheFirstDelayUpToTheCap) {
    // Each failed attempt doubles the wait: attempt 2 gives 1000 * 4 = 4000 ms, attempt 3 would
    // give 8000 and is held at 5000.
    const std::pair<int, std::chrono::milliseconds> rows[] = {
        {0, 1000ms}, {1, 2000ms}, {2, 4000ms}, {3, 5000ms}, {10, 5000ms}};
    for (const auto& [attempt, expected] : rows) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(ReconnectDelay(attempt, 1000ms, 5000ms, 0.0, 0.3), expected);
    }
}

TEST(ReconnectDelay, ManyFailuresNeverWrapToAShortDelay) {
    // Doubling by shifting would overflow around 31, 32, 63 and 64. A negative attempt counts as
    // the first one.
    for (const int attempt : {31, 32, 63, 64, 1000, std::numeric_limits<int>::max(), -1}) {
        SCOPED_TRACE(attempt);
        const auto d = ReconnectDelay(attempt, 1000ms, 5000ms, 0.0, 0.5);
        EXPECT_EQ(d, attempt < 0 ? 1000ms : 5000ms);
    }
}

TEST(ReconnectDelay, JitterSpreadsWithinTheRandomisationAndNeverPassesTheCap) {
    EXPECT_EQ(ReconnectDelay(0, 1000ms, 5000ms, 0.5, 0.0), 500ms);
    EXPECT_EQ(ReconnectDelay(0, 1000ms, 5000ms, 0.5, 0.5), 1000ms);
    // The sample maps onto -1 to 1 around the delay: 1000 * (1 + 0.5 * (2 * 0.999 - 1)) = 1499.
    EXPECT_EQ(ReconnectDelay(0, 1000ms, 5000ms, 0.5, 0.999), 1499ms);
    EXPECT_EQ(ReconnectDelay(5, 1000ms, 5000ms, 0.5, 0.999), 5000ms);
    // The cap applies before the jitter too: 5000 * 0.5 = 2500, where an uncapped 32000 * 0.5
    // would end at 5000.
    EXPECT_EQ(ReconnectDelay(5, 1000ms, 5000ms, 0.5, 0.0), 2500ms);
    // Out-of-range settings are clamped rather than producing negative waits.
    EXPECT_EQ(ReconnectDelay(0, 1000ms, 5000ms, 7.0, 0.0), 0ms);
    EXPECT_EQ(ReconnectDelay(0, -5ms, 5000ms, 0.5, 0.5), 0ms);
}

} // namespace
} // namespace vexo::net::detail
