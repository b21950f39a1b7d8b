/*
 * Runs the connection loop on the I/O thread and carries its results to the owner's thread.
 * Events, acks and connection changes become Delivery items in a shared outbox, and one posted
 * drain runs them in order against MainSide. RunLoop builds a session for each attempt, RunSession
 * awaits it, and the outcome decides whether another attempt follows. The epoch and the closed
 * flag stop a loop that has been replaced or shut down, while the generation ties emits, pending
 * acks and disconnects to one connection.
 */
#include "net/detail/SocketIoCore.h"

#include "net/SocketIoPacket.h"
#include "net/TransportRule.h"
#include "net/detail/SocketIoSession.h"
#include "net/detail/SocketUrl.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace vexo::net::detail {

namespace asio = boost::asio;

void MainSide::RunAck(std::uint64_t token, const Json& args) {
    const auto it = acks.find(token);
    if (it == acks.end()) {
        return;
    }
    // The entry leaves the map before the handler runs, so a token fires at most once and a
    // handler that changes the map cannot invalidate the iterator in use.
    auto handler = std::move(it->second.handler);
    acks.erase(it);
    if (handler) {
        handler(args);
    }
}

void Delivery::Run(MainSide& m) {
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

SocketIoCore::SocketIoCore(Post post_fn, SocketIoSettings s)
    : post(std::move(post_fn))
    , settings(std::move(s))
    , work(asio::make_work_guard(io))
    , retry_timer(io)
    , rng(std::random_device{}()) {}

void SocketIoCore::ToMain(Delivery item, Flush flush) {
    {
        std::lock_guard lock(outbox->mutex);
        outbox->batch.push_back(std::move(item));
        // The size is taken after the push, so the 64th item goes past this branch and flushes. An
        // item sent with Flush::Now also takes the held ones along, ahead of itself, which keeps
        // the order.
        if (flush == Flush::Later && outbox->batch.size() < kMaxBatch) {
            ++frames_handled;
            ScheduleIdleFlush();
            return;
        }
    }
    FlushToMain();
}

void SocketIoCore::ToMain(std::function<void(MainSide&)> fn) {
    Delivery item;
    item.call = std::move(fn);
    ToMain(std::move(item));
}

void SocketIoCore::ScheduleIdleFlush() {
    if (idle_flush_pending) {
        return;
    }
    idle_flush_pending = true;
    // Two hops: the first runs before the completion of a read started after this frame (if
    // that read found bytes waiting), so the check itself comes after it.
    asio::post(io, [this] { asio::post(io, [this, seen = frames_handled] { IdleFlush(seen); }); });
}

void SocketIoCore::IdleFlush(std::uint64_t seen) {
    // Example: with seen at 5 and two more frames held since, the count is 7, so another round is
    // posted with 7. If that round still finds 7, the batch is flushed.
    if (frames_handled != seen) {
        asio::post(io, [this, now = frames_handled] { IdleFlush(now); });
        return;
    }
    idle_flush_pending = false;
    FlushToMain();
}

void SocketIoCore::FlushToMain() {
    {
        std::lock_guard lock(outbox->mutex);
        // A drain that has not run yet will take whatever is in the batch by then, so a second
        // post would only wake the owner for nothing.
        if (outbox->batch.empty() || outbox->drain_posted) {
            return;
        }
        outbox->drain_posted = true;
    }
    // Captures the shared main side and outbox but not the core, so the closure stays valid if it
    // runs after the core is destroyed.
    post([m = main, box = outbox] {
        std::vector<Delivery> due;
        {
            std::lock_guard lock(box->mutex);
            due.swap(box->batch);
            // Reset under the same lock as the swap: an item added afterwards finds no drain
            // pending and posts its own. The handlers then run without the lock, so the I/O thread
            // can keep adding.
            box->drain_posted = false;
        }
        for (auto& item : due) {
            // Looked up before each item, so a handler that ends the client also stops the rest of
            // the batch.
            if (!m->alive) {
                return;
            }
            item.Run(*m);
        }
        // Give the emptied vector back, so its capacity serves the next batch.
        due.clear();
        std::lock_guard lock(box->mutex);
        // Items may have arrived while the handlers ran. Swapping then would move them into the
        // local vector and lose them.
        if (box->batch.empty()) {
            box->batch.swap(due);
        }
    });
}

void SocketIoCore::PostEvent(std::string name, Json args, Flush flush) {
    Delivery item;
    item.kind = Delivery::Kind::Event;
    item.event = SocketIoEvent{std::move(name), std::move(args)};
    ToMain(std::move(item), flush);
}

void SocketIoCore::PostConnect(std::uint64_t generation, std::string sid) {
    ToMain([generation, sid](MainSide& m) {
        // Set before the event is delivered, so a "connect" handler already sees the new
        // connection's id.
        m.generation = generation;
        m.sid = sid;
        m.Deliver(SocketIoEvent{"connect", Json::array({sid})});
    });
}

void SocketIoCore::PostDisconnect(std::uint64_t generation, std::string reason) {
    ToMain([generation, reason](MainSide& m) {
        // Only the connection announced last may clear this state; a disconnect for another
        // generation does nothing.
        if (m.generation != generation) {
            return;
        }
        m.generation = 0;
        m.sid.clear();
        // Acks belong to their connection: those still open now never fire.
        std::erase_if(m.acks,
                      [generation](const auto& entry) { return entry.second.generation == generation; });
        m.Deliver(SocketIoEvent{"disconnect", Json::array({reason})});
    });
}

void SocketIoCore::PostConnectError(Json data) {
    // An object goes through unchanged, a string "x" becomes {"message": "x"}, and anything else
    // becomes {"message": "error"}.
    Json payload =
        data.is_object() ? std::move(data) : Json{{"message", data.is_string() ? data : Json("error")}};
    PostEvent("connect_error", Json::array({std::move(payload)}));
}

void SocketIoCore::PostAck(std::uint64_t token, Json args) {
    Delivery item;
    item.kind = Delivery::Kind::Ack;
    item.token = token;
    item.event.args = std::move(args);
    ToMain(std::move(item), Flush::Later);
}

void SocketIoCore::PostDropAck(std::uint64_t token) {
    ToMain([token](MainSide& m) { m.acks.erase(token); });
}

asio::awaitable<SessionOutcome> SocketIoCore::RunSession(std::shared_ptr<SessionBase> s) {
    session = s;
    auto outcome = co_await s->Run();
    // A session that joined its namespace gets its disconnect posted here, however it ended.
    if (outcome.connected || s->connected) {
        outcome.connected = true;
        PostDisconnect(s->generation, outcome.reason);
    }
    // Cleared only while it is still this session, so one stored meanwhile by another loop stays
    // reachable for emits.
    if (session == s) {
        session.reset();
    }
    co_return outcome;
}

asio::awaitable<void> SocketIoCore::RunLoop(std::uint64_t my_epoch, std::string url) {
    const auto where = ParseSocketUrl(url);
    if (!where) {
        // Without its query: a query may carry credentials.
        Log(LogLevel::Error, "not a socket.io URL: " + url.substr(0, url.find('?')));
        PostConnectError(Json{{"message", "invalid URL"}});
        state = ConnectionState::Idle;
        co_return;
    }
    if (!TransportAllowed(url, Transport::WebSocket)) {
        Log(LogLevel::Error, "refused " + url.substr(0, url.find('?')) +
                                 ": a socket address must use wss (ws only to this machine)");
        PostConnectError(Json{{"message", "insecure URL"}});
        state = ConnectionState::Idle;
        co_return;
    }
    std::shared_ptr<asio::ssl::context> tls;
    if (where->tls) {
        // Made once and held here across the attempts, because the sessions receive only a
        // reference to it.
        tls = MakeTlsContext(settings);
    }
    int attempt = 0;
    while (my_epoch == epoch && !closed) {
        state = ConnectionState::Connecting;
        // Chosen apart from the co_await: with a conditional expression in the co_await operand,
        // GCC 12 built the TLS session for a plain URL.
        std::shared_ptr<SessionBase> next;
        if (tls) {
            next = MakeTlsSession(*this, *where, *tls);
        } else {
            next = MakePlainSession(*this, *where);
        }
        auto outcome = co_await RunSession(std::move(next));
        // Things may have changed during the await. A replaced loop leaves without reporting the
        // outcome or touching the state.
        if (my_epoch != epoch || closed) {
            co_return;
        }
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
        // The attempt number is used before it is raised: with a first delay of 1000 ms and no
        // spread, the waits are 1000, 2000, 4000 and so on up to the maximum. A session that
        // connected restarts the series.
        const auto delay = ReconnectDelay(attempt++, settings.reconnect_first_delay,
                                          settings.reconnect_max_delay, settings.randomisation, unit);
        state = ConnectionState::Waiting;
        retry_timer.expires_after(delay);
        // Cancelling the timer gives an error value here instead of an exception, so the loop
        // wakes and its own condition decides whether to go on.
        co_await retry_timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

void SocketIoCore::EmitOnIo(std::uint64_t generation, std::string name, Json payload,
                            std::uint64_t ack_token) {
    auto s = session;
    if (!s || !s->connected || s->generation != generation) {
        Log(LogLevel::Warn, "emit \"" + name + "\" dropped: the connection it was made on is gone");
        if (ack_token) {
            PostDropAck(ack_token);
        }
        return;
    }
    std::optional<std::uint64_t> id;
    // Token 0 means no ack is wanted. The id is optional instead, because 0 is a valid id, the
    // first on each connection.
    if (ack_token) {
        id = s->next_ack_id++;
    }
    std::string frame = EncodeEvent(name, Json::array({std::move(payload)}), id);
    if (s->max_payload > 0 && frame.size() > static_cast<std::size_t>(s->max_payload)) {
        Log(LogLevel::Warn, "emit \"" + name + "\" dropped: larger than the server accepts");
        if (ack_token) {
            PostDropAck(ack_token);
        }
        return;
    }
    if (id) {
        // Recorded after the size check, so a dropped emit leaves no entry, and before Send, so
        // the answer finds its token.
        s->ack_tokens[*id] = ack_token;
    }
    s->Send(std::move(frame));
}

void SocketIoCore::StopOnIo() {
    closed = true;
    // RunLoop stops at its next check of these values. The cancel wakes it from a retry delay, and
    // closing the session lets a running attempt return.
    ++epoch;
    retry_timer.cancel();
    if (session) {
        session->CloseGracefully();
    }
}

} // namespace vexo::net::detail
