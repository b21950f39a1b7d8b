// The transport rule (TLS, or this machine only) for API, socket and download addresses, and the
// socket client refusing an address that breaks it.
#include "net/TransportRule.h"

#include "net/SocketIoClient.h"
#include "support/MainQueue.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vexo::net {
namespace {

using namespace std::chrono_literals;

TEST(TransportRule, TlsEverywhereOrInTheClearToThisMachineOnly) {
    // The two flags are the expected answers for the same address used as an HTTP and as a socket
    // address. They differ in the ws and wss rows, which pass for a socket but not for HTTP.
    struct Case {
        const char* url;
        bool http;
        bool socket;
    };
    const Case cases[] = {
        {"https://api.example/api/", true, true},
        {"HTTPS://API.EXAMPLE/", true, true},
        {"wss://game.example/socket.io/", false, true},
        {"http://api.example/api/", false, false},
        {"ws://game.example/", false, false},
        {"http://127.0.0.1:8080/api/", true, true},
        {"http://127.0.0.1/", true, true},
        {"http://127.255.3.4/", true, true},
        {"ws://127.0.0.1:8080/socket.io/", false, true},
        {"http://localhost:8080/", true, true},
        {"http://LocalHost/", true, true},
        {"http://[::1]:8080/", true, true},
        {"ws://[0:0:0:0:0:0:0:1]/", false, true},
        {"http://[::2]/", false, false},
        {"http://128.0.0.1/", false, false},
        {"http://10.0.0.1/", false, false},
        {"http://127.0.0.1.example/", false, false},
        {"http://localhost.example/", false, false},
        {"http://127.1/", false, false},
        {"http://0x7f.0.0.1/", false, false},
        {"http://127.0.0.1@api.example/", false, false},
        {"https://user@api.example/", false, false},
        {"http://api.example/?next=http://127.0.0.1/", false, false},
        {"http://api.example#127.0.0.1", false, false},
        {"https://", false, false},
        {"https:///path", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://127.0.0.1/", false, false},
        {"127.0.0.1:8080", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(TransportAllowed(c.url, Transport::Http), c.http);
        EXPECT_EQ(TransportAllowed(c.url, Transport::WebSocket), c.socket);
    }
}

TEST(TransportRule, TheSocketClientRefusesAnAddressThatBreaksItWithoutTryingAgain) {
    testing::MainQueue main;
    std::mutex mutex;
    std::vector<std::string> log;
    SocketIoSettings settings;
    // Short compared with the 100 ms run below, so a retry would bring a second event in time to
    // be counted.
    settings.reconnect_first_delay = 10ms;
    // The callback refers to mutex and log, which are declared before the client and so outlive
    // it.
    settings.log = [&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    };
    SocketIoClient client(main.AsPost(), std::move(settings));
    std::vector<SocketIoEvent> events;
    client.OnAny([&](const SocketIoEvent& e) { events.push_back(e); });
    // Plain ws to another host breaks the rule. The query is there for the last check, which looks
    // for its value in the log.
    client.Connect("ws://game.example/socket.io/?token=secret");
    ASSERT_TRUE(main.RunUntil([&] { return !events.empty(); }, 30000ms));
    main.RunFor(100ms);
    ASSERT_EQ(events.size(), 1u) << "refused once, not retried";
    EXPECT_EQ(events[0].name, "connect_error");
    EXPECT_EQ(events[0].Payload().at("message"), "insecure URL");
    EXPECT_EQ(client.State(), ConnectionState::Idle);
    std::lock_guard lock(mutex);
    // Fatal, because the lines below index log[0]; an exact count also means that no other line
    // could hold the query.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("must use wss"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("secret"), std::string::npos) << "the query stays out of the log";
}

} // namespace
} // namespace vexo::net
