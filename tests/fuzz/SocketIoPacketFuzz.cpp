// Fuzzes the decoder of the server's websocket frames: Engine.IO packets, the open packet and
// Socket.IO packets. Whatever decodes as an event or ack must encode back to a stable frame.
#include "net/SocketIoPacket.h"

#include <cstdint>
#include <cstdlib>

using namespace vexo::net;

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Only events in the default namespace are put back into a frame, because EncodeEvent is given no
// namespace; other packets return at once. The input frame is not compared with the result, since
// the same JSON can be written in several ways. The first encoding is decoded and encoded again
// instead, and those two texts must match.
void CheckRoundTrip(const SocketIoPacket& packet) {
    if (packet.nsp != "/" || packet.type != SocketIoType::Event)
        return;
    // Relies on ParseSocketIoPacket accepting an event only when its data starts with a string:
    // get would throw on another type, and the run would end as a crash.
    const std::string name = packet.data.front().get<std::string>();
    // The iterator pair copies what follows the name into a new array, which is empty for an event
    // with a name alone.
    const Json args(packet.data.begin() + 1, packet.data.end());
    const std::string frame = EncodeEvent(name, args, packet.ack_id);
    const auto engine = ParseEnginePacket(frame);
    Require(std::holds_alternative<EnginePacket>(engine));
    const auto again = ParseSocketIoPacket(std::get<EnginePacket>(engine).data);
    Require(std::holds_alternative<SocketIoPacket>(again));
    const auto& p = std::get<SocketIoPacket>(again);
    Require(p.ack_id == packet.ack_id);
    Require(p.data.front().get<std::string>() == name);
    const Json args_again(p.data.begin() + 1, p.data.end());
    Require(EncodeEvent(name, args_again, p.ack_id) == frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto engine = ParseEnginePacket(frame);
    // A refused frame holds the other alternative, so get_if gives null and the run ends normally.
    if (const auto* packet = std::get_if<EnginePacket>(&engine)) {
        if (packet->type == EngineType::Open) {
            const auto open = ParseEngineOpen(packet->data);
            if (const auto* info = std::get_if<EngineOpen>(&open))
                Require(info->ping_interval_ms > 0 && info->ping_timeout_ms > 0 && !info->sid.empty());
        }
        if (packet->type == EngineType::Message) {
            const auto parsed = ParseSocketIoPacket(packet->data);
            if (const auto* sio = std::get_if<SocketIoPacket>(&parsed))
                CheckRoundTrip(*sio);
        }
    }
    return 0;
}
