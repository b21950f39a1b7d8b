// One Engine.IO session as the socket client's connection manager sees it, whatever the stream
// under its websocket. Each stream kind is built in a file of its own (PlainSession.cpp,
// TlsSession.cpp), so that no one translation unit instantiates both websocket streams.
#pragma once

#include "net/detail/SocketUrl.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace vexo::net {
struct SocketIoSettings;
} // namespace vexo::net

namespace vexo::net::detail {

struct SocketIoCore;

enum class Reconnect { Yes, No };

// How one connection attempt ended.
struct SessionOutcome {
    bool connected = false;          // "connect" was raised for it
    bool connect_error_sent = false; // the refusal was already reported
    Reconnect reconnect = Reconnect::Yes;
    std::string reason;
};

// Lives on the I/O thread and is touched only there.
struct SessionBase : std::enable_shared_from_this<SessionBase> {
    virtual ~SessionBase() = default;

    // Connects, handshakes and reads until the session ends; the outcome says why it ended.
    virtual boost::asio::awaitable<SessionOutcome> Run() = 0;
    // Ends the session at once; the first reason given is the one reported.
    virtual void Abort(std::string reason, Reconnect reconnect) = 0;
    // Queues one Engine.IO text frame; dropped once the session ends or is closing.
    virtual void Send(std::string frame) = 0;
    // Sends the Socket.IO DISCONNECT after the queued frames, then closes the websocket.
    virtual void CloseGracefully() = 0;

    bool connected = false;
    std::uint64_t generation = 0;
    std::uint64_t next_ack_id = 0;                     // one counter per connection, from 0
    std::map<std::uint64_t, std::uint64_t> ack_tokens; // ack id -> owner's token
    std::int64_t max_payload = 0;
};

// A session over plain TCP (ws).
std::shared_ptr<SessionBase> MakePlainSession(SocketIoCore& core, SocketUrl where);

// The TLS client context for one Connect (wss): the system's authorities plus settings.ca_file,
// peers verified. A CA file that cannot be loaded is logged and left out.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const SocketIoSettings& settings);

// A session over TLS (wss), checking the peer's certificate against the host name, with SNI.
// `tls` must outlive the session.
std::shared_ptr<SessionBase> MakeTlsSession(SocketIoCore& core, SocketUrl where,
                                            boost::asio::ssl::context& tls);

} // namespace vexo::net::detail
