/*
 * Splits the client between two threads that share one core. Public calls run on the owner's
 * thread and use the handler table, ack table and session id in the core's main side; work on the
 * connection is posted as closures to the I/O context, run by the thread the constructor starts.
 * Emit takes a payload only once the main side has a non-zero generation. Connect and Close return
 * before their closures have run.
 */
#include "net/SocketIoClient.h"

#include "net/detail/SocketIoCore.h"
#include "net/detail/SocketIoSession.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <sys/prctl.h>

namespace vexo::net {

namespace asio = boost::asio;
using detail::Reconnect;

const Json& FirstArgument(const Json& args) {
    // Static, so the returned reference stays valid after the call. The other return borrows from
    // `args` and lives only as long as it does.
    static const Json kNull;
    if (!args.is_array() || args.empty()) {
        return kNull;
    }
    return args.front();
}

const Json& SocketIoEvent::Payload() const {
    return FirstArgument(args);
}

SocketIoClient::SocketIoClient(Post post, SocketIoSettings settings)
    : m_core(std::make_unique<detail::SocketIoCore>(std::move(post), std::move(settings))) {
    m_core->thread = std::thread([core = m_core.get()] {
        // Read pauses are a fraction of a millisecond; the default 50 us of timer slack would stretch them.
        prctl(PR_SET_TIMERSLACK, 1000UL);
        core->io.run();
    });
}

SocketIoClient::~SocketIoClient() {
    m_core->main->alive = false;
    asio::post(m_core->io, [core = m_core.get()] {
        core->closed = true;
        ++core->epoch;
        core->retry_timer.cancel();
        if (core->session) {
            core->session->Abort("io client disconnect", Reconnect::No);
        }
    });
    // run() returns once the work guard is gone and the remaining handlers are done. Joining
    // before m_core is freed keeps the raw core pointers in posted closures valid.
    m_core->work.reset();
    m_core->thread.join();
}

void SocketIoClient::Connect(std::string url) {
    asio::post(m_core->io, [core = m_core.get(), url = std::move(url)]() mutable {
        core->closed = false;
        const auto my_epoch = ++core->epoch;
        core->retry_timer.cancel();
        if (core->session) {
            core->session->Abort("io client disconnect", Reconnect::No);
        }
        core->state = ConnectionState::Connecting;
        asio::co_spawn(core->io, core->RunLoop(my_epoch, std::move(url)), asio::detached);
    });
}

void SocketIoClient::Close() {
    // Set here so State() answers Closed at once, and again on the I/O thread because a Connect
    // closure still queued ahead would put Connecting back.
    m_core->state = ConnectionState::Closed;
    asio::post(m_core->io, [core = m_core.get()] {
        core->StopOnIo();
        core->state = ConnectionState::Closed;
    });
}

SocketIoClient::HandlerId SocketIoClient::On(std::string name, EventHandler handler) {
    return m_core->main->handlers.Add(std::move(name), std::move(handler));
}

SocketIoClient::HandlerId SocketIoClient::OnAny(EventHandler handler) {
    return m_core->main->handlers.AddAny(std::move(handler));
}

void SocketIoClient::Off(HandlerId id) {
    m_core->main->handlers.Remove(id);
}

void SocketIoClient::Off(std::string_view name) {
    m_core->main->handlers.Remove(name);
}

EmitResult SocketIoClient::Emit(std::string name, Json payload) {
    return Emit(std::move(name), std::move(payload), {});
}

EmitResult SocketIoClient::Emit(std::string name, Json payload, AckHandler ack) {
    auto& m = *m_core->main;
    if (m.generation == 0) {
        m_core->Log(LogLevel::Warn, "emit \"" + name + "\" dropped: not connected");
        return EmitResult::Dropped;
    }
    // Stays 0 when no ack handler was given. Otherwise the handler waits in the main side's table
    // and only its token crosses to the I/O thread.
    std::uint64_t token = 0;
    if (ack) {
        token = m.next_ack_token++;
        m.acks.emplace(token, detail::MainSide::PendingAck{m.generation, std::move(ack)});
    }
    asio::post(m_core->io, [core = m_core.get(), generation = m.generation, name = std::move(name),
                            payload = std::move(payload), token]() mutable {
        core->EmitOnIo(generation, std::move(name), std::move(payload), token);
    });
    return EmitResult::Sent;
}

std::string SocketIoClient::SessionId() const {
    return m_core->main->sid;
}

bool SocketIoClient::IsAlive() const {
    return m_core->alive_flag;
}

ConnectionState SocketIoClient::State() const {
    return m_core->state;
}

} // namespace vexo::net
