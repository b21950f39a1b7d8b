// The socket.io client against the real socket.io 4 server (devserver/testpeer/peer.js):
// handshake, acks, pushes, heartbeat, drops and reconnection, malformed input, TLS.
#include "net/SocketIoClient.h"
#include "support/ChildProcess.h"
#include "support/LivePeer.h"
#include "support/MainQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <thread>

namespace vexo::net {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::MainQueue;
using testing::TestPeer;

// Fast settings: the peer pings every 300 ms and waits 1.5 s; reconnection starts after 50 ms.
SocketIoSettings FastSettings() {
    SocketIoSettings s;
    s.reconnect_first_delay = 50ms;
    // With waits capped at 200 ms, the 500 to 800 ms that the not-retried tests keep watching has
    // room for more than one further attempt, so an unwanted retry would show up there.
    s.reconnect_max_delay = 200ms;
    s.randomisation = 0.2;
    s.connect_timeout = 3000ms;
    return s;
}

// MakeClient's catch-all handler fills m_events, and the tests drain m_main through WaitFor until
// an event has come often enough. Handlers run from that queue on the test's own thread, so
// nothing is delivered between two drains. m_events is not emptied during a test, so counts are
// totals: the first reconnection is "connect" number 2.
class SocketIoLive : public testing::LivePeerTest {
protected:
    // A client that records every event it gets, in order.
    std::unique_ptr<SocketIoClient> MakeClient(SocketIoSettings settings = FastSettings()) {
        // This replaces a log callback the caller may have put into the settings. It takes the
        // lock because lines can be written outside the queue, while the test thread is searching
        // them.
        settings.log = [this](LogLevel, const std::string& line) {
            std::lock_guard lock(m_log_mutex);
            m_log.push_back(line);
        };
        // The client's callbacks point back into this fixture. The tests keep the client in a
        // local variable, so it is gone before m_main and the vectors below are destroyed.
        auto client = std::make_unique<SocketIoClient>(m_main.AsPost(), std::move(settings));
        // Registered before the caller can call Connect, so the very first event is recorded too.
        client->OnAny([this](const SocketIoEvent& e) { m_events.push_back(e); });
        return client;
    }

    int Count(const std::string& name) const {
        return static_cast<int>(std::count_if(m_events.begin(), m_events.end(),
                                              [&](const SocketIoEvent& e) { return e.name == name; }));
    }

    // Returns at once when the count was already reached earlier in the test. A wait for something
    // new therefore has to ask for a higher count than has been seen so far.
    bool WaitFor(const std::string& name, int count = 1, std::chrono::milliseconds limit = 30000ms) {
        return m_main.RunUntil([&] { return Count(name) >= count; }, limit);
    }

    // The pointer leads into m_events, and the next recorded event may reallocate that vector. Use
    // the result, or copy from it, before the queue is drained again.
    const SocketIoEvent* Last(const std::string& name) const {
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
            if (it->name == name)
                return &*it;
        }
        return nullptr;
    }

    bool LogContains(const std::string& part) {
        std::lock_guard lock(m_log_mutex);
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    // Emits and waits for the ack; returns its arguments (null when none came).
    Json EmitAndWait(SocketIoClient& client, const std::string& name, Json payload) {
        Json answer;
        bool got = false;
        // EXPECT rather than ASSERT, because GoogleTest's fatal checks need a function returning
        // void. After a failure the helper carries on and returns the null it started with.
        EXPECT_EQ(client.Emit(name, std::move(payload),
                              [&](const Json& args) {
                                  answer = args;
                                  got = true;
                              }),
                  EmitResult::Sent);
        EXPECT_TRUE(m_main.RunUntil([&] { return got; })) << "no ack for " << name;
        return answer;
    }

    MainQueue m_main;
    // Without a lock, since it is written by handlers run from m_main and read by the test between
    // drains.
    std::vector<SocketIoEvent> m_events;
    std::mutex m_log_mutex;
    std::vector<std::string> m_log;
};

TEST_F(SocketIoLive, ConnectRaisesConnectWithTheSessionId) {
    auto client = MakeClient();
    EXPECT_EQ(client->SessionId(), "");
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // Taken as a copy, because the RunFor below may add events and move the one Last points to.
    const auto sid = Last("connect")->Payload().get<std::string>();
    EXPECT_FALSE(sid.empty());
    EXPECT_EQ(client->SessionId(), sid);
    EXPECT_TRUE(client->IsAlive());
    EXPECT_EQ(client->State(), ConnectionState::Connected);
    // The heartbeat keeps the connection over several ping intervals.
    m_main.RunFor(1200ms);
    // 1200 ms spans about four pings at 300 ms each. The unchanged session id below also rules out
    // a drop followed by a quick reconnection.
    EXPECT_EQ(Count("disconnect"), 0);
    EXPECT_EQ(client->SessionId(), sid);
}

TEST_F(SocketIoLive, AcksCarryTheServerAnswerToTheirOwnHandler) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));

    // The text mixes characters of two, three and four bytes in UTF-8, and false and null are
    // values that a careless emptiness check would lose on the way.
    const Json payload = {{"text", "h\u00e9llo \u0928\u092e\u0938\u094d\u0924\u0947 \U0001F3B2"},
                          {"flag", false},
                          {"nothing", nullptr},
                          {"n", 7}};
    const Json answer = EmitAndWait(*client, "echo", payload);
    // An ack hands over its arguments as an array, so one echoed value arrives as [payload].
    // FirstArgument unwraps it and gives null for an empty array instead of failing.
    EXPECT_EQ(answer, Json::array({payload}));
    EXPECT_EQ(FirstArgument(answer), payload);
    EXPECT_TRUE(FirstArgument(Json::array()).is_null());

    // Many acks in flight at once each reach the handler of their own emit.
    std::vector<int> answers(20, -1);
    // The queue is not drained inside this loop, so no handler runs before the RunUntil below and
    // all twenty are waiting together. Each captures its own i by value and writes just that slot.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(
            client->Emit("echo", Json{{"i", i}},
                         [&answers, i](const Json& args) { answers[i] = args.at(0).at("i").get<int>(); }),
            EmitResult::Sent);
    }
    // -1 marks a slot without an answer and cannot be confused with a real one, as the echoed
    // numbers run from 0 to 19.
    ASSERT_TRUE(m_main.RunUntil([&] { return std::count(answers.begin(), answers.end(), -1) == 0; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(answers[i], i);
}

TEST_F(SocketIoLive, ServerPushesArriveInOrder) {
    auto client = MakeClient();
    std::vector<int> seen;
    client->On("tick", [&](const SocketIoEvent& e) { seen.push_back(e.Payload().at("n").get<int>()); });
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // Each emit asks the peer to send back one "tick" whose single argument is {"n": i}. The order
    // of seen thus checks both directions: the emits must leave in order and the pushes must come
    // back in order, 0 to 49.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(client->Emit("push", Json{{"event", "tick"}, {"args", Json::array({Json{{"n", i}}})}}),
                  EmitResult::Sent);
    ASSERT_TRUE(m_main.RunUntil([&] { return seen.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
}

// A long burst is read in gathered batches when pacing is on; nothing may be lost or reordered,
// and the ordinary exchange afterwards is unaffected.
TEST_F(SocketIoLive, ABurstArrivesWholeAndInOrderWithAndWithoutReadPauses) {
    for (const auto pause : {0us, 200us}) {
        SCOPED_TRACE("read pause " + std::to_string(pause.count()) + " us");
        auto settings = FastSettings();
        settings.read_pause = pause;
        std::vector<int> seen; // outlives the client that fills it
        auto client = MakeClient(settings);
        client->On("tick", [&](const SocketIoEvent& e) { seen.push_back(e.Payload().at("n").get<int>()); });
        client->Connect(m_peer.WsUrl());
        // Waits for the state instead of the "connect" event: m_events still holds the one from
        // the first pass, so in the second pass WaitFor("connect") would return before this client
        // had connected.
        ASSERT_TRUE(m_main.RunUntil([&] { return client->State() == ConnectionState::Connected; }));
        constexpr int kBurst = 5000;
        // The ack states how many ticks the peer pushed, not how many were delivered here, so
        // those are counted separately below.
        EXPECT_EQ(
            EmitAndWait(*client, "push", Json{{"event", "tick"}, {"count", kBurst}, {"numbered", true}}),
            Json::parse(R"([{"pushed":5000}])"));
        // With >= a surplus tick still ends the wait, and the exact size check after it then
        // reports the surplus as a failure rather than a time-out.
        ASSERT_TRUE(m_main.RunUntil([&] { return seen.size() >= kBurst; }));
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBurst));
        for (int i = 0; i < kBurst; ++i)
            ASSERT_EQ(seen[i], i) << "at " << i;
        EXPECT_EQ(EmitAndWait(*client, "echo", "after"), Json::array({"after"}));
    }
}

TEST_F(SocketIoLive, AnAckAskedByTheServerDoesNotDisturbTheEvent) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // "ask" makes the peer send "asked" as an event that wants an ack, so its packet carries an
    // ack id next to the arguments.
    ASSERT_EQ(client->Emit("ask", Json::object()), EmitResult::Sent);
    ASSERT_TRUE(WaitFor("asked"));
    // The whole argument list is compared, so an ack id that slipped in among the arguments would
    // fail here.
    EXPECT_EQ(Last("asked")->args, Json::parse(R"([{"status":1}])"));
    EXPECT_EQ(EmitAndWait(*client, "echo", "next"), Json::array({"next"}));
}

TEST_F(SocketIoLive, ARefusedConnectionReportsTheServersErrorAndIsNotRetried) {
    auto settings = FastSettings();
    // The peer turns the connection down because of this value and returns it as data.reason in
    // the error, which shows that auth reached the server.
    settings.auth = Json{{"refuse", "banned"}};
    auto client = MakeClient(settings);
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect_error"));
    EXPECT_EQ(Last("connect_error")->Payload(),
              Json::parse(R"({"message":"refused","data":{"reason":"banned"}})"));
    // Retries would start after about 50 ms and wait about 200 ms at most, so a client that
    // wrongly went on would raise a second connect_error within this time.
    m_main.RunFor(500ms);
    EXPECT_EQ(Count("connect_error"), 1);
    EXPECT_EQ(Count("connect"), 0);
    // "disconnect" belongs to a connection that had raised "connect" before; a refused one ends
    // with connect_error alone.
    EXPECT_EQ(Count("disconnect"), 0);
    EXPECT_EQ(client->State(), ConnectionState::Idle);
}

TEST_F(SocketIoLive, OursAndTheOfficialClientSeeEachOthersEventsInOneRoom) {
    ChildProcess js(testing::NodeExecutable(), {"testpeer/jsclient.js", m_peer.HttpUrl(), "room7"},
                    testing::DevserverDir());
    // Blocks until the other client is in the room. Without this the "room_say" below could be
    // sent while nobody was there to hear it.
    ASSERT_EQ(js.ReadLine(), "JOINED");

    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    const Json joined = EmitAndWait(*client, "join_room", Json{{"room", "room7"}});
    EXPECT_EQ(joined.at(0).at("status"), 1);

    ASSERT_EQ(client->Emit("room_say", Json{{"room", "room7"}, {"text", "hello"}}), EmitResult::Sent);
    // This wait does not drain m_main; whatever reaches our client meanwhile stays queued until
    // the WaitFor below. The result is empty at end of output or time-out, hence the check before
    // it is dereferenced.
    const auto line = js.ReadLine();
    ASSERT_TRUE(line);
    const Json got = Json::parse(*line);
    EXPECT_EQ(got.at("args").at(0).at("text"), "hello");
    // The peer names the sender by its session id, so this also shows that the id our client
    // reports is the one the server knows it by.
    EXPECT_EQ(got.at("args").at(0).at("from"), client->SessionId());

    // The way back: the official client answers into the room and our client receives it as an
    // ordinary event.
    ASSERT_TRUE(WaitFor("room_said"));
    EXPECT_EQ(Last("room_said")->Payload().at("text"), "js got hello");
}

TEST_F(SocketIoLive, ServerClosingTheTransportIsFollowedByAReconnection) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // Copied now, since SessionId gives a different value once the client has reconnected.
    const auto first_sid = client->SessionId();

    ASSERT_EQ(client->Emit("drop", Json::object()), EmitResult::Sent);
    ASSERT_TRUE(WaitFor("disconnect"));
    EXPECT_EQ(Last("disconnect")->Payload(), "transport close");
    // The first "connect" is still recorded, so the reconnection is number 2; a count of 1 would
    // be met immediately.
    ASSERT_TRUE(WaitFor("connect", 2));
    EXPECT_NE(client->SessionId(), first_sid);
    EXPECT_FALSE(client->SessionId().empty());
    // The new connection works.
    EXPECT_EQ(EmitAndWait(*client, "echo", "again"), Json::array({"again"}));
}

TEST_F(SocketIoLive, ServerSideDisconnectIsNotRetried) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    ASSERT_EQ(client->Emit("kick", Json::object()), EmitResult::Sent);
    ASSERT_TRUE(WaitFor("disconnect"));
    // The reason decides what follows: after "transport close" the client reconnects, while a
    // disconnect ordered by the server leaves it Idle with an empty session id.
    EXPECT_EQ(Last("disconnect")->Payload(), "io server disconnect");
    // Four times the longest reconnection delay of 200 ms, so an attempt made against the rule
    // would have raised a second "connect" by now.
    m_main.RunFor(800ms);
    EXPECT_EQ(Count("connect"), 1);
    EXPECT_EQ(client->State(), ConnectionState::Idle);
    EXPECT_EQ(client->SessionId(), "");
}

TEST_F(SocketIoLive, ReconnectsAfterTheServerProcessIsKilledAndRestarted) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // The client keeps trying the address it was given, so the new peer has to listen on this same
    // port and not on a freshly picked one.
    const int port = m_peer.port;

    m_peer.process.Kill();
    ASSERT_TRUE(WaitFor("disconnect"));
    // While nothing listens, attempts fail and say so.
    ASSERT_TRUE(WaitFor("connect_error", 2));
    // The result tells the caller at once that nothing was sent. The handler fails the test if it
    // ever runs, also later, after the new connection is up.
    EXPECT_EQ(client->Emit("echo", "lost", [](const Json&) { ADD_FAILURE() << "ack of a dropped emit"; }),
              EmitResult::Dropped);

    std::optional<TestPeer> restarted;
    // A start on the old port can fail at first, so it is tried up to 20 times with 100 ms between
    // tries, which is about 2 s of pauses in all.
    for (int i = 0; i < 20 && !restarted; ++i) {
        restarted = TestPeer::Start(port);
        if (!restarted)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(restarted) << "the peer did not come back on port " << port;
    // The fixture takes over the new process, so it outlives this local variable and m_peer
    // describes the running server again.
    m_peer = std::move(*restarted);
    ASSERT_TRUE(WaitFor("connect", 2));
    EXPECT_EQ(EmitAndWait(*client, "echo", 5), Json::array({5}));
    m_main.RunFor(200ms); // the dropped emit never reaches the new connection
}

TEST_F(SocketIoLive, AServerThatGoesSilentIsNoticedByThePingDeadline) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // Waiting for the ack makes sure that the peer has received the request before the clock below
    // starts.
    EmitAndWait(*client, "freeze", Json{{"ms", 5000}});
    // The expected wait is at most about 300 + 1500 = 1800 ms. The 4800 ms limit leaves plenty of
    // slack and still lies below the 5000 ms freeze, so it tells the client's own deadline from a
    // close by the waking server.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor("disconnect", 1, 30000ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Last("disconnect")->Payload(), "ping timeout");
    // Ping interval 300 ms + time-out 1.5 s after the last ping: noticed while the server is
    // still frozen (5 s), not when its closing the connection on waking would tell.
    EXPECT_LT(waited, 4800ms);
    // Once the server wakes, the client is back.
    ASSERT_TRUE(WaitFor("connect", 2, 30000ms));
}

TEST_F(SocketIoLive, MalformedFramesAreDroppedAndTheConnectionGoesOn) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    const auto sid = client->SessionId();
    // The peer sends these strings as they are. The leading 4 marks an engine message and the next
    // digit the socket.io packet type, so "42" opens an event, "43" an ack and "45" a binary
    // event.
    const Json frames = Json::array({
        "9nonsense",                                       // no such engine packet
        "",                                                // empty frame
        "48[\"x\"]",                                       // no such socket.io packet
        "42[\"broken\", {",                                // bad JSON
        "42{\"not\":\"an array\"}",                        // event without a name
        "42[]",                                            // empty event
        "42[17]",                                          // name not a string
        "42/admin,[\"other\"]",                            // wrong namespace
        "43[\"ack without id\"]",                          // ack without an id
        "4399[\"unknown ack\"]",                           // ack nobody waits for
        "451-[\"bin\",{\"_placeholder\":true,\"num\":0}]", // binary event
        "42[\"deep\"," + std::string(5000, '[') + "]",     // nesting beyond the limit
        "42[\"after\",\"fine\"]",
    });
    EmitAndWait(*client, "raw", Json{{"frames", frames}});
    // The well-formed last frame is the marker: frames arrive in order, so once "after" is here
    // the client has gone past all the malformed ones and the counts below are final.
    ASSERT_TRUE(WaitFor("after"));
    EXPECT_EQ(Last("after")->Payload(), "fine");
    // These are the frames that carry a readable event name. The others have none to count and are
    // covered by the checks that the connection and its id are unchanged.
    for (const char* name : {"broken", "other", "bin", "deep"})
        EXPECT_EQ(Count(name), 0) << name;
    EXPECT_EQ(Count("disconnect"), 0);
    EXPECT_EQ(client->SessionId(), sid);
    EXPECT_TRUE(LogContains("namespace /admin"));
    EXPECT_EQ(EmitAndWait(*client, "echo", "still here"), Json::array({"still here"}));
}

TEST_F(SocketIoLive, AMessageOverTheSizeLimitIsDroppedWithoutLosingStep) {
    auto settings = FastSettings();
    // The limit applies to what the client receives: of the two answers requested below, 200000
    // bytes is over 4096 and 100 bytes is well under it.
    settings.max_frame_bytes = 4096;
    auto client = MakeClient(settings);
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    ASSERT_EQ(client->Emit("big", Json{{"bytes", 200000}}), EmitResult::Sent);
    // Sent straight after the large request, so its answer follows the oversized one on the same
    // connection. It can be read only if the client has skipped the large message to its exact
    // end.
    ASSERT_EQ(client->Emit("big", Json{{"bytes", 100}}), EmitResult::Sent);
    ASSERT_TRUE(WaitFor("big"));
    EXPECT_EQ(Count("big"), 1);
    // The size shows which of the two got through.
    EXPECT_EQ(Last("big")->Payload().get<std::string>().size(), 100u);
    EXPECT_EQ(Count("disconnect"), 0);
    EXPECT_TRUE(LogContains("over 4096 bytes"));
}

TEST_F(SocketIoLive, EmitsWhileDisconnectedAreDroppedAndNeverSentLater) {
    auto client = MakeClient();
    bool acked = false;
    // If this emit were kept and sent after connecting, the peer would push an event named "late",
    // which the count at the end would reveal.
    EXPECT_EQ(client->Emit("push", Json{{"event", "late"}}, [&](const Json&) { acked = true; }),
              EmitResult::Dropped);
    // The line can be checked without waiting, as it is written before Emit returns.
    EXPECT_TRUE(LogContains("emit \"push\" dropped"));
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    EmitAndWait(*client, "echo", 1); // anything sent before this answer would have arrived first
    m_main.RunFor(200ms);
    EXPECT_EQ(Count("late"), 0);
    EXPECT_FALSE(acked);
}

TEST_F(SocketIoLive, AcksOfADroppedConnectionNeverFireOnTheNextOne) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // "drop" is never acked: its ack (id 0 of the first connection) stays open when it drops.
    bool stale_fired = false;
    ASSERT_EQ(client->Emit("drop", Json::object(), [&](const Json&) { stale_fired = true; }),
              EmitResult::Sent);
    ASSERT_TRUE(WaitFor("connect", 2));
    // The new connection numbers its acks from 0 again; the answer is for the new handler only.
    EXPECT_EQ(EmitAndWait(*client, "echo", "fresh"), Json::array({"fresh"}));
    // Draining for a little longer gives a wrongly kept handler the chance to run before the flag
    // is checked.
    m_main.RunFor(100ms);
    EXPECT_FALSE(stale_fired);
}

TEST_F(SocketIoLive, CloseStopsForGood) {
    auto client = MakeClient();
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    client->Close();
    // The event for our own Close comes through the queue like the others, so it is seen only
    // after draining.
    ASSERT_TRUE(WaitFor("disconnect"));
    EXPECT_EQ(Last("disconnect")->Payload(), "io client disconnect");
    // Three times the longest reconnection delay, enough for a forbidden attempt to show up as a
    // second "connect".
    m_main.RunFor(600ms);
    EXPECT_EQ(Count("connect"), 1);
    // Closed is the state after our own Close; a refusal or a disconnect by the server ends in
    // Idle instead.
    EXPECT_EQ(client->State(), ConnectionState::Closed);
    EXPECT_EQ(client->Emit("echo", 1), EmitResult::Dropped);
    // Connect starts over after a close.
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect", 2));
}

TEST_F(SocketIoLive, UnreachableServerRaisesConnectErrorAndKeepsTrying) {
    auto client = MakeClient();
    client->Connect("ws://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/socket.io/");
    // Three errors prove that the client goes on after a failed attempt, as each attempt reports
    // its own failure.
    ASSERT_TRUE(WaitFor("connect_error", 3));
    EXPECT_TRUE(Last("connect_error")->Payload().contains("message"));
    EXPECT_EQ(Count("connect"), 0);
    EXPECT_EQ(Count("disconnect"), 0);
    client->Close();
    // An attempt under way when Close was called may still have an error in the queue. It is
    // drained first, so that the count taken next is a fair baseline.
    m_main.RunFor(100ms);
    const int errors = Count("connect_error");
    m_main.RunFor(500ms);
    EXPECT_EQ(Count("connect_error"), errors) << "attempts went on after Close";
}

TEST_F(SocketIoLive, AHandlerRemovedWhileItsEventsAreQueuedIsNotCalled) {
    auto client = MakeClient();
    int ticks = 0;
    int removals_seen = 0;
    const auto tick = client->On("tick", [&](const SocketIoEvent&) { ++ticks; });
    SocketIoClient::HandlerId self_removing = 0;
    // The handler captures the id by reference because On returns it only after the lambda exists.
    // It is set in time, since handlers do not run before the queue is drained.
    self_removing = client->On("once", [&](const SocketIoEvent&) {
        ++removals_seen;
        client->Off(self_removing);
    });
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    // Three events are pushed for a handler that removes itself on the first, so the other two
    // must find it gone. Removing a handler from inside its own call has to work for this.
    EmitAndWait(*client, "push", Json{{"event", "once"}, {"count", 3}});
    EXPECT_EQ(removals_seen, 1);

    // Let the ticks queue up without draining, then remove the handler.
    ASSERT_EQ(client->Emit("push", Json{{"event", "tick"}, {"count", 5}}), EmitResult::Sent);
    const auto until = std::chrono::steady_clock::now() + 2s;
    // Polls Pending instead of using RunUntil, which would deliver the ticks. The queue is filled
    // from another thread during the sleeps, and the 2 s deadline keeps a missing tick from
    // hanging the test.
    while (m_main.Pending() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // The ticks are already queued at this point, so the count of 0 below holds only if handlers
    // are looked up at delivery and not when the event is queued.
    client->Off(tick);
    m_main.RunFor(100ms);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(Count("tick"), 5); // the catch-all still saw them
}

TEST_F(SocketIoLive, ClientDestroyedWithEventsQueuedDeliversNothing) {
    auto client = MakeClient();
    int ticks = 0;
    client->On("tick", [&](const SocketIoEvent&) { ++ticks; });
    client->Connect(m_peer.WsUrl());
    ASSERT_TRUE(WaitFor("connect"));
    ASSERT_EQ(client->Emit("push", Json{{"event", "tick"}, {"count", 5}}), EmitResult::Sent);
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (m_main.Pending() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // The queued deliveries stay in m_main after the client is gone. Running them next must do
    // nothing, neither call the handler nor touch the destroyed client.
    client.reset();
    m_main.RunFor(100ms);
    EXPECT_EQ(ticks, 0);
}

// The peer here serves TLS with a certificate made for each test in a folder of its own, so SetUp
// has to create the files before it starts the peer with their paths.
class SocketIoTls : public testing::LivePeerTest {
protected:
    void SetUp() override {
        m_dir = testing::MakeTempDir("sio-tls");
        if (!testing::MakeSelfSignedCertificate(m_dir, m_cert, m_key))
            VEXO_NEED_LIVE_PART("openssl is missing");
        StartPeer({"--cert", m_cert, "--key", m_key});
    }
    // GoogleTest calls this even when SetUp ended early with a failure or a skip, so the folder
    // does not stay behind.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Url() const { return "wss://127.0.0.1:" + std::to_string(m_peer.port) + "/socket.io/"; }

    std::string m_dir, m_cert, m_key;
    MainQueue m_main;
};

TEST_F(SocketIoTls, ASelfSignedCertificateIsRefusedUnlessTrusted) {
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        auto settings = FastSettings();
        // A self-signed certificate is its own issuer, so giving the same file as the CA is enough
        // for the check to succeed. The other pass leaves ca_file as it is by default.
        if (trusted)
            settings.ca_file = m_cert;
        SocketIoClient client(m_main.AsPost(), settings);
        int connects = 0;
        int errors = 0;
        client.On("connect", [&](const SocketIoEvent&) { ++connects; });
        client.On("connect_error", [&](const SocketIoEvent&) { ++errors; });
        client.Connect(Url());
        if (trusted) {
            ASSERT_TRUE(m_main.RunUntil([&] { return connects == 1; }));
            // Set only when the answer matches, so a wrong answer shows up as a time-out of the
            // wait below.
            bool acked = false;
            client.Emit("echo", "over tls",
                        [&](const Json& args) { acked = args == Json::array({"over tls"}); });
            EXPECT_TRUE(m_main.RunUntil([&] { return acked; }));
            // A burst over TLS is read in gathered batches too, whole and in order.
            std::vector<int> seen;
            client.On("tick",
                      [&](const SocketIoEvent& e) { seen.push_back(e.Payload().at("n").get<int>()); });
            client.Emit("push", Json{{"event", "tick"}, {"count", 2000}, {"numbered", true}});
            ASSERT_TRUE(m_main.RunUntil([&] { return seen.size() >= 2000; }));
            std::vector<int> expected(2000);
            // Builds 0 to 1999, so a single comparison finds lost, repeated and reordered ticks.
            std::iota(expected.begin(), expected.end(), 0);
            EXPECT_EQ(seen, expected);
        } else {
            // A second error shows that a failed certificate check is retried like other failed
            // attempts, unlike a refusal by the server, while "connect" is never raised.
            ASSERT_TRUE(m_main.RunUntil([&] { return errors >= 2; }));
            EXPECT_EQ(connects, 0);
        }
    }
}

} // namespace
} // namespace vexo::net
