// Event handlers by name, shared by the real and the fake socket client. Owner's thread only.
#pragma once

#include "net/SocketIoClient.h"

#include <memory>
#include <string>
#include <vector>

namespace vexo::net::detail {

class HandlerRegistry {
public:
    using HandlerId = ISocketIoClient::HandlerId;

    HandlerId Add(std::string name, ISocketIoClient::EventHandler handler);
    HandlerId AddAny(ISocketIoClient::EventHandler handler);
    void Remove(HandlerId id);
    void Remove(std::string_view name);
    std::size_t Size() const { return m_entries.size(); }

    // Calls the named handlers, then the catch-all ones. Works on a snapshot, so handlers may add
    // or remove handlers; one removed before its turn is skipped. Stops when `alive` turns false.
    void Deliver(const SocketIoEvent& event, const bool& alive) const;

private:
    struct Entry {
        HandlerId id;
        std::string name;
        bool any;
        std::shared_ptr<ISocketIoClient::EventHandler> handler;
    };
    bool Registered(HandlerId id) const;

    std::vector<Entry> m_entries;
    HandlerId m_next = 1;
};

} // namespace vexo::net::detail
