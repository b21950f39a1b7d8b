// What the device's addresses say (its IPv6 address, whether any network is reachable), kept
// between frames and looked up again only when the kernel reports that addresses or links
// changed, so that a watch run every frame costs one system call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vexo::shell {

// Opens the routing socket that hears of address and link changes: non-blocking, close-on-exec,
// bound to the link, IPv4 address and IPv6 address groups. -1 when the system refuses.
int OpenAddressNewsSocket();

// Whether anything changed since the last question, as the kernel tells it over a routing socket.
// Owns the socket; without one (it could not be opened, or it failed later) every question is
// answered yes.
class AddressNews {
public:
    using OpenSocket = std::function<int()>;

    // `open` returns a socket that this object owns and closes, or -1.
    explicit AddressNews(OpenSocket open = OpenAddressNewsSocket);
    ~AddressNews();
    AddressNews(const AddressNews&) = delete;
    AddressNews& operator=(const AddressNews&) = delete;

    // True on the first call, after any message (all pending ones are read), after the kernel
    // dropped messages for want of room, and on every call when not watching. One non-blocking
    // read when nothing happened.
    bool Changed();
    bool Watching() const { return m_fd >= 0; }

private:
    void StopWatching(const char* why);

    int m_fd = -1;
    bool m_first = true;
};

// The last result of a lookup, renewed when AddressNews says something changed.
template <typename T> class WatchedValue {
public:
    using Lookup = std::function<T()>;

    WatchedValue(Lookup lookup, AddressNews::OpenSocket open)
        : m_news(std::move(open))
        , m_lookup(std::move(lookup)) {}

    // The lookup's result as of the last change the kernel reported.
    T Current() {
        if (m_news.Changed()) {
            m_last = m_lookup();
        }
        return m_last;
    }
    bool Watching() const { return m_news.Watching(); }

private:
    AddressNews m_news;
    Lookup m_lookup;
    T m_last{};
};

// The device's IPv6 address (IPManager::GetIP) unless another lookup is given.
class WatchedAddress : public WatchedValue<std::optional<std::string>> {
public:
    explicit WatchedAddress(Lookup lookup = DeviceIPv6, AddressNews::OpenSocket open = OpenAddressNewsSocket)
        : WatchedValue(std::move(lookup), std::move(open)) {}

    static std::optional<std::string> DeviceIPv6();
};

} // namespace vexo::shell
