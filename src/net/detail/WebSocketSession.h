// One Engine.IO session over a Beast websocket, for any stream under it. Included only by the files
// that build one stream kind each (PlainSession.cpp, TlsSession.cpp); each of them also says, in
// StreamSetup, what its stream does between the TCP connect and the websocket handshake.
#pragma once

#include "net/SocketIoPacket.h"
#include "net/detail/HeartbeatDeadline.h"
#include "net/detail/ReadPacer.h"
#include "net/detail/SocketIoCore.h"
#include "net/detail/SocketIoSession.h"
#include "net/detail/SocketUrl.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <time.h>
#include <utility>
#include <variant>
#include <vector>

namespace vexo::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

inline constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// CLOCK_BOOTTIME keeps counting while the machine sleeps.
inline HeartbeatDeadline::BootTime BootNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The TCP stream under the websocket, pacing its reads within a burst (see ReadPacer).
class PacedStream : public beast::tcp_stream {
public:
    using beast::tcp_stream::tcp_stream;

    void SetPause(std::chrono::microseconds pause) { m_pacer = ReadPacer(pause); }
    void FrameRead() { m_pacer.FrameRead(); }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        const auto pause = m_pacer.Before(SteadyClock::now(), [this] {
            beast::error_code ec;
            const auto waiting = socket().available(ec);
            return ec ? std::size_t{0} : waiting;
        });
        // Blocking the network thread this briefly delays nothing that matters: the pause is far
        // below any heartbeat or frame time, and it is only taken while frames stream in.
        if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
        }
        return beast::tcp_stream::async_read_some(buffers, std::forward<Token>(token));
    }

private:
    ReadPacer m_pacer;
};

// The websocket closes a paced stream as it closes a plain one.
template <class Handler> void async_teardown(beast::role_type role, PacedStream& stream, Handler&& handler) {
    beast::async_teardown(role, static_cast<beast::tcp_stream&>(stream), std::forward<Handler>(handler));
}

// What a stream does once TCP is connected and before the websocket handshake: Secure() returns
// the reason it failed, empty when the stream is ready. Specialised by each stream kind's file.
template <class Stream> struct StreamSetup;

template <class Stream> struct WebSocketSession final : SessionBase {
    template <class... Args>
    WebSocketSession(SocketIoCore& owner, SocketUrl url, Args&&... stream_args)
        : core(owner)
        , where(std::move(url))
        , ws(std::forward<Args>(stream_args)...)
        , resolver(owner.io)
        , watchdog(owner.io) {}

    SocketIoCore& core;
    SocketUrl where;
    websocket::stream<Stream> ws;
    tcp::resolver resolver;
    asio::steady_timer watchdog;
    HeartbeatDeadline deadline;
    std::chrono::milliseconds heartbeat{0};
    bool ended = false;
    bool handshaking = true;
    SessionOutcome outcome;
    std::deque<std::string> queue;
    bool writing = false;
    bool close_after_writes = false;
    // Events that came before the namespace CONNECT answer: a server that emits from its connect
    // handler may send them first. They are delivered right after "connect", in order, and dropped
    // with the connection when it is refused or ends first.
    std::vector<SocketIoEvent> early;
    std::size_t early_bytes = 0;

    static constexpr std::size_t kMaxEarlyEvents = 1000;

    void DropEarly(std::string_view why) {
        if (early.empty()) {
            return;
        }
        core.Log(LogLevel::Warn, "dropped " + std::to_string(early.size()) +
                                     " events received before the namespace was joined: " + std::string(why));
        early.clear();
        early_bytes = 0;
    }

    // Keeps an event of a connection not joined yet; past the bounds (count, or the frame size
    // limit in total) the connection is closed.
    void KeepEarly(SocketIoEvent event, std::size_t bytes) {
        if (early.size() >= kMaxEarlyEvents || early_bytes + bytes > core.settings.max_frame_bytes) {
            core.Log(LogLevel::Warn, "too many events before the namespace was joined; closing");
            DropEarly("receive buffer full");
            Abort("receive buffer full", Reconnect::Yes);
            return;
        }
        early_bytes += bytes;
        early.push_back(std::move(event));
    }

    void SetDeadline(std::chrono::milliseconds span) { deadline.Set(span, SteadyClock::now(), BootNow()); }

    void Abort(std::string reason, Reconnect reconnect) override {
        if (outcome.reason.empty()) {
            outcome.reason = std::move(reason);
            outcome.reconnect = reconnect;
        }
        if (ended) {
            return;
        }
        ended = true;
        beast::error_code ec;
        resolver.cancel();
        watchdog.cancel();
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws).socket().close(ec);
    }

    void Send(std::string frame) override {
        if (ended || close_after_writes) {
            return;
        }
        queue.push_back(std::move(frame));
        StartWriting();
    }

    void CloseGracefully() override {
        if (ended) {
            return;
        }
        if (outcome.reason.empty()) {
            outcome.reason = "io client disconnect";
            outcome.reconnect = Reconnect::No;
        }
        if (!connected) {
            Abort("io client disconnect", Reconnect::No);
            return;
        }
        queue.push_back(EncodeDisconnect());
        close_after_writes = true;
        SetDeadline(
            std::chrono::milliseconds(1000)); // the watchdog ends it if the peer does not take the close
        StartWriting();
    }

    std::shared_ptr<WebSocketSession> Self() {
        return std::static_pointer_cast<WebSocketSession>(shared_from_this());
    }

    void StartWriting() {
        if (writing) {
            return;
        }
        writing = true;
        auto self = Self();
        asio::co_spawn(core.io, self->WriteLoop(self), asio::detached);
    }

    // Beast allows one write in flight; this loop is the only writer.
    asio::awaitable<void> WriteLoop(std::shared_ptr<WebSocketSession> self);

    asio::awaitable<void> Watch([[maybe_unused]] std::shared_ptr<WebSocketSession> self) {
        while (!ended) {
            const auto now = SteadyClock::now();
            if (deadline.Passed(now, BootNow())) {
                if (close_after_writes) {
                    Abort("io client disconnect", Reconnect::No);
                } else if (handshaking) {
                    Abort("connect timeout", Reconnect::Yes);
                } else {
                    Abort("ping timeout", Reconnect::Yes);
                }
                co_return;
            }
            watchdog.expires_at(deadline.NextCheck(now));
            co_await watchdog.async_wait(kTuple);
        }
    }

    struct Frame {
        beast::error_code ec;
        bool oversize = false;
        bool binary = false;
    };

    // Reads one whole message. One over the size limit is read to its end and discarded, so the
    // connection stays in step.
    asio::awaitable<Frame> ReadFrame(beast::flat_buffer& buffer);

    asio::awaitable<SessionOutcome> Run() override {
        // Held for the whole run: the session lives at least as long as its reads.
        const auto self = Self();
        SetDeadline(core.settings.connect_timeout);
        asio::co_spawn(core.io, Watch(self), asio::detached);
        co_await Handshake();
        if (!ended) {
            co_await ReadLoop();
        }
        Abort("transport close", Reconnect::Yes);
        DropEarly(outcome.reason);
        core.alive_flag = false;
        co_return outcome;
    }

    asio::awaitable<void> Handshake() {
        auto [rec, endpoints] = co_await resolver.async_resolve(where.host, where.port, kTuple);
        if (rec || ended) {
            Abort("resolve " + where.host + ": " + rec.message(), Reconnect::Yes);
            co_return;
        }
        auto [cec, ep] =
            co_await asio::async_connect(beast::get_lowest_layer(ws).socket(), endpoints, kTuple);
        if (cec || ended) {
            Abort("connect " + where.host + ":" + where.port + ": " + cec.message(), Reconnect::Yes);
            co_return;
        }
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
        beast::get_lowest_layer(ws).SetPause(core.settings.read_pause);
        const std::string secure_error = co_await StreamSetup<Stream>::Secure(ws.next_layer(), where.host);
        if (!secure_error.empty() || ended) {
            Abort(secure_error, Reconnect::Yes);
            co_return;
        }
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = core.settings.connect_timeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws.set_option(timeouts);
        ws.read_message_max(std::numeric_limits<std::uint64_t>::max());
        ws.auto_fragment(false);
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "VexoVadu"); }));
        const std::string host_header =
            (where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host) + ":" +
            where.port;
        auto [wec] = co_await ws.async_handshake(host_header, where.target, kTuple);
        if (wec || ended) {
            Abort("websocket handshake: " + wec.message(), Reconnect::Yes);
            co_return;
        }
        ws.text(true);
        core.alive_flag = true;
    }

    asio::awaitable<void> ReadLoop();

    void HandleEngine(const EnginePacket& packet) {
        switch (packet.type) {
        case EngineType::Ping:
            // Answered from the I/O thread at once, never behind game work.
            Send(EncodePong());
            if (!handshaking) {
                SetDeadline(heartbeat);
            }
            return;
        case EngineType::Close:
            Abort("transport close", Reconnect::Yes);
            return;
        case EngineType::Message:
            HandleSocketIo(packet.data);
            return;
        default:
            return; // pong, upgrade, noop and a repeated open mean nothing over websocket
        }
    }

    void HandleSocketIo(std::string_view data) {
        auto parsed = ParseSocketIoPacket(data);
        if (auto* error = std::get_if<PacketError>(&parsed)) {
            core.Log(LogLevel::Warn, "dropped a socket.io packet: " + error->reason);
            return;
        }
        auto& packet = std::get<SocketIoPacket>(parsed);
        if (packet.nsp != "/") {
            core.Log(LogLevel::Warn, "dropped a packet for namespace " + packet.nsp);
            return;
        }
        switch (packet.type) {
        case SocketIoType::Connect:
            if (connected) {
                return;
            }
            connected = true;
            handshaking = false;
            SetDeadline(heartbeat);
            generation = ++core.generation_counter;
            core.state = ConnectionState::Connected;
            core.PostConnect(generation, packet.data["sid"].get<std::string>());
            for (auto& event : early) {
                core.PostEvent(std::move(event.name), std::move(event.args), SocketIoCore::Flush::Later);
            }
            early.clear();
            early_bytes = 0;
            return;
        case SocketIoType::ConnectError:
            if (connected) {
                return;
            }
            DropEarly("the server refused the connection");
            core.PostConnectError(std::move(packet.data));
            outcome.connect_error_sent = true;
            Abort("connect refused", Reconnect::No);
            return;
        case SocketIoType::Disconnect:
            Abort("io server disconnect", Reconnect::No);
            return;
        case SocketIoType::Event: {
            std::string name = packet.data.front().get<std::string>();
            packet.data.erase(packet.data.begin());
            if (packet.ack_id) {
                core.Log(LogLevel::Debug, "server asked an ack for \"" + name + "\"; none is sent");
            }
            if (!connected) {
                KeepEarly(SocketIoEvent{std::move(name), std::move(packet.data)}, data.size());
                return;
            }
            core.PostEvent(std::move(name), std::move(packet.data), SocketIoCore::Flush::Later);
            return;
        }
        case SocketIoType::Ack: {
            const auto it = ack_tokens.find(*packet.ack_id);
            if (it == ack_tokens.end()) {
                core.Log(LogLevel::Warn, "dropped an ack with unknown id " + std::to_string(*packet.ack_id));
                return;
            }
            const auto token = it->second;
            ack_tokens.erase(it);
            core.PostAck(token, std::move(packet.data));
            return;
        }
        default:
            return;
        }
    }
};

// The reading and writing halves are defined apart from the class, so that a stream kind's file can
// instantiate them in a translation unit of their own (see TlsSession.h).

template <class Stream> asio::awaitable<void> WebSocketSession<Stream>::ReadLoop() {
    beast::flat_buffer buffer;
    bool opened = false;
    while (!ended) {
        auto frame = co_await ReadFrame(buffer);
        if (frame.ec) {
            if (frame.ec == websocket::error::closed) {
                Abort("transport close", Reconnect::Yes);
            } else {
                Abort("transport error", Reconnect::Yes);
            }
            co_return;
        }
        if (frame.oversize) {
            core.Log(LogLevel::Warn,
                     "dropped a message over " + std::to_string(core.settings.max_frame_bytes) + " bytes");
            continue;
        }
        if (frame.binary) {
            core.Log(LogLevel::Warn, "dropped a binary message");
            continue;
        }
        const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        auto parsed = ParseEnginePacket(text);
        if (auto* error = std::get_if<PacketError>(&parsed)) {
            core.Log(LogLevel::Warn, "dropped an engine frame: " + error->reason);
            continue;
        }
        const auto& packet = std::get<EnginePacket>(parsed);
        if (!opened) {
            if (packet.type != EngineType::Open) {
                core.Log(LogLevel::Warn, "dropped a frame before the open packet");
                continue;
            }
            auto open = ParseEngineOpen(packet.data);
            if (auto* error = std::get_if<PacketError>(&open)) {
                Abort("parse error: " + error->reason, Reconnect::Yes);
                co_return;
            }
            const auto& info = std::get<EngineOpen>(open);
            heartbeat = std::chrono::milliseconds(info.ping_interval_ms + info.ping_timeout_ms);
            max_payload = info.max_payload;
            opened = true;
            Send(EncodeConnect(core.settings.auth));
            continue;
        }
        HandleEngine(packet);
    }
}

template <class Stream>
auto WebSocketSession<Stream>::ReadFrame(beast::flat_buffer& buffer) -> asio::awaitable<Frame> {
    Frame frame;
    buffer.clear();
    do {
        auto [ec, n] = co_await ws.async_read_some(buffer, 64 * 1024, kTuple);
        if (ec) {
            frame.ec = ec;
            co_return frame;
        }
        if (buffer.size() > core.settings.max_frame_bytes) {
            frame.oversize = true;
        }
        if (frame.oversize) {
            buffer.consume(buffer.size());
        }
    } while (!ws.is_message_done());
    beast::get_lowest_layer(ws).FrameRead();
    frame.binary = ws.got_binary();
    co_return frame;
}

template <class Stream>
asio::awaitable<void>
WebSocketSession<Stream>::WriteLoop([[maybe_unused]] std::shared_ptr<WebSocketSession> self) {
    while (!queue.empty() && !ended) {
        auto [ec, n] = co_await ws.async_write(asio::buffer(queue.front()), kTuple);
        if (ec) {
            Abort("transport error", Reconnect::Yes);
            break;
        }
        queue.pop_front();
    }
    writing = false;
    if (close_after_writes && !ended) {
        // Whether the peer took the close or not, the session ends here.
        (void)co_await ws.async_close(websocket::close_code::normal, kTuple);
        Abort("io client disconnect", Reconnect::No);
    }
}

} // namespace vexo::net::detail
