// Address lookup over the engine's interface list.
#include "shell/IPManager.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::shell {

// A failed listing gives empty text, not nullopt, so nullopt keeps its single meaning of no IPv6
// support. The support test is done first, hence the plain `true` passed on below.
std::optional<std::string> IPManager::GetIP(ADDRESSFAM Addfam) {
    if (Addfam == ADDRESSFAM::IPv6 && !OSSupportsIPv6()) {
        return std::nullopt;
    }
    auto addresses = engine::ListInterfaceAddresses();
    if (!addresses) {
        return std::string();
    }
    return GetIP(Addfam, addresses.Value(), true);
}

std::optional<std::string> IPManager::GetIP(ADDRESSFAM Addfam,
                                            const std::vector<engine::InterfaceAddress>& addresses,
                                            bool ipv6_supported) {
    if (Addfam == ADDRESSFAM::IPv6 && !ipv6_supported) {
        return std::nullopt;
    }
    const engine::AddressFamily wanted =
        Addfam == ADDRESSFAM::IPv6 ? engine::AddressFamily::IPv6 : engine::AddressFamily::IPv4;
    std::string found;
    for (const engine::InterfaceAddress& address : addresses) {
        // There is no break, so a later match replaces an earlier one: loopback followed by a
        // wireless address yields the wireless one.
        if (address.family == wanted) {
            found = address.address;
        }
    }
    return found;
}

bool IPManager::OSSupportsIPv6() {
    // Opening a datagram socket sends nothing; any failure counts as no support.
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace vexo::shell
