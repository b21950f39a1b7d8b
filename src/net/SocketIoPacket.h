// Engine.IO 4 and Socket.IO 5 packets: parsing what the server sends and encoding what we send.
// Pure functions on text, so they can be tested and fuzzed without a connection.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vexo::net {

using Json = nlohmann::ordered_json;

enum class EngineType { Open, Close, Ping, Pong, Message, Upgrade, Noop };

// One Engine.IO packet of a websocket text frame; `data` points into the frame.
struct EnginePacket {
    EngineType type = EngineType::Noop;
    std::string_view data;
};

// What the server's open packet tells us (times in milliseconds, sizes in bytes).
struct EngineOpen {
    std::string sid;
    std::int64_t ping_interval_ms = 0;
    std::int64_t ping_timeout_ms = 0;
    std::int64_t max_payload = 0;
};

enum class SocketIoType { Connect, Disconnect, Event, Ack, ConnectError, BinaryEvent, BinaryAck };

struct SocketIoPacket {
    SocketIoType type = SocketIoType::Event;
    std::string nsp = "/";
    std::optional<std::uint64_t> ack_id;
    Json data; // null when the packet carried none
};

// A parse failure, with a reason fit for the log.
struct PacketError {
    std::string reason;
};

template <class T> using Parsed = std::variant<T, PacketError>;

// Deepest JSON nesting accepted from the server; deeper input is refused before parsing.
inline constexpr std::size_t kMaxJsonDepth = 64;
// Longest ack id accepted (digits); ids are per-connection counters and never get this long.
inline constexpr std::size_t kMaxAckIdDigits = 15;

// Parses one websocket text frame as an Engine.IO packet (type digit, then data).
Parsed<EnginePacket> ParseEnginePacket(std::string_view frame);
// Parses the data of an open packet; the ping interval and time-out must be positive.
Parsed<EngineOpen> ParseEngineOpen(std::string_view data);
// Parses the data of an Engine.IO message as a Socket.IO packet and checks its shape:
// an EVENT holds a non-empty array starting with a string, an ACK an id and an array,
// CONNECT an object with a string "sid", CONNECT_ERROR an object. Binary packets are refused.
Parsed<SocketIoPacket> ParseSocketIoPacket(std::string_view data);

// Parses JSON text with the depth limit and without exceptions; nullopt when invalid.
std::optional<Json> ParseJsonText(std::string_view text);

// Encoders for what the client sends, as complete websocket text frames.
std::string EncodePong();
std::string EncodeConnect(const Json& auth); // "40", or "40{...}" when auth is an object
std::string EncodeDisconnect();              // "41"
// "42[name,args...]", with the ack id before the array when given. `args` is an array.
std::string EncodeEvent(std::string_view name, const Json& args, std::optional<std::uint64_t> ack_id);

} // namespace vexo::net
