// What the program can tell about the machine: identity, hardware, network reachability and
// interface addresses, and opening a URL in the desktop's handler.
#pragma once

#include "Result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::engine {

struct DeviceInfo {
    // Stable for this machine and user, and not the raw machine id (a hash of it).
    std::string unique_id;
    std::string name;      // host name
    std::string model;     // board or product name, "Unknown" when the system does not say
    std::string os;        // e.g. "Linux 6.1.0 (Debian GNU/Linux 12)"
    std::string processor; // CPU model name
    int processor_count = 0;
    std::int64_t memory_mb = 0;
};

enum class AddressFamily { IPv4, IPv6 };

struct InterfaceAddress {
    std::string interface_name;
    AddressFamily family = AddressFamily::IPv4;
    std::string address; // numeric form, e.g. "192.168.1.20" or "fe80::1"
    bool loopback = false;
    bool up = false;
};

// As the phone platform reports it: no network, mobile data, or a local network (Wi-Fi,
// Ethernet). A desktop never reports mobile data.
enum class Reachability { NotReachable, ViaCarrierDataNetwork, ViaLocalAreaNetwork };

// Reads the machine's description (best effort: fields the system does not offer stay empty).
DeviceInfo ReadDeviceInfo();
// Every address of every interface, from getifaddrs.
[[nodiscard]] Result<std::vector<InterfaceAddress>> ListInterfaceAddresses();
// Reachable through a local network when some interface that is up and not loopback has an
// address.
Reachability ReachabilityOf(const std::vector<InterfaceAddress>& addresses);
Reachability CurrentReachability();

// The program and arguments that open `url`: {"xdg-open", url}. Fails for text that is not an
// absolute URL ("scheme:rest", scheme of letters, digits, '+', '-', '.'), or that holds spaces or
// control characters, so nothing can pass for an option or a second argument.
[[nodiscard]] Result<std::vector<std::string>> OpenUrlCommand(std::string_view url);

// Starts argv[0] (looked up on PATH) with the given arguments, without a shell and without
// waiting for it; the child is reaped in the background, and `exited` (when given) gets its
// exit code there, on the reaping thread (-1 when it ended by a signal).
[[nodiscard]] Result<void> SpawnDetached(const std::vector<std::string>& argv,
                                         std::function<void(int exit_code)> exited = {});

// Starts the desktop's handler for `url` without a shell (posix_spawnp; the URL is one argument)
// and does not wait for it. Fails when the URL is refused or the program cannot start; a handler
// that starts and then finds nothing to open the link with exits non-zero, which `exited`
// reports (on another thread).
[[nodiscard]] Result<void> OpenUrl(std::string_view url, std::function<void(int exit_code)> exited = {});

} // namespace vexo::engine
