// The realtime connection: a Socket.IO 5 client on the default namespace over Engine.IO 4 websocket
// (ws and wss), with acknowledgements, heartbeat and automatic reconnection. Events and acks are
// delivered on the owner's thread through Post, in arrival order; events a server sends before its
// answer to the namespace CONNECT are held and delivered right after "connect" (up to 1,000 of them,
// or max_frame_bytes in total: past that the connection is closed).
#pragma once

#include "net/Post.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexo::net {

namespace detail {
struct SocketIoCore;
} // namespace detail

using Json = nlohmann::ordered_json;

struct SocketIoSettings {
    // Reconnection: attempt k waits first_delay * 2^k, capped at max_delay, then spread by
    // +/- randomisation (0 to 1) of itself. The attempt count resets after a successful connection.
    bool reconnect = true;
    std::chrono::milliseconds reconnect_first_delay{1000};
    std::chrono::milliseconds reconnect_max_delay{5000};
    double randomisation = 0.5;
    // Incoming websocket messages larger than this are read to their end, logged and dropped.
    std::size_t max_frame_bytes = 1'000'000;
    // Time allowed for resolve, connect, TLS, websocket and Socket.IO handshakes together.
    std::chrono::milliseconds connect_timeout{20'000};
    // Extra trusted certificate authorities (PEM file) on top of the system store, for wss.
    std::string ca_file;
    // Sent with the Socket.IO CONNECT packet when it is an object.
    Json auth;
    // While frames stream in, each read of the socket waits this long first, so that one read takes
    // several frames and the sender need not wake this client for each; zero reads at once.
    std::chrono::microseconds read_pause{200};
    LogSink log;
};

// An incoming event, or one of the client's own: "connect" (args: [sid]), "disconnect"
// (args: [reason]) and "connect_error" (args: [{"message": ...}]).
struct SocketIoEvent {
    std::string name;
    Json args = Json::array(); // the arguments after the name, always an array

    // The first argument, or null when there is none.
    const Json& Payload() const;
};

// The first element of an ack's argument list (the answer the game reads), or null when the list
// is empty or not a list.
const Json& FirstArgument(const Json& args);

enum class ConnectionState { Idle, Connecting, Connected, Waiting, Closed };

enum class EmitResult {
    Sent,    // handed to the current connection (should it die before the bytes leave,
             // its "disconnect" follows and the ack never fires)
    Dropped, // not connected (logged); an ack of a dropped emit never fires
};

// The client as the game sees it; SocketIoClient is the real one.
class ISocketIoClient {
public:
    using EventHandler = std::function<void(const SocketIoEvent&)>;
    // Receives the ack's arguments (an array, possibly empty); the game reads the first.
    using AckHandler = std::function<void(const Json& args)>;
    using HandlerId = std::uint64_t;

    virtual ~ISocketIoClient() = default;

    // Starts connecting to ws[s]://host[:port][/path][?query]; the Engine.IO path
    // "/socket.io/" is used when the URL has none, and EIO=4&transport=websocket are added when
    // absent. A failed attempt raises "connect_error" and is retried like a drop. Calling Connect
    // again (also after Close) starts over with the new URL.
    virtual void Connect(std::string url) = 0;

    // Closes for good: no reconnection, no further events except the final "disconnect"
    // ("io client disconnect") when a connection was up.
    virtual void Close() = 0;

    // Handlers are called on the owner's thread. Several handlers may share a name; removing one
    // (even from inside a handler, or while events for it are queued) is safe.
    virtual HandlerId On(std::string name, EventHandler handler) = 0;
    // Called for every event, after the named handlers (connection events included).
    virtual HandlerId OnAny(EventHandler handler) = 0;
    virtual void Off(HandlerId id) = 0;
    virtual void Off(std::string_view name) = 0; // every handler registered under this name

    // Sends ["name", payload]. Only a connection whose "connect" has been delivered takes it; made
    // while disconnected, the emit is dropped with a log line and never sent later.
    virtual EmitResult Emit(std::string name, Json payload) = 0;
    virtual EmitResult Emit(std::string name, Json payload, AckHandler ack) = 0;

    // The Socket.IO session id of the connection whose "connect" was delivered last; empty while
    // disconnected.
    virtual std::string SessionId() const = 0;
    // Whether the websocket is up right now, as the I/O thread sees it (for the log).
    virtual bool IsAlive() const = 0;
    virtual ConnectionState State() const = 0;
};

// Engine.IO and Socket.IO on one I/O thread of its own; everything is delivered through Post.
class SocketIoClient final : public ISocketIoClient {
public:
    explicit SocketIoClient(Post post, SocketIoSettings settings = {});
    ~SocketIoClient() override; // stops the I/O thread; nothing is delivered afterwards

    SocketIoClient(const SocketIoClient&) = delete;
    SocketIoClient& operator=(const SocketIoClient&) = delete;

    void Connect(std::string url) override;
    void Close() override;
    HandlerId On(std::string name, EventHandler handler) override;
    HandlerId OnAny(EventHandler handler) override;
    void Off(HandlerId id) override;
    void Off(std::string_view name) override;
    EmitResult Emit(std::string name, Json payload) override;
    EmitResult Emit(std::string name, Json payload, AckHandler ack) override;
    std::string SessionId() const override;
    bool IsAlive() const override;
    ConnectionState State() const override;

private:
    std::unique_ptr<detail::SocketIoCore> m_core;
};

} // namespace vexo::net
