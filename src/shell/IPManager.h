// The local address of this device in one family, used to notice a change of network.
#pragma once

#include "engine/Device.h"

#include <optional>
#include <string>
#include <vector>

namespace vexo::shell {

enum class ADDRESSFAM { IPv4 = 0, IPv6 = 1 };

class IPManager {
public:
    // The last address of the family over every interface of this device, in the system's
    // order; empty text when there is none; nullopt when IPv6 is asked and the system has no
    // IPv6 support.
    static std::optional<std::string> GetIP(ADDRESSFAM Addfam);

    // The same over a given list of addresses.
    static std::optional<std::string>
    GetIP(ADDRESSFAM Addfam, const std::vector<engine::InterfaceAddress>& addresses, bool ipv6_supported);
    // Whether this system can open IPv6 sockets.
    static bool OSSupportsIPv6();
};

} // namespace vexo::shell
