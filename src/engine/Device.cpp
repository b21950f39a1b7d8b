// Machine description, network interfaces and opening URLs.
#include "Device.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sstream>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Collects facts about the machine from system files and calls, lists the IP addresses of its
// interfaces, and hands URLs to the desktop. ReadDeviceInfo does not fail: a source that gives
// nothing leads to a substitute or an empty field. CurrentReachability feeds
// ListInterfaceAddresses into ReachabilityOf, which works on a plain vector and asks the system
// nothing. OpenUrl passes its text through OpenUrlCommand before SpawnDetached starts a process;
// the checks live in the former, and SpawnDetached runs whatever it is given.
extern char** environ;

namespace vexo::engine {

namespace {

// An inclusive limit: a URL of exactly 8192 bytes passes.
constexpr std::size_t kMaxUrlBytes = 8192;

// For " a b\n" first is 1 and last is 3, giving the three characters "a b". Text of nothing but
// whitespace must return early, as substr would throw on npos.
std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A file that cannot be opened leaves `line` empty, so callers see a missing file and a blank
// first line alike.
std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trimmed(line);
}

// The value of `key` in a "key: value" or key=value file (cpuinfo, os-release).
std::string FieldOf(const char* path, std::string_view key, char separator) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find(separator);
        // Only the first separator splits the line, so a value may hold more of them. The name is
        // trimmed because cpuinfo pads it with tabs before the colon. The first match wins, which
        // matters there since the fields repeat for each processor.
        if (at == std::string::npos || Trimmed(line.substr(0, at)) != key) {
            continue;
        }
        std::string value = Trimmed(line.substr(at + 1));
        // Strips one outer pair of quotes and leaves escapes inside alone. The size test keeps a
        // lone quote from passing as both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

// Two digits per byte, high half first: 0xa7 becomes "a7", and the 32 bytes make 64 characters. A
// failed digest gives an empty string.
std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

// The zeroed buffer and the byte held back from gethostname keep the name terminated even when it
// is cut short.
std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}

// Compares ranges instead of calling isalpha, so the locale has no say. As the first character
// must be a letter, an accepted URL cannot begin with '-' and be read as an option.
bool SchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

DeviceInfo ReadDeviceInfo() {
    DeviceInfo info;
    info.name = HostName();

    std::string machine_id = FirstLine("/etc/machine-id");
    if (machine_id.empty()) {
        machine_id = FirstLine("/var/lib/dbus/machine-id");
    }
    // Without a machine id the identity rests on the host name, so renaming the host then changes
    // unique_id.
    if (machine_id.empty()) {
        machine_id = "host:" + info.name;
    }
    // Hashed with the user and a purpose label: the raw machine id never leaves the machine.
    info.unique_id =
        Sha256Hex("vexo-device-id\n" + machine_id + "\n" + std::to_string(getuid())).substr(0, 40);

    info.model = FirstLine("/sys/devices/virtual/dmi/id/product_name");
    if (info.model.empty()) {
        info.model = FirstLine("/sys/devices/virtual/dmi/id/board_name");
    }
    if (info.model.empty()) {
        info.model = "Unknown";
    }

    utsname uts{};
    if (uname(&uts) == 0) {
        info.os = std::string(uts.sysname) + " " + uts.release;
    }
    const std::string pretty = FieldOf("/etc/os-release", "PRETTY_NAME", '=');
    if (!pretty.empty()) {
        // Adds the distribution in brackets after the kernel, or lets it stand alone when uname
        // failed.
        info.os += info.os.empty() ? pretty : " (" + pretty + ")";
    }

    info.processor = FieldOf("/proc/cpuinfo", "model name", ':');
    // The library may return 0 when it cannot tell, so 0 means unknown.
    info.processor_count = static_cast<int>(std::thread::hardware_concurrency());
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        // Widened before multiplying, so the byte count is computed in 64 bits: 4194304 pages of
        // 4096 bytes give 16384. sysconf reports failure as -1, hence the test above.
        info.memory_mb = static_cast<std::int64_t>(pages) * page_size / (1024 * 1024);
    }
    return info;
}

Result<std::vector<InterfaceAddress>> ListInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return Fail(std::string("device: getifaddrs failed: ") + std::strerror(errno));
    }
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, and the family is read through this
        // pointer below.
        if (!entry->ifa_addr) {
            continue;
        }
        InterfaceAddress address;
        address.interface_name = entry->ifa_name ? entry->ifa_name : "";
        address.up = (entry->ifa_flags & IFF_UP) != 0;
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // INET6_ADDRSTRLEN is the longer of the two text sizes, so one buffer serves both
        // families.
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) {
                continue;
            }
            address.family = AddressFamily::IPv4;
        } else if (family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text))) {
                continue;
            }
            address.family = AddressFamily::IPv6;
        } else {
            continue; // link-layer and other families carry no IP address
        }
        address.address = text;
        addresses.push_back(std::move(address));
    }
    // Names and addresses were copied into strings, so nothing returned points into the freed
    // list. Skipped entries use `continue`, not a return, and so still lead here.
    freeifaddrs(list);
    return addresses;
}

// One suitable address is enough, and link-local ones count. This shows that an interface is
// configured, not that a remote host answers.
Reachability ReachabilityOf(const std::vector<InterfaceAddress>& addresses) {
    for (const auto& address : addresses) {
        if (address.up && !address.loopback && !address.address.empty()) {
            return Reachability::ViaLocalAreaNetwork;
        }
    }
    return Reachability::NotReachable;
}

// A failed listing is reported as no network; the error text is dropped.
Reachability CurrentReachability() {
    const auto addresses = ListInterfaceAddresses();
    return addresses ? ReachabilityOf(*addresses) : Reachability::NotReachable;
}

Result<std::vector<std::string>> OpenUrlCommand(std::string_view url) {
    if (url.empty()) {
        return Fail("device: empty URL");
    }
    if (url.size() > kMaxUrlBytes) {
        return Fail("device: URL longer than 8 KiB");
    }
    const auto colon = url.find(':');
    // Needs something on both sides of the colon: ":x" and "x:" are refused, "mailto:a" passes. No
    // "//" is asked for.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) {
        return Fail("device: not an absolute URL: " + std::string(url));
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!SchemeCharacter(url[i], i == 0)) {
            return Fail("device: not an absolute URL: " + std::string(url));
        }
    }
    for (const char c : url) {
        // Without the cast, bytes from 0x80 up could be negative and fail the test below; as
        // unsigned they pass, so UTF-8 text is accepted.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) {
            return Fail("device: URL holds a space or control character");
        }
    }
    return std::vector<std::string>{"xdg-open", std::string(url)};
}

Result<void> SpawnDetached(const std::vector<std::string>& argv, std::function<void(int exit_code)> exited) {
    if (argv.empty() || argv[0].empty()) {
        return Fail("device: nothing to start");
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // No shell: every element reaches the program as one argument, as it stands.
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        return Fail("device: cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // Reaped on a helper thread so the child never lingers as a zombie.
    std::thread([pid, exited = std::move(exited)] {
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (exited) {
            exited(reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
    }).detach();
    return Ok();
}

Result<void> OpenUrl(std::string_view url, std::function<void(int exit_code)> exited) {
    auto command = OpenUrlCommand(url);
    if (!command) {
        return command.GetError();
    }
    return SpawnDetached(*command, std::move(exited));
}

} // namespace vexo::engine
