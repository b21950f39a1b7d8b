// Events a server sends before its answer to the namespace CONNECT, against a raw peer
// (devserver/testpeer/rawpeer.js) that orders its packets as the socket.io server never does.
#include "net/SocketIoClient.h"
#include "support/ChildProcess.h"
#include "support/LivePeer.h"
#include "support/MainQueue.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vexo::net {
namespace {

using namespace std::chrono_literals;
using testing::MainQueue;
using testing::TestPeer;

// The query string given to Connect picks the packet order that the raw peer plays. Each delivered
// event is reduced to a short string in m_seen, so a test can compare the complete sequence,
// including what must not be there, with one vector.
class SocketIoEarlyEvents : public ::testing::Test {
protected:
    void SetUp() override {
        auto peer = TestPeer::Start(0, {}, "testpeer/rawpeer.js");
        if (!peer) {
            VEXO_NEED_LIVE_PART("node or the devserver packages are missing");
        }
        m_peer = std::move(*peer);
    }

    std::unique_ptr<SocketIoClient> Connect(const std::string& query) {
        SocketIoSettings settings;
        // With reconnection off, a failed connection gives exactly one connect_error. Retries
        // would add more entries to m_seen and spoil the exact comparisons.
        settings.reconnect = false;
        settings.connect_timeout = 3000ms;
        settings.log = [this](LogLevel, const std::string& line) {
            std::lock_guard lock(m_log_mutex);
            m_log.push_back(line);
        };
        auto client = std::make_unique<SocketIoClient>(m_main.AsPost(), std::move(settings));
        // Registered before Connect, so the first event of the connection is not missed.
        client->OnAny([this](const SocketIoEvent& e) { m_seen.push_back(Describe(e)); });
        client->Connect(m_peer.WsUrl() + "?" + query);
        return client;
    }

    // "connect", or the event's name with its "n".
    static std::string Describe(const SocketIoEvent& e) {
        const Json& payload = e.Payload();
        // The payload of "connect" is the session id, a string, so the type is checked before
        // looking for "n". An event "early" with {"n": 0} becomes "early 0", and one without "n"
        // is just its name.
        if (payload.is_object() && payload.contains("n")) {
            return e.name + " " + payload["n"].dump();
        }
        return e.name;
    }

    bool LogContains(const std::string& part) {
        std::lock_guard lock(m_log_mutex);
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    bool Saw(const std::string& what) const {
        return std::find(m_seen.begin(), m_seen.end(), what) != m_seen.end();
    }

    TestPeer m_peer;
    MainQueue m_main;
    std::vector<std::string> m_seen;
    std::mutex m_log_mutex;
    std::vector<std::string> m_log;
};

TEST_F(SocketIoEarlyEvents, EventsBeforeTheConnectAnswerAreDeliveredRightAfterConnectInOrder) {
    // The order to expect puts "connect" first in each case, even where the peer sent events
    // before it: the client holds them back and hands them over afterwards in the order of
    // arrival.
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"each packet in a frame of its own", "case=early", {"connect", "early 0", "early 1", "late 2"}},
        {"all packets in one read", "case=together", {"connect", "early 0", "early 1", "late 2"}},
        {"an event in the same read as the open packet, before our CONNECT",
         "case=early&before_connect=1",
         {"connect", "first -1", "early 0", "early 1", "late 2"}},
        {"the connect answer and events in one read",
         "case=connect_then_event",
         {"connect", "late 0", "late 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // m_seen is shared by the cases. The previous client was destroyed at the end of its pass,
        // so nothing of it can be added after this.
        m_seen.clear();
        auto client = Connect(c.query);
        // Waits for at least the expected number; the comparison below then also catches extra
        // events.
        ASSERT_TRUE(m_main.RunUntil([&] { return m_seen.size() >= c.expected.size(); }, 30000ms));
        // Nothing else trails in.
        m_main.RunFor(100ms);
        EXPECT_EQ(m_seen, c.expected);
        EXPECT_EQ(client->SessionId(), "raw-socket-sid");
    }
}

TEST_F(SocketIoEarlyEvents, EventsOfAConnectionThatNeverJoinsAreDroppedWithALogLine) {
    struct Case {
        const char* name;
        const char* query;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"refused", "case=refused", "the server refused the connection"},
        {"closed before the answer", "case=close", "events received before the namespace was joined"},
        {"more than the buffer keeps", "case=overflow", "too many events before the namespace was joined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_seen.clear();
        auto client = Connect(c.query);
        // connect_error ends all three cases, whether the peer refused, closed early or sent more
        // than the client buffers.
        ASSERT_TRUE(m_main.RunUntil([&] { return Saw("connect_error"); }, 30000ms));
        m_main.RunFor(100ms);
        // The complete list is compared, so neither "connect" nor one of the held-back events may
        // have been delivered.
        EXPECT_EQ(m_seen, std::vector<std::string>{"connect_error"});
        EXPECT_TRUE(LogContains(c.log));
        EXPECT_EQ(client->SessionId(), "");
    }
}

} // namespace
} // namespace vexo::net
