// The device's IPv6 address, kept between frames and looked up again only when the kernel reports
// that addresses or links changed, so that a watch run every frame costs one system call.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vexo::shell {

// Opens the routing socket that hears of address and link changes: non-blocking, close-on-exec,
// bound to the IPv6 address and link groups. -1 when the system refuses.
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
class WatchedAddress {
public:
    using Lookup = std::function<std::optional<std::string>()>;

    // `lookup` defaults to the device's IPv6 address (IPManager::GetIP).
    explicit WatchedAddress(Lookup lookup = DeviceIPv6, AddressNews::OpenSocket open = OpenAddressNewsSocket);

    // The lookup's result as of the last change the kernel reported.
    std::optional<std::string> Current();
    bool Watching() const { return m_news.Watching(); }

    static std::optional<std::string> DeviceIPv6();

private:
    AddressNews m_news;
    Lookup m_lookup;
    std::optional<std::string> m_last;
};

} // namespace vexo::shell
