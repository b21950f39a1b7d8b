// A socket client for tests of the code that uses one: no network, no threads. The test plays the
// server: it raises "connect" and "disconnect", pushes events and answers acks, and reads what was
// emitted. It keeps the real client's rules: emits made while disconnected are dropped, acks die
// with their connection, handlers may be removed at any time.
#pragma once

#include "net/SocketIoClient.h"

#include <optional>
#include <string>
#include <vector>

namespace vexo::net {

class FakeSocketIoClient final : public ISocketIoClient {
public:
    struct Emitted {
        std::string name;
        Json payload;
        std::optional<std::uint64_t> ack_id; // set when the emit asked for an ack
        std::uint64_t connection = 0;        // which simulated connection took it (1, 2, ...)
    };

    FakeSocketIoClient();
    ~FakeSocketIoClient() override;

    // ISocketIoClient; deliveries happen at once, on the caller's thread.
    // The connection: it comes up only when the test delivers its "connect".
    ConnectionState State() const override { return m_state; }
    std::string SessionId() const override { return m_sid; }
    bool IsAlive() const override { return !m_sid.empty(); }
    void Connect(std::string url) override;
    void Close() override;
    // Emits are recorded (Sent, Dropped); an ack waits for the test's answer (Ack, AckLast).
    EmitResult Emit(std::string name, Json payload) override;
    EmitResult Emit(std::string name, Json payload, AckHandler ack) override;
    // Handlers, called at once by the test's pushes.
    HandlerId On(std::string name, EventHandler handler) override;
    HandlerId OnAny(EventHandler handler) override;
    void Off(HandlerId id) override;
    void Off(std::string_view name) override;

    // The server's side.
    void SimulateConnect(std::string sid = "fake-sid");              // a new connection; raises "connect"
    void SimulateDisconnect(std::string reason = "transport close"); // drops it; its acks never fire
    void SimulateConnectError(std::string message);
    // Delivers an event, as the server pushing it; ignored (returns false) while disconnected.
    bool Push(std::string name, Json args = Json::array());
    // Answers the ack of an emit of the current connection; false when that ack is not open.
    bool Ack(std::uint64_t ack_id, Json args = Json::array());
    // Answers the ack of the latest open emit of that name.
    bool AckLast(const std::string& name, Json args = Json::array());

    const std::string& Url() const { return m_url; }
    const std::vector<Emitted>& Sent() const { return m_sent; }
    const std::vector<std::string>& Dropped() const { return m_dropped; } // names of dropped emits
    std::size_t HandlerCount() const;
    void ClearSent() { m_sent.clear(); }

private:
    void Deliver(std::string name, Json args);

    struct Registry;
    std::unique_ptr<Registry> m_registry;
    bool m_alive = true;
    std::string m_url;
    std::string m_sid;
    ConnectionState m_state = ConnectionState::Idle;
    std::uint64_t m_connection = 0;
    std::uint64_t m_next_ack = 0;
    std::vector<std::pair<std::uint64_t, AckHandler>> m_acks; // open acks of the current connection
    std::vector<Emitted> m_sent;
    std::vector<std::string> m_dropped;
};

} // namespace vexo::net
