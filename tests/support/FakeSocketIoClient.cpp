/*
 * Plays a socket connection in memory, with the test in the role of the server. A session id that
 * is not empty means connected, and this one condition decides whether emits are recorded or
 * dropped and whether pushes are delivered. The connect and disconnect steps update id, state and
 * acks first and raise their event afterwards, so a handler already sees the new situation. Events
 * pass through Deliver to the handler registry within the same call.
 */
#include "support/FakeSocketIoClient.h"

#include "net/detail/HandlerRegistry.h"

namespace vexo::net {

struct FakeSocketIoClient::Registry {
    detail::HandlerRegistry handlers;
};

FakeSocketIoClient::FakeSocketIoClient()
    : m_registry(std::make_unique<Registry>()) {}

FakeSocketIoClient::~FakeSocketIoClient() {
    m_alive = false;
}

void FakeSocketIoClient::Connect(std::string url) {
    m_url = std::move(url);
    m_state = ConnectionState::Connecting;
}

void FakeSocketIoClient::Close() {
    // Remembered so that closing a client that never connected raises no event.
    const bool was_connected = !m_sid.empty();
    m_state = ConnectionState::Closed;
    if (was_connected) {
        SimulateDisconnect("io client disconnect");
    }
    // Set again because a "disconnect" handler may have called Connect, which would leave the
    // state at Connecting.
    m_state = ConnectionState::Closed;
}

FakeSocketIoClient::HandlerId FakeSocketIoClient::On(std::string name, EventHandler handler) {
    return m_registry->handlers.Add(std::move(name), std::move(handler));
}

FakeSocketIoClient::HandlerId FakeSocketIoClient::OnAny(EventHandler handler) {
    return m_registry->handlers.AddAny(std::move(handler));
}

void FakeSocketIoClient::Off(HandlerId id) {
    m_registry->handlers.Remove(id);
}

void FakeSocketIoClient::Off(std::string_view name) {
    m_registry->handlers.Remove(name);
}

std::size_t FakeSocketIoClient::HandlerCount() const {
    return m_registry->handlers.Size();
}

EmitResult FakeSocketIoClient::Emit(std::string name, Json payload) {
    return Emit(std::move(name), std::move(payload), {});
}

EmitResult FakeSocketIoClient::Emit(std::string name, Json payload, AckHandler ack) {
    // Also true between Connect and SimulateConnect, so an emit made too early is lost and not
    // queued.
    if (m_sid.empty()) {
        m_dropped.push_back(std::move(name));
        return EmitResult::Dropped;
    }
    std::optional<std::uint64_t> id;
    if (ack) {
        id = m_next_ack++;
        m_acks.emplace_back(*id, std::move(ack));
    }
    m_sent.push_back({std::move(name), std::move(payload), id, m_connection});
    return EmitResult::Sent;
}

void FakeSocketIoClient::SimulateConnect(std::string sid) {
    if (!m_sid.empty()) {
        SimulateDisconnect("transport close");
    }
    ++m_connection;
    // Ack ids start at 0 on every connection, so an id identifies an emit only together with
    // m_connection.
    m_next_ack = 0;
    m_sid = sid;
    m_state = ConnectionState::Connected;
    Deliver("connect", Json::array({std::move(sid)}));
}

void FakeSocketIoClient::SimulateDisconnect(std::string reason) {
    if (m_sid.empty()) {
        return;
    }
    m_sid.clear();
    m_acks.clear();
    // Close has already set Closed and that must stay; a lost connection goes to Waiting.
    if (m_state != ConnectionState::Closed) {
        m_state = ConnectionState::Waiting;
    }
    Deliver("disconnect", Json::array({std::move(reason)}));
}

void FakeSocketIoClient::SimulateConnectError(std::string message) {
    Deliver("connect_error", Json::array({Json{{"message", std::move(message)}}}));
}

bool FakeSocketIoClient::Push(std::string name, Json args) {
    if (m_sid.empty()) {
        return false;
    }
    Deliver(std::move(name), args.is_array() ? std::move(args) : Json::array({std::move(args)}));
    return true;
}

bool FakeSocketIoClient::Ack(std::uint64_t ack_id, Json args) {
    for (auto it = m_acks.begin(); it != m_acks.end(); ++it) {
        if (it->first != ack_id) {
            continue;
        }
        auto handler = std::move(it->second);
        // Moved out and erased before the call, since the handler may emit with a new ack and
        // change the list under the iterator.
        m_acks.erase(it);
        handler(args.is_array() ? args : Json::array({args}));
        return true;
    }
    return false;
}

bool FakeSocketIoClient::AckLast(const std::string& name, Json args) {
    for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it) {
        // Without the connection check an old emit with id 0 could answer the new connection's ack
        // 0.
        if (it->name == name && it->ack_id && it->connection == m_connection) {
            return Ack(*it->ack_id, std::move(args));
        }
    }
    return false;
}

void FakeSocketIoClient::Deliver(std::string name, Json args) {
    m_registry->handlers.Deliver(SocketIoEvent{std::move(name), std::move(args)}, m_alive);
}

} // namespace vexo::net
