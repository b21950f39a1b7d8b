/*
 * Turns websocket text into checked packets and back, keeping no state between calls. An incoming
 * frame goes through ParseEnginePacket, which strips the type digit; the remaining data then suits
 * ParseEngineOpen or ParseSocketIoPacket, depending on that type. Both hand their JSON to
 * ParseJsonText, which bounds nesting before the parser runs. Bad input comes back as a
 * PacketError instead of an exception, and the encoders build whole frames with both protocol
 * digits in front.
 */
#include "net/SocketIoPacket.h"

#include <charconv>

namespace vexo::net {

namespace {

PacketError Error(std::string reason) {
    return PacketError{std::move(reason)};
}

// Nesting depth of JSON text, counted outside strings. Cheap enough to run before every parse,
// and it keeps a hostile "[[[[..." from driving the parser and the destructor deep.
bool DepthWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // An escaped character is skipped whole, so the quote in "a\"[" does not end the
            // string and the bracket after it is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64, the 64th open bracket passes and the 65th fails. Surplus closing
            // brackets are ignored here and left for the parser to reject.
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::int64_t> PositiveInteger(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // An unsigned value above the int64 range wraps to a negative one here, so the check below
    // refuses it too.
    const auto value = it->get<std::int64_t>();
    if (value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Json> ParseJsonText(std::string_view text) {
    if (!DepthWithin(text, kMaxJsonDepth))
        return std::nullopt;
    // The last argument turns exceptions off; invalid text then yields a discarded value.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Parsed<EnginePacket> ParseEnginePacket(std::string_view frame) {
    if (frame.empty())
        return Error("empty engine frame");
    const char digit = frame.front();
    if (digit < '0' || digit > '6')
        return Error("unknown engine packet type");
    // The cast relies on the enumerators standing in wire order, '0' for Open to '6' for Noop. The
    // data is a view, so the frame must outlive the packet.
    return EnginePacket{static_cast<EngineType>(digit - '0'), frame.substr(1)};
}

Parsed<EngineOpen> ParseEngineOpen(std::string_view data) {
    auto json = ParseJsonText(data);
    if (!json || !json->is_object())
        return Error("open packet is not a JSON object");
    EngineOpen open;
    const auto sid = json->find("sid");
    if (sid == json->end() || !sid->is_string() || sid->get_ref<const std::string&>().empty())
        return Error("open packet without a session id");
    open.sid = sid->get<std::string>();
    const auto interval = PositiveInteger(*json, "pingInterval");
    const auto timeout = PositiveInteger(*json, "pingTimeout");
    if (!interval || !timeout)
        return Error("open packet without a positive ping interval and time-out");
    open.ping_interval_ms = *interval;
    open.ping_timeout_ms = *timeout;
    // Optional, unlike the two times: 0 means the server gave no usable limit.
    open.max_payload = PositiveInteger(*json, "maxPayload").value_or(0);
    return open;
}

Parsed<SocketIoPacket> ParseSocketIoPacket(std::string_view data) {
    if (data.empty())
        return Error("empty socket.io packet");
    const char digit = data.front();
    if (digit < '0' || digit > '6')
        return Error("unknown socket.io packet type");
    SocketIoPacket packet;
    packet.type = static_cast<SocketIoType>(digit - '0');
    std::string_view rest = data.substr(1);
    if (packet.type == SocketIoType::BinaryEvent || packet.type == SocketIoType::BinaryAck)
        return Error("binary socket.io packets are not supported");

    // A namespace other than "/" starts with '/' and ends at the first ','.
    if (!rest.empty() && rest.front() == '/') {
        // For "/admin,12[...]" the namespace is "/admin" and 12[...] remains. Without a comma the
        // whole rest is the namespace and no data follows.
        const auto comma = rest.find(',');
        packet.nsp = std::string(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }

    // Digits before the JSON are the ack id: 12["move"] gives id 12 and the data ["move"].
    std::size_t digits = 0;
    while (digits < rest.size() && IsDigit(rest[digits]))
        ++digits;
    if (digits > 0) {
        // Fifteen digits always fit in 64 bits, which is why the from_chars result below needs no
        // check.
        if (digits > kMaxAckIdDigits)
            return Error("ack id too long");
        std::uint64_t id = 0;
        std::from_chars(rest.data(), rest.data() + digits, id);
        packet.ack_id = id;
        rest.remove_prefix(digits);
    }

    if (!rest.empty()) {
        auto json = ParseJsonText(rest);
        if (!json)
            return Error("socket.io packet with invalid JSON");
        packet.data = std::move(*json);
    }

    // Data is still null when the packet carried none, so every type except Disconnect fails its
    // check in that case.
    switch (packet.type) {
    case SocketIoType::Connect:
        // The contains test must come first, since operator[] on a non-const object would insert a
        // missing "sid".
        if (!packet.data.is_object() || !packet.data.contains("sid") || !packet.data["sid"].is_string())
            return Error("CONNECT without a session id");
        break;
    case SocketIoType::Disconnect:
        break;
    case SocketIoType::Event:
        if (!packet.data.is_array() || packet.data.empty() || !packet.data.front().is_string())
            return Error("EVENT without a name");
        break;
    case SocketIoType::Ack:
        if (!packet.ack_id || !packet.data.is_array())
            return Error("ACK without an id or an argument list");
        break;
    case SocketIoType::ConnectError:
        // A bare string is accepted as well as an object.
        if (!packet.data.is_object() && !packet.data.is_string())
            return Error("CONNECT_ERROR without a message");
        break;
    default:
        return Error("unexpected socket.io packet type");
    }
    return packet;
}

std::string EncodePong() {
    return "3";
}

std::string EncodeConnect(const Json& auth) {
    if (!auth.is_object())
        return "40";
    // Invalid UTF-8 is replaced; the default error handler would throw.
    return "40" + auth.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string EncodeDisconnect() {
    return "41";
}

std::string EncodeEvent(std::string_view name, const Json& args, std::optional<std::uint64_t> ack_id) {
    // Name "move", args [{"seat":"2"}] and id 7 give 427["move",{"seat":"2"}]. Args that are not
    // an array are left out, so only the name is sent.
    Json list = Json::array();
    list.push_back(std::string(name));
    if (args.is_array()) {
        for (const auto& arg : args)
            list.push_back(arg);
    }
    std::string frame = "42";
    if (ack_id)
        frame += std::to_string(*ack_id);
    frame += list.dump(-1, ' ', false, Json::error_handler_t::replace);
    return frame;
}

} // namespace vexo::net
