#include "net/SocketIoClient.h"

#include "net/SocketIoPacket.h"
#include "net/detail/HandlerRegistry.h"
#include "net/detail/HeartbeatDeadline.h"
#include "net/detail/Log.h"
#include "net/detail/ReadPacer.h"
#include "net/detail/SocketUrl.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <sys/prctl.h>
#include <thread>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace vexo::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Json& FirstArgument(const Json& args) {
    static const Json kNull;
    if (!args.is_array() || args.empty())
        return kNull;
    return args.front();
}

const Json& SocketIoEvent::Payload() const {
    return FirstArgument(args);
}

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// CLOCK_BOOTTIME keeps counting while the machine sleeps.
detail::HeartbeatDeadline::BootTime BootNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Everything the owner's thread sees; touched only there.
struct MainSide {
    bool alive = true;
    detail::HandlerRegistry handlers;
    std::uint64_t generation = 0; // connection whose "connect" was delivered last; 0 while none
    std::string sid;
    struct PendingAck {
        std::uint64_t generation;
        SocketIoClient::AckHandler handler;
    };
    std::unordered_map<std::uint64_t, PendingAck> acks;
    std::uint64_t next_ack_token = 1;

    void Deliver(const SocketIoEvent& event) { handlers.Deliver(event, alive); }

    void RunAck(std::uint64_t token, const Json& args) {
        const auto it = acks.find(token);
        if (it == acks.end())
            return;
        auto handler = std::move(it->second.handler);
        acks.erase(it);
        if (handler)
            handler(args);
    }
};

// One item bound for the owner's thread. Events and acks, the bulk of the traffic, travel without
// a closure of their own.
struct Delivery {
    enum class Kind { Event, Ack, Call } kind = Kind::Call;
    SocketIoEvent event; // Event: the event; Ack: the ack's arguments in event.args
    std::uint64_t token = 0;
    std::function<void(MainSide&)> call;

    void Run(MainSide& m) {
        switch (kind) {
        case Kind::Event:
            m.Deliver(event);
            return;
        case Kind::Ack:
            m.RunAck(token, event.args);
            return;
        case Kind::Call:
            call(m);
            return;
        }
    }
};

// The TCP stream under the websocket, pacing its reads within a burst (see ReadPacer).
class PacedStream : public beast::tcp_stream {
public:
    using beast::tcp_stream::tcp_stream;

    void SetPause(std::chrono::microseconds pause) { m_pacer = detail::ReadPacer(pause); }
    void FrameRead() { m_pacer.FrameRead(); }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        const auto pause = m_pacer.Before(Clock::now(), [this] {
            beast::error_code ec;
            const auto waiting = socket().available(ec);
            return ec ? std::size_t{0} : waiting;
        });
        // Blocking the network thread this briefly delays nothing that matters: the pause is far
        // below any heartbeat or frame time, and it is only taken while frames stream in.
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        return beast::tcp_stream::async_read_some(buffers, std::forward<Token>(token));
    }

private:
    detail::ReadPacer m_pacer;
};

// The websocket closes a paced stream as it closes a plain one.
template <class Handler> void async_teardown(beast::role_type role, PacedStream& stream, Handler&& handler) {
    beast::async_teardown(role, static_cast<beast::tcp_stream&>(stream), std::forward<Handler>(handler));
}

enum class Reconnect { Yes, No };

// How one connection attempt ended.
struct SessionOutcome {
    bool connected = false;          // "connect" was raised for it
    bool connect_error_sent = false; // the refusal was already reported
    Reconnect reconnect = Reconnect::Yes;
    std::string reason;
};

} // namespace

struct SocketIoClient::Impl {
    Impl(Post post_fn, SocketIoSettings s)
        : post(std::move(post_fn))
        , settings(std::move(s))
        , work(asio::make_work_guard(io))
        , retry_timer(io)
        , rng(std::random_device{}()) {}

    // Declared first so that it is destroyed last. One thread runs it.
    asio::io_context io{1};
    Post post;
    SocketIoSettings settings;
    std::shared_ptr<MainSide> main = std::make_shared<MainSide>();
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::atomic<bool> alive_flag{false};
    std::atomic<ConnectionState> state{ConnectionState::Idle};

    // I/O-thread state.
    struct SessionBase;
    bool closed = false;
    std::uint64_t epoch = 0;
    std::uint64_t generation_counter = 0;
    asio::steady_timer retry_timer;
    std::shared_ptr<SessionBase> session;
    std::mt19937_64 rng;

    std::thread thread;

    void Log(LogLevel level, const std::string& text) const { detail::WriteLog(settings.log, level, text); }

    // Closures bound for the owner's thread, handed over in batches: while one posted drain is
    // pending, later closures join its batch instead of waking the owner again. Order is kept.
    struct Outbox {
        std::mutex mutex;
        std::vector<Delivery> batch;
        bool drain_posted = false;
    };
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();

    enum class Flush { Now, Later };

    // Largest batch held back for more; a steady stream is still handed over in pieces this big.
    static constexpr std::size_t kMaxBatch = 64;

    // Runs `fn` on the owner's thread unless the client is gone by then. Flush::Later holds it until
    // the I/O thread has nothing more to read right now (see ScheduleIdleFlush), so a burst of
    // frames wakes the owner once.
    void ToMain(Delivery item, Flush flush = Flush::Now) {
        {
            std::lock_guard lock(outbox->mutex);
            outbox->batch.push_back(std::move(item));
            if (flush == Flush::Later && outbox->batch.size() < kMaxBatch) {
                ++frames_handled;
                ScheduleIdleFlush();
                return;
            }
        }
        FlushToMain();
    }

    void ToMain(std::function<void(MainSide&)> fn) {
        Delivery item;
        item.call = std::move(fn);
        ToMain(std::move(item));
    }

    // A handler at the back of the I/O queue: while frames keep being handled between two of its
    // runs, more are already buffered and it waits another round; once a round passes without one,
    // the thread is about to wait for the network and the batch goes to the owner.
    std::uint64_t frames_handled = 0;
    bool idle_flush_pending = false;

    void ScheduleIdleFlush() {
        if (idle_flush_pending)
            return;
        idle_flush_pending = true;
        // Two hops: the first runs before the completion of a read started after this frame (if
        // that read found bytes waiting), so the check itself comes after it.
        asio::post(io, [this] { asio::post(io, [this, seen = frames_handled] { IdleFlush(seen); }); });
    }

    void IdleFlush(std::uint64_t seen) {
        if (frames_handled != seen) {
            asio::post(io, [this, now = frames_handled] { IdleFlush(now); });
            return;
        }
        idle_flush_pending = false;
        FlushToMain();
    }

    void FlushToMain() {
        {
            std::lock_guard lock(outbox->mutex);
            if (outbox->batch.empty() || outbox->drain_posted)
                return;
            outbox->drain_posted = true;
        }
        post([m = main, box = outbox] {
            std::vector<Delivery> due;
            {
                std::lock_guard lock(box->mutex);
                due.swap(box->batch);
                box->drain_posted = false;
            }
            for (auto& item : due) {
                if (!m->alive)
                    return;
                item.Run(*m);
            }
            // Give the emptied vector back, so its capacity serves the next batch.
            due.clear();
            std::lock_guard lock(box->mutex);
            if (box->batch.empty())
                box->batch.swap(due);
        });
    }

    void PostEvent(std::string name, Json args, Flush flush = Flush::Now) {
        Delivery item;
        item.kind = Delivery::Kind::Event;
        item.event = SocketIoEvent{std::move(name), std::move(args)};
        ToMain(std::move(item), flush);
    }

    void PostConnect(std::uint64_t generation, std::string sid) {
        ToMain([generation, sid](MainSide& m) {
            m.generation = generation;
            m.sid = sid;
            m.Deliver(SocketIoEvent{"connect", Json::array({sid})});
        });
    }

    void PostDisconnect(std::uint64_t generation, std::string reason) {
        ToMain([generation, reason](MainSide& m) {
            if (m.generation != generation)
                return;
            m.generation = 0;
            m.sid.clear();
            // Acks belong to their connection: those still open now never fire.
            std::erase_if(m.acks,
                          [generation](const auto& entry) { return entry.second.generation == generation; });
            m.Deliver(SocketIoEvent{"disconnect", Json::array({reason})});
        });
    }

    void PostConnectError(Json data) {
        Json payload =
            data.is_object() ? std::move(data) : Json{{"message", data.is_string() ? data : Json("error")}};
        PostEvent("connect_error", Json::array({std::move(payload)}));
    }

    void PostAck(std::uint64_t token, Json args) {
        Delivery item;
        item.kind = Delivery::Kind::Ack;
        item.token = token;
        item.event.args = std::move(args);
        ToMain(std::move(item), Flush::Later);
    }

    void PostDropAck(std::uint64_t token) {
        ToMain([token](MainSide& m) { m.acks.erase(token); });
    }

    // ----- one Engine.IO session -----

    struct SessionBase : std::enable_shared_from_this<SessionBase> {
        virtual ~SessionBase() = default;
        virtual void Abort(std::string reason, Reconnect reconnect) = 0;
        virtual void Send(std::string frame) = 0;
        virtual void CloseGracefully() = 0;

        bool connected = false;
        std::uint64_t generation = 0;
        std::uint64_t next_ack_id = 0;                     // one counter per connection, from 0
        std::map<std::uint64_t, std::uint64_t> ack_tokens; // ack id -> owner's token
        std::int64_t max_payload = 0;
    };

    template <class Stream> struct Session final : SessionBase {
        template <class... Args>
        Session(Impl& owner, detail::SocketUrl url, Args&&... stream_args)
            : impl(owner)
            , where(std::move(url))
            , ws(std::forward<Args>(stream_args)...)
            , resolver(owner.io)
            , watchdog(owner.io) {}

        Impl& impl;
        detail::SocketUrl where;
        websocket::stream<Stream> ws;
        tcp::resolver resolver;
        asio::steady_timer watchdog;
        detail::HeartbeatDeadline deadline;
        std::chrono::milliseconds heartbeat{0};
        bool ended = false;
        bool handshaking = true;
        SessionOutcome outcome;
        std::deque<std::string> queue;
        bool writing = false;
        bool close_after_writes = false;

        void SetDeadline(std::chrono::milliseconds span) { deadline.Set(span, Clock::now(), BootNow()); }

        void Abort(std::string reason, Reconnect reconnect) override {
            if (outcome.reason.empty()) {
                outcome.reason = std::move(reason);
                outcome.reconnect = reconnect;
            }
            if (ended)
                return;
            ended = true;
            beast::error_code ec;
            resolver.cancel();
            watchdog.cancel();
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
            beast::get_lowest_layer(ws).socket().close(ec);
        }

        void Send(std::string frame) override {
            if (ended || close_after_writes)
                return;
            queue.push_back(std::move(frame));
            StartWriting();
        }

        void CloseGracefully() override {
            if (ended)
                return;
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
            SetDeadline(1000ms); // the watchdog ends it if the peer does not take the close
            StartWriting();
        }

        void StartWriting() {
            if (writing)
                return;
            writing = true;
            auto self = std::static_pointer_cast<Session>(shared_from_this());
            asio::co_spawn(impl.io, self->WriteLoop(self), asio::detached);
        }

        asio::awaitable<void> WriteLoop([[maybe_unused]] std::shared_ptr<Session> self) {
            // Beast allows one write in flight; this loop is the only writer.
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

        asio::awaitable<void> Watch([[maybe_unused]] std::shared_ptr<Session> self) {
            while (!ended) {
                const auto now = Clock::now();
                if (deadline.Passed(now, BootNow())) {
                    if (close_after_writes)
                        Abort("io client disconnect", Reconnect::No);
                    else if (handshaking)
                        Abort("connect timeout", Reconnect::Yes);
                    else
                        Abort("ping timeout", Reconnect::Yes);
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
        asio::awaitable<Frame> ReadFrame(beast::flat_buffer& buffer) {
            Frame frame;
            buffer.clear();
            do {
                auto [ec, n] = co_await ws.async_read_some(buffer, 64 * 1024, kTuple);
                if (ec) {
                    frame.ec = ec;
                    co_return frame;
                }
                if (buffer.size() > impl.settings.max_frame_bytes)
                    frame.oversize = true;
                if (frame.oversize)
                    buffer.consume(buffer.size());
            } while (!ws.is_message_done());
            beast::get_lowest_layer(ws).FrameRead();
            frame.binary = ws.got_binary();
            co_return frame;
        }

        asio::awaitable<SessionOutcome> Run(std::shared_ptr<Session> self) {
            SetDeadline(impl.settings.connect_timeout);
            asio::co_spawn(impl.io, Watch(self), asio::detached);
            co_await Handshake();
            if (!ended)
                co_await ReadLoop();
            Abort("transport close", Reconnect::Yes);
            impl.alive_flag = false;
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
            beast::get_lowest_layer(ws).SetPause(impl.settings.read_pause);
            if constexpr (std::is_same_v<Stream, beast::ssl_stream<PacedStream>>) {
                SSL_set_tlsext_host_name(ws.next_layer().native_handle(), where.host.c_str());
                ws.next_layer().set_verify_mode(ssl::verify_peer);
                ws.next_layer().set_verify_callback(ssl::host_name_verification(where.host));
                auto [hec] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, kTuple);
                if (hec || ended) {
                    Abort("TLS with " + where.host + ": " + hec.message(), Reconnect::Yes);
                    co_return;
                }
            }
            websocket::stream_base::timeout timeouts{};
            timeouts.handshake_timeout = impl.settings.connect_timeout;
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
            impl.alive_flag = true;
        }

        asio::awaitable<void> ReadLoop() {
            beast::flat_buffer buffer;
            bool opened = false;
            while (!ended) {
                auto frame = co_await ReadFrame(buffer);
                if (frame.ec) {
                    if (frame.ec == websocket::error::closed)
                        Abort("transport close", Reconnect::Yes);
                    else
                        Abort("transport error", Reconnect::Yes);
                    co_return;
                }
                if (frame.oversize) {
                    impl.Log(LogLevel::Warn, "dropped a message over " +
                                                 std::to_string(impl.settings.max_frame_bytes) + " bytes");
                    continue;
                }
                if (frame.binary) {
                    impl.Log(LogLevel::Warn, "dropped a binary message");
                    continue;
                }
                const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
                auto parsed = ParseEnginePacket(text);
                if (auto* error = std::get_if<PacketError>(&parsed)) {
                    impl.Log(LogLevel::Warn, "dropped an engine frame: " + error->reason);
                    continue;
                }
                const auto& packet = std::get<EnginePacket>(parsed);
                if (!opened) {
                    if (packet.type != EngineType::Open) {
                        impl.Log(LogLevel::Warn, "dropped a frame before the open packet");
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
                    Send(EncodeConnect(impl.settings.auth));
                    continue;
                }
                HandleEngine(packet);
            }
        }

        void HandleEngine(const EnginePacket& packet) {
            switch (packet.type) {
            case EngineType::Ping:
                // Answered from the I/O thread at once, never behind game work.
                Send(EncodePong());
                if (!handshaking)
                    SetDeadline(heartbeat);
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
                impl.Log(LogLevel::Warn, "dropped a socket.io packet: " + error->reason);
                return;
            }
            auto& packet = std::get<SocketIoPacket>(parsed);
            if (packet.nsp != "/") {
                impl.Log(LogLevel::Warn, "dropped a packet for namespace " + packet.nsp);
                return;
            }
            switch (packet.type) {
            case SocketIoType::Connect:
                if (connected)
                    return;
                connected = true;
                handshaking = false;
                SetDeadline(heartbeat);
                generation = ++impl.generation_counter;
                impl.state = ConnectionState::Connected;
                impl.PostConnect(generation, packet.data["sid"].get<std::string>());
                return;
            case SocketIoType::ConnectError:
                if (connected)
                    return;
                impl.PostConnectError(std::move(packet.data));
                outcome.connect_error_sent = true;
                Abort("connect refused", Reconnect::No);
                return;
            case SocketIoType::Disconnect:
                Abort("io server disconnect", Reconnect::No);
                return;
            case SocketIoType::Event: {
                if (!connected)
                    return;
                std::string name = packet.data.front().get<std::string>();
                packet.data.erase(packet.data.begin());
                if (packet.ack_id)
                    impl.Log(LogLevel::Debug, "server asked an ack for \"" + name + "\"; none is sent");
                impl.PostEvent(std::move(name), std::move(packet.data), Flush::Later);
                return;
            }
            case SocketIoType::Ack: {
                const auto it = ack_tokens.find(*packet.ack_id);
                if (it == ack_tokens.end()) {
                    impl.Log(LogLevel::Warn,
                             "dropped an ack with unknown id " + std::to_string(*packet.ack_id));
                    return;
                }
                const auto token = it->second;
                ack_tokens.erase(it);
                impl.PostAck(token, std::move(packet.data));
                return;
            }
            default:
                return;
            }
        }
    };

    // ----- the connection manager, on the I/O thread -----

    template <class Stream, class... Args>
    asio::awaitable<SessionOutcome> RunSession(detail::SocketUrl where, Args&&... stream_args) {
        auto s =
            std::make_shared<Session<Stream>>(*this, std::move(where), std::forward<Args>(stream_args)...);
        session = s;
        auto outcome = co_await s->Run(s);
        if (outcome.connected || s->connected) {
            outcome.connected = true;
            PostDisconnect(s->generation, outcome.reason);
        }
        if (session == s)
            session.reset();
        co_return outcome;
    }

    asio::awaitable<void> RunLoop(std::uint64_t my_epoch, std::string url) {
        const auto where = detail::ParseSocketUrl(url);
        if (!where) {
            // Without its query: a query may carry credentials.
            Log(LogLevel::Error, "not a socket.io URL: " + url.substr(0, url.find('?')));
            PostConnectError(Json{{"message", "invalid URL"}});
            state = ConnectionState::Idle;
            co_return;
        }
        std::unique_ptr<ssl::context> tls;
        if (where->tls) {
            tls = std::make_unique<ssl::context>(ssl::context::tls_client);
            tls->set_default_verify_paths();
            if (!settings.ca_file.empty()) {
                beast::error_code ec;
                tls->load_verify_file(settings.ca_file, ec);
                if (ec)
                    Log(LogLevel::Error, "cannot load CA file " + settings.ca_file + ": " + ec.message());
            }
            tls->set_verify_mode(ssl::verify_peer);
        }
        int attempt = 0;
        while (my_epoch == epoch && !closed) {
            state = ConnectionState::Connecting;
            SessionOutcome outcome;
            if (tls)
                outcome = co_await RunSession<beast::ssl_stream<PacedStream>>(*where, io, *tls);
            else
                outcome = co_await RunSession<PacedStream>(*where, io);
            if (my_epoch != epoch || closed)
                co_return;
            if (outcome.connected) {
                attempt = 0;
                Log(LogLevel::Info, "disconnected: " + outcome.reason);
            } else if (!outcome.connect_error_sent) {
                Log(LogLevel::Warn, "connection failed: " + outcome.reason);
                PostConnectError(Json{{"message", outcome.reason}});
            }
            if (outcome.reconnect == Reconnect::No || !settings.reconnect) {
                state = ConnectionState::Idle;
                co_return;
            }
            const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            const auto delay =
                detail::ReconnectDelay(attempt++, settings.reconnect_first_delay,
                                       settings.reconnect_max_delay, settings.randomisation, unit);
            state = ConnectionState::Waiting;
            retry_timer.expires_after(delay);
            co_await retry_timer.async_wait(kTuple);
        }
    }

    void EmitOnIo(std::uint64_t generation, std::string name, Json payload, std::uint64_t ack_token) {
        auto s = session;
        if (!s || !s->connected || s->generation != generation) {
            Log(LogLevel::Warn, "emit \"" + name + "\" dropped: the connection it was made on is gone");
            if (ack_token)
                PostDropAck(ack_token);
            return;
        }
        std::optional<std::uint64_t> id;
        if (ack_token)
            id = s->next_ack_id++;
        std::string frame = EncodeEvent(name, Json::array({std::move(payload)}), id);
        if (s->max_payload > 0 && frame.size() > static_cast<std::size_t>(s->max_payload)) {
            Log(LogLevel::Warn, "emit \"" + name + "\" dropped: larger than the server accepts");
            if (ack_token)
                PostDropAck(ack_token);
            return;
        }
        if (id)
            s->ack_tokens[*id] = ack_token;
        s->Send(std::move(frame));
    }

    void StopOnIo() {
        closed = true;
        ++epoch;
        retry_timer.cancel();
        if (session)
            session->CloseGracefully();
    }
};

SocketIoClient::SocketIoClient(Post post, SocketIoSettings settings)
    : m_impl(std::make_unique<Impl>(std::move(post), std::move(settings))) {
    m_impl->thread = std::thread([impl = m_impl.get()] {
        // Read pauses are a fraction of a millisecond; the default 50 us of timer slack would stretch them.
        prctl(PR_SET_TIMERSLACK, 1000UL);
        impl->io.run();
    });
}

SocketIoClient::~SocketIoClient() {
    m_impl->main->alive = false;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        impl->closed = true;
        ++impl->epoch;
        impl->retry_timer.cancel();
        if (impl->session)
            impl->session->Abort("io client disconnect", Reconnect::No);
    });
    m_impl->work.reset();
    m_impl->thread.join();
}

void SocketIoClient::Connect(std::string url) {
    asio::post(m_impl->io, [impl = m_impl.get(), url = std::move(url)]() mutable {
        impl->closed = false;
        const auto my_epoch = ++impl->epoch;
        impl->retry_timer.cancel();
        if (impl->session)
            impl->session->Abort("io client disconnect", Reconnect::No);
        impl->state = ConnectionState::Connecting;
        asio::co_spawn(impl->io, impl->RunLoop(my_epoch, std::move(url)), asio::detached);
    });
}

void SocketIoClient::Close() {
    m_impl->state = ConnectionState::Closed;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        impl->StopOnIo();
        impl->state = ConnectionState::Closed;
    });
}

SocketIoClient::HandlerId SocketIoClient::On(std::string name, EventHandler handler) {
    return m_impl->main->handlers.Add(std::move(name), std::move(handler));
}

SocketIoClient::HandlerId SocketIoClient::OnAny(EventHandler handler) {
    return m_impl->main->handlers.AddAny(std::move(handler));
}

void SocketIoClient::Off(HandlerId id) {
    m_impl->main->handlers.Remove(id);
}

void SocketIoClient::Off(std::string_view name) {
    m_impl->main->handlers.Remove(name);
}

EmitResult SocketIoClient::Emit(std::string name, Json payload) {
    return Emit(std::move(name), std::move(payload), {});
}

EmitResult SocketIoClient::Emit(std::string name, Json payload, AckHandler ack) {
    auto& m = *m_impl->main;
    if (m.generation == 0) {
        m_impl->Log(LogLevel::Warn, "emit \"" + name + "\" dropped: not connected");
        return EmitResult::Dropped;
    }
    std::uint64_t token = 0;
    if (ack) {
        token = m.next_ack_token++;
        m.acks.emplace(token, MainSide::PendingAck{m.generation, std::move(ack)});
    }
    asio::post(m_impl->io, [impl = m_impl.get(), generation = m.generation, name = std::move(name),
                            payload = std::move(payload), token]() mutable {
        impl->EmitOnIo(generation, std::move(name), std::move(payload), token);
    });
    return EmitResult::Sent;
}

std::string SocketIoClient::SessionId() const {
    return m_impl->main->sid;
}

bool SocketIoClient::IsAlive() const {
    return m_impl->alive_flag;
}

ConnectionState SocketIoClient::State() const {
    return m_impl->state;
}

} // namespace vexo::net
