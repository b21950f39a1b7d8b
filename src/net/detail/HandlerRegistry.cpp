/*
 * Keeps named and catch-all handlers in one list in order of registration, and delivers an event
 * by first collecting the matching ones, then calling them. Handlers may therefore change the list
 * while a delivery is running.
 */
#include "net/detail/HandlerRegistry.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace vexo::net::detail {

HandlerRegistry::HandlerId HandlerRegistry::Add(std::string name, ISocketIoClient::EventHandler handler) {
    // Ids are not reused, so an id collected by a running delivery cannot match a handler added
    // later.
    const auto id = m_next++;
    m_entries.push_back(
        {id, std::move(name), false, std::make_shared<ISocketIoClient::EventHandler>(std::move(handler))});
    return id;
}

HandlerRegistry::HandlerId HandlerRegistry::AddAny(ISocketIoClient::EventHandler handler) {
    const auto id = m_next++;
    m_entries.push_back(
        {id, std::string(), true, std::make_shared<ISocketIoClient::EventHandler>(std::move(handler))});
    return id;
}

void HandlerRegistry::Remove(HandlerId id) {
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
}

void HandlerRegistry::Remove(std::string_view name) {
    // Catch-all entries carry an empty name; the flag test keeps them when an empty name is
    // removed.
    std::erase_if(m_entries, [name](const Entry& e) { return !e.any && e.name == name; });
}

bool HandlerRegistry::Registered(HandlerId id) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
}

void HandlerRegistry::Deliver(const SocketIoEvent& event, const bool& alive) const {
    // A few handlers stay on the stack; the shared pointers keep a handler alive while it runs,
    // even when it removes itself.
    boost::container::small_vector<std::pair<HandlerId, std::shared_ptr<ISocketIoClient::EventHandler>>, 8>
        due;
    for (const auto& e : m_entries) {
        if (!e.any && e.name == event.name)
            due.emplace_back(e.id, e.handler);
    }
    for (const auto& e : m_entries) {
        if (e.any)
            due.emplace_back(e.id, e.handler);
    }
    for (const auto& [id, handler] : due) {
        // Read through the reference before each call, so a handler that ends its owner stops the
        // rest. The flag itself must outlive the delivery.
        if (!alive)
            return;
        if (Registered(id))
            (*handler)(event);
    }
}

} // namespace vexo::net::detail
