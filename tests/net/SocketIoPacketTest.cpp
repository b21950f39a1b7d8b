// Engine.IO and Socket.IO packet parsing and encoding.
#include "net/SocketIoPacket.h"

#include <gtest/gtest.h>

namespace vexo::net {
namespace {

// The parsers return a variant that holds either the packet or a PacketError, so bad input is an
// ordinary result and not an exception. An engine packet is one type digit followed by its data,
// and the data of a message is in turn a socket.io packet. The tests go through tables of frames
// for each layer, check the encoders against exact text, and finally send one event through both.
TEST(EnginePacket, TypeDigitAndData) {
    struct Case {
        const char* frame;
        std::optional<EngineType> type;
        const char* data;
    };
    // Only the first digit belongs to this layer: "42[\"x\"]" is a message whose data "2[\"x\"]"
    // still carries the socket.io type. An empty frame has no digit and is an error.
    const Case cases[] = {
        {"0{\"sid\":\"a\"}", EngineType::Open, "{\"sid\":\"a\"}"},
        {"1", EngineType::Close, ""},
        {"2", EngineType::Ping, ""},
        {"3probe", EngineType::Pong, "probe"},
        {"42[\"x\"]", EngineType::Message, "2[\"x\"]"},
        {"5", EngineType::Upgrade, ""},
        {"6", EngineType::Noop, ""},
        {"7", std::nullopt, ""},
        {"a2", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto parsed = ParseEnginePacket(c.frame);
        // A case without a type expects an error. It has to stop here, since std::get on the wrong
        // alternative throws.
        if (!c.type) {
            EXPECT_TRUE(std::holds_alternative<PacketError>(parsed));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<EnginePacket>(parsed));
        EXPECT_EQ(std::get<EnginePacket>(parsed).type, *c.type);
        EXPECT_EQ(std::get<EnginePacket>(parsed).data, c.data);
    }
}

TEST(EngineOpen, ReadsTheServersTimingsAndRefusesBadOnes) {
    // The upgrades field is not part of the result and must not upset the parser.
    const auto good = ParseEngineOpen(
        R"({"sid":"lv_VI97HAXpY6yYWAAAC","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    ASSERT_TRUE(std::holds_alternative<EngineOpen>(good));
    const auto& open = std::get<EngineOpen>(good);
    EXPECT_EQ(open.sid, "lv_VI97HAXpY6yYWAAAC");
    EXPECT_EQ(open.ping_interval_ms, 25000);
    EXPECT_EQ(open.ping_timeout_ms, 20000);
    EXPECT_EQ(open.max_payload, 1000000);

    // The two timings set the heartbeat deadline, so a missing, zero, negative or non-numeric
    // value is refused instead of being replaced by a guess.
    for (const char* bad : {
             "",
             "[]",
             R"({"pingInterval":1,"pingTimeout":1})",                 // no sid
             R"({"sid":"","pingInterval":1,"pingTimeout":1})",        // empty sid
             R"({"sid":"a","pingInterval":"25000","pingTimeout":1})", // text, not a number
             R"({"sid":"a","pingInterval":0,"pingTimeout":1})",       // zero would mean no heartbeat
             R"({"sid":"a","pingInterval":-5,"pingTimeout":1})",
             R"({"sid":"a","pingInterval":1})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(std::holds_alternative<PacketError>(ParseEngineOpen(bad)));
    }
}

TEST(SocketIoPacketParse, WellFormedPackets) {
    struct Case {
        const char* data;
        SocketIoType type;
        const char* nsp;
        // The id is optional because 0 is a real ack id: "30[]" is an ack for id 0 with no
        // arguments, which must differ from a packet without an id.
        std::optional<std::uint64_t> ack;
        Json json;
    };
    // After the type digit come an optional namespace ended by a comma, an optional ack id, and
    // the JSON. So "2/admin,7[\"x\"]" is an event in /admin with id 7, and "212[...]" is an event
    // with id 12 in the default namespace "/".
    const Case cases[] = {
        {"0{\"sid\":\"wZX3oN0bSVIhsaknAAAI\"}",
         SocketIoType::Connect,
         "/",
         {},
         {{"sid", "wZX3oN0bSVIhsaknAAAI"}}},
        {"1", SocketIoType::Disconnect, "/", {}, nullptr},
        {"2[\"make_move\",{\"room\":\"12\"}]",
         SocketIoType::Event,
         "/",
         {},
         Json::array({"make_move", {{"room", "12"}}})},
        {"212[\"hello\",\"world\"]", SocketIoType::Event, "/", 12, Json::array({"hello", "world"})},
        {"312[\"got it\"]", SocketIoType::Ack, "/", 12, Json::array({"got it"})},
        {"30[]", SocketIoType::Ack, "/", 0, Json::array()},
        {"4{\"message\":\"refused\"}", SocketIoType::ConnectError, "/", {}, {{"message", "refused"}}},
        {"2/admin,[\"x\"]", SocketIoType::Event, "/admin", {}, Json::array({"x"})},
        {"2/admin,7[\"x\"]", SocketIoType::Event, "/admin", 7, Json::array({"x"})},
        {"2[\"t\",\"\u00e9\u0928\",false,null]",
         SocketIoType::Event,
         "/",
         {},
         Json::array({"t", "\u00e9\u0928", false, nullptr})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const auto parsed = ParseSocketIoPacket(c.data);
        // The reason is read from the variant only when the assertion fails, which is when it
        // holds a PacketError.
        ASSERT_TRUE(std::holds_alternative<SocketIoPacket>(parsed)) << std::get<PacketError>(parsed).reason;
        const auto& p = std::get<SocketIoPacket>(parsed);
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.nsp, c.nsp);
        EXPECT_EQ(p.ack_id, c.ack);
        EXPECT_EQ(p.data, c.json);
    }
}

TEST(SocketIoPacketParse, MalformedPacketsAreRefused) {
    // The outer array counts as one level. With kMaxJsonDepth - 1 brackets inside it the nesting
    // is exactly at the limit and must pass; with kMaxJsonDepth + 1 it is two levels over. The
    // brackets are balanced in both, so depth is the only fault.
    const std::string deep =
        "2[\"x\"," + std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']') + "]";
    const std::string just_deep_enough =
        "2[\"x\"," + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') + "]";
    for (const std::string& bad : {
             std::string(""),
             std::string("9[\"x\"]"),
             std::string("x"),
             std::string("2"),          // event without data
             std::string("2[]"),        // no name
             std::string("2[5]"),       // name not a string
             std::string("2{\"a\":1}"), // not an array
             std::string("2[\"x\""),    // bad JSON
             std::string("2[\"x\"] trailing"),
             std::string("3[\"no id\"]"), // ack without id
             std::string("3"),            // ack without arguments
             std::string("312{\"a\":1}"), // ack arguments not a list
             std::string("0"),            // connect without sid
             std::string("0{\"sid\":5}"),
             std::string("4"),                                            // connect_error without message
             std::string("51-[\"x\",{\"_placeholder\":true,\"num\":0}]"), // binary: not supported
             std::string("61-[{\"_placeholder\":true,\"num\":0}]"),
             std::string("21234567890123456[\"x\"]"), // absurd ack id
             std::string("2[\"bad utf8 \xC3\x28\"]"),
             deep,
         }) {
        // The trace is cut to 60 characters so that the deeply nested case does not flood the
        // output.
        SCOPED_TRACE(bad.substr(0, 60));
        EXPECT_TRUE(std::holds_alternative<PacketError>(ParseSocketIoPacket(bad)));
    }
    EXPECT_TRUE(std::holds_alternative<SocketIoPacket>(ParseSocketIoPacket(just_deep_enough)));
}

// The encoders write both layers at once: in "40" the 4 is the engine message and the 0 the
// socket.io connect. A null auth value adds nothing after it.
TEST(SocketIoPacketEncode, FramesAsTheServerExpectsThem) {
    EXPECT_EQ(EncodePong(), "3");
    EXPECT_EQ(EncodeConnect(Json()), "40");
    EXPECT_EQ(EncodeConnect(Json{{"token", "t"}}), "40{\"token\":\"t\"}");
    EXPECT_EQ(EncodeDisconnect(), "41");
    EXPECT_EQ(EncodeEvent("join", Json::array({{{"token", "abc"}}}), std::nullopt),
              "42[\"join\",{\"token\":\"abc\"}]");
    // The name becomes the first element of the array, ahead of the arguments. In "4212" the
    // digits are message 4, event 2 and ack id 12.
    EXPECT_EQ(EncodeEvent("hello", Json::array({"world"}), 12), "4212[\"hello\",\"world\"]");
    // Id 0 has to be written out, giving "420"; leaving it out would turn the emit into one that
    // asks for no ack. Empty arguments leave the name alone in the array.
    EXPECT_EQ(EncodeEvent("ping", Json::array(), 0), "420[\"ping\"]");
    // Text that is not valid UTF-8 is replaced rather than thrown.
    EXPECT_NO_THROW(EncodeEvent("x", Json::array({std::string("\xff\xfe")}), std::nullopt));
}

TEST(SocketIoPacketEncode, WhatWeEncodeParsesBack) {
    // The strings "4021" and "2" look like numbers and must come back as strings, beside a real
    // number and non-ASCII text.
    const Json args = Json::array({{{"room", "4021"}, {"position", "2"}}, "\u0928\u092e", 3});
    const std::string frame = EncodeEvent("move_made", args, 41);
    const auto engine = ParseEnginePacket(frame);
    ASSERT_TRUE(std::holds_alternative<EnginePacket>(engine));
    // The two parsers are chained as for a received frame: the first removes the 4, and the second
    // reads "241[...]" as an event with id 41.
    const auto parsed = ParseSocketIoPacket(std::get<EnginePacket>(engine).data);
    ASSERT_TRUE(std::holds_alternative<SocketIoPacket>(parsed));
    const auto& p = std::get<SocketIoPacket>(parsed);
    EXPECT_EQ(p.ack_id, 41u);
    // The name takes index 0, so each argument is found one place later than in args.
    EXPECT_EQ(p.data.at(0), "move_made");
    EXPECT_EQ(p.data.at(1), args.at(0));
    EXPECT_EQ(p.data.at(2), args.at(1));
}

} // namespace
} // namespace vexo::net
