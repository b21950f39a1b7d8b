// The fake socket client keeps the real client's rules, so tests written against it hold.
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

namespace vexo::net {
namespace {

TEST(FakeSocketIoClient, EmitsNeedADeliveredConnect) {
    FakeSocketIoClient fake;
    // Connect only stores the address and moves to Connecting; the session id stays empty, so the
    // emit that follows is dropped.
    fake.Connect("ws://game/socket.io/");
    EXPECT_EQ(fake.Url(), "ws://game/socket.io/");
    bool acked = false;
    EXPECT_EQ(fake.Emit("join", Json{{"token", "t"}}, [&](const Json&) { acked = true; }),
              EmitResult::Dropped);
    EXPECT_EQ(fake.Dropped(), std::vector<std::string>{"join"});
    EXPECT_TRUE(fake.Sent().empty());

    fake.SimulateConnect("s1");
    EXPECT_EQ(fake.SessionId(), "s1");
    EXPECT_EQ(fake.Emit("join", Json{{"token", "t"}}), EmitResult::Sent);
    ASSERT_EQ(fake.Sent().size(), 1u);
    EXPECT_EQ(fake.Sent()[0].payload, Json({{"token", "t"}}));
    // Connecting later neither sends the dropped emit nor calls its ack.
    EXPECT_FALSE(acked);
}

TEST(FakeSocketIoClient, AcksAreNumberedPerConnectionAndDieWithIt) {
    FakeSocketIoClient fake;
    std::vector<std::string> events;
    fake.OnAny([&](const SocketIoEvent& e) { events.push_back(e.name); });
    fake.SimulateConnect("s1");
    Json first_answer;
    int stale = 0;
    (void)fake.Emit("a", Json::object(), [&](const Json& args) { first_answer = args; });
    (void)fake.Emit("b", Json::object(), [&](const Json&) { ++stale; });
    // Numbering starts at 0, so the first two emits that ask for an ack get 0 and 1.
    EXPECT_EQ(fake.Sent()[0].ack_id, 0u);
    EXPECT_EQ(fake.Sent()[1].ack_id, 1u);
    EXPECT_TRUE(fake.AckLast("a", Json{{"status", 1}}));
    // A payload that is not an array is wrapped in one: {"status":1} arrives as [{"status":1}].
    EXPECT_EQ(first_answer, Json::array({{{"status", 1}}}));
    EXPECT_FALSE(fake.Ack(0)) << "an ack is answered once";

    fake.SimulateDisconnect();
    EXPECT_EQ(fake.SessionId(), "");
    fake.SimulateConnect("s2");
    int fresh = 0;
    (void)fake.Emit("c", Json::object(), [&](const Json&) { ++fresh; });
    EXPECT_EQ(fake.Sent().back().ack_id, 0u);
    // "b" was emitted on connection 1 and the current one is 2, so it is passed over.
    EXPECT_FALSE(fake.AckLast("b")) << "the ack of the old connection is gone";
    // Id 0 belonged to "a" before and now means "c"; only `fresh` may go up.
    EXPECT_TRUE(fake.Ack(0));
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect", "connect"}));
}

TEST(FakeSocketIoClient, PushesNeedAConnectionAndHandlersCanGoAnyTime) {
    FakeSocketIoClient fake;
    int calls = 0;
    EXPECT_FALSE(fake.Push("tick"));
    // Declared before the handler, which captures it by reference because its id is known only
    // once On has returned.
    FakeSocketIoClient::HandlerId self = 0;
    self = fake.On("tick", [&](const SocketIoEvent& e) {
        ++calls;
        EXPECT_EQ(e.Payload(), 5);
        fake.Off(self);
    });
    fake.On("tick", [&](const SocketIoEvent&) { ++calls; });
    fake.SimulateConnect();
    EXPECT_TRUE(fake.Push("tick", 5));
    EXPECT_TRUE(fake.Push("tick", 5));
    // The first push reaches both handlers and the first removes itself, making 2 calls; the
    // second push reaches the remaining one, making 3.
    EXPECT_EQ(calls, 3);
    fake.Off(std::string_view("tick"));
    // Push reports whether there is a connection, not whether anyone listened, so it is true with
    // no handlers left.
    EXPECT_TRUE(fake.Push("tick", 5));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(fake.HandlerCount(), 0u);
}

TEST(FakeSocketIoClient, CloseRaisesTheFinalDisconnect) {
    FakeSocketIoClient fake;
    std::string reason;
    fake.On("disconnect", [&](const SocketIoEvent& e) { reason = e.Payload().get<std::string>(); });
    fake.SimulateConnect();
    fake.Close();
    EXPECT_EQ(reason, "io client disconnect");
    // A lost connection would leave Waiting here; closing has to end in Closed.
    EXPECT_EQ(fake.State(), ConnectionState::Closed);
    EXPECT_EQ(fake.Emit("x", Json::object()), EmitResult::Dropped);
}

} // namespace
} // namespace vexo::net
