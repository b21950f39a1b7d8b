// The kept address: looked up once while the kernel is silent, again after its news, on every call
// without a routing socket, and after a real address change in a private network namespace.
#include "shell/AddressWatch.h"

#include "shell/IPManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace vexo::shell {
namespace {

// A lookup that counts its calls and answers what the test sets.
struct CountingLookup {
    int calls = 0;
    std::optional<std::string> answer = std::string("fd00::1");

    WatchedAddress::Lookup Function() {
        return [this] {
            ++calls;
            return answer;
        };
    }
};

// A datagram pair standing in for the routing socket: the source owns one end, the test writes
// "kernel messages" into the other.
class FakeNewsSocket {
public:
    FakeNewsSocket() {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) == 0) {
            m_watch_end = ends[0];
            m_kernel_end = ends[1];
        }
    }
    ~FakeNewsSocket() {
        if (m_kernel_end >= 0) {
            ::close(m_kernel_end);
        }
        if (m_watch_end >= 0) {
            ::close(m_watch_end);
        }
    }
    bool Ok() const { return m_kernel_end >= 0; }
    // Hands the watch end to the source, which closes it.
    AddressNews::OpenSocket Opener() {
        return [this] { return std::exchange(m_watch_end, -1); };
    }
    void Tell(int messages = 1) {
        for (int i = 0; i < messages; ++i) {
            ASSERT_EQ(::send(m_kernel_end, "n", 1, 0), 1);
        }
    }

private:
    int m_watch_end = -1;
    int m_kernel_end = -1;
};

TEST(WatchedAddressTest, LooksUpOnceUntilTheKernelSpeaks) {
    FakeNewsSocket kernel;
    ASSERT_TRUE(kernel.Ok());
    CountingLookup lookup;
    WatchedAddress watched(lookup.Function(), kernel.Opener());
    ASSERT_TRUE(watched.Watching());

    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(watched.Current(), std::optional<std::string>("fd00::1"));
    }
    EXPECT_EQ(lookup.calls, 1);

    // Several messages since the last frame cost one lookup, and are all read.
    lookup.answer = "fd00::2";
    kernel.Tell(3);
    EXPECT_EQ(watched.Current(), std::optional<std::string>("fd00::2"));
    EXPECT_EQ(watched.Current(), std::optional<std::string>("fd00::2"));
    EXPECT_EQ(lookup.calls, 2);

    // A lookup that finds no IPv6 support is kept as well.
    lookup.answer = std::nullopt;
    kernel.Tell();
    EXPECT_EQ(watched.Current(), std::nullopt);
    EXPECT_EQ(watched.Current(), std::nullopt);
    EXPECT_EQ(lookup.calls, 3);
}

TEST(WatchedAddressTest, WithoutARoutingSocketLooksUpOnEveryCall) {
    struct Case {
        const char* name;
        AddressNews::OpenSocket open;
    };
    const Case cases[] = {
        {"the socket cannot be opened", [] { return -1; }},
        {"no opener", nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CountingLookup lookup;
        WatchedAddress watched(lookup.Function(), row.open);
        EXPECT_FALSE(watched.Watching());
        for (int frame = 0; frame < 4; ++frame) {
            lookup.answer = "fd00::" + std::to_string(frame + 1);
            EXPECT_EQ(watched.Current(), lookup.answer);
        }
        EXPECT_EQ(lookup.calls, 4);
    }
}

TEST(WatchedAddressTest, ASocketThatFailsFallsBackToLookingUpEveryCall) {
    // A pipe in place of a socket: every read fails with an error other than "nothing yet".
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    CountingLookup lookup;
    WatchedAddress watched(lookup.Function(), [write_end = ends[1]] { return write_end; });
    ASSERT_TRUE(watched.Watching());
    (void)watched.Current();
    EXPECT_FALSE(watched.Watching());
    (void)watched.Current();
    (void)watched.Current();
    EXPECT_EQ(lookup.calls, 3);
    ::close(ends[0]);
}

// What the child in its own network namespace reports by its exit code.
enum ChildResult : int {
    kChildOk = 0,
    kChildNotPermitted = 77,
    kChildNoIPv6 = 78,
    kChildLoopbackDown = 10,
    kChildNotWatching = 11,
    kChildLookedUpWithoutNews = 12,
    kChildAddressNotAdded = 13,
    kChildChangeMissed = 14,
    kChildAddressNotRemoved = 15,
    kChildRemovalMissed = 16,
    kChildIPv4ChangeMissed = 17,
};

// The kernel's IPv6 address request (struct in6_ifreq of <linux/ipv6.h>).
struct In6Ifreq {
    in6_addr address;
    std::uint32_t prefix_length;
    int interface_index;
};

bool BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// Adds (SIOCSIFADDR) or removes (SIOCDIFADDR) an IPv6 address of the loopback interface.
bool ChangeLoopbackAddress(unsigned long request_code, const char* text) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    In6Ifreq request{};
    request.prefix_length = 128;
    request.interface_index = static_cast<int>(::if_nametoindex("lo"));
    bool ok = request.interface_index > 0 && ::inet_pton(AF_INET6, text, &request.address) == 1;
    ok = ok && ::ioctl(fd, request_code, &request) == 0;
    ::close(fd);
    return ok;
}

int WatchANewAddressInAPrivateNamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return kChildNotPermitted;
    }
    // The loopback's own ::1 goes, so that the address added later is the only one.
    if (!BringLoopbackUp()) {
        return kChildLoopbackDown;
    }
    if (!ChangeLoopbackAddress(SIOCDIFADDR, "::1")) {
        return kChildNoIPv6;
    }
    int calls = 0;
    WatchedAddress watched([&calls] {
        ++calls;
        return WatchedAddress::DeviceIPv6();
    });
    if (!watched.Watching()) {
        return kChildNotWatching;
    }
    const std::optional<std::string> none("");
    if (watched.Current() != none) {
        return kChildNoIPv6;
    }
    (void)watched.Current();
    if (watched.Current() != none || calls != 1) {
        return kChildLookedUpWithoutNews;
    }
    // The kernel queues its notice before the request returns, so the very next call sees it.
    if (!ChangeLoopbackAddress(SIOCSIFADDR, "fd00::5")) {
        return kChildAddressNotAdded;
    }
    if (watched.Current() != std::optional<std::string>("fd00::5")) {
        return kChildChangeMissed;
    }
    if (!ChangeLoopbackAddress(SIOCDIFADDR, "fd00::5")) {
        return kChildAddressNotRemoved;
    }
    if (watched.Current() != none) {
        return kChildRemovalMissed;
    }
    return kChildOk;
}

// The loopback's IPv4 address is replaced (SIOCSIFADDR sets the primary one): the kernel reports
// it on the IPv4 group, which the reachability watch relies on.
int WatchAnIPv4ChangeInAPrivateNamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return kChildNotPermitted;
    }
    if (!BringLoopbackUp()) {
        return kChildLoopbackDown;
    }
    WatchedValue<std::optional<std::string>> watched([] { return IPManager::GetIP(ADDRESSFAM::IPv4); },
                                                     OpenAddressNewsSocket);
    if (!watched.Watching()) {
        return kChildNotWatching;
    }
    if (watched.Current() != std::optional<std::string>("127.0.0.1")) {
        return kChildLookedUpWithoutNews;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const bool parsed = ::inet_pton(AF_INET, "127.0.0.5", &address.sin_addr) == 1;
    std::memcpy(&request.ifr_addr, &address, sizeof(address));
    const bool set = fd >= 0 && parsed && ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!set) {
        return kChildAddressNotAdded;
    }
    if (watched.Current() != std::optional<std::string>("127.0.0.5")) {
        return kChildIPv4ChangeMissed;
    }
    return kChildOk;
}

struct NamespaceCase {
    const char* name;
    int (*child)();
};

class PrivateNamespaceTest : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(PrivateNamespaceTest, SeesTheChange) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        ::_exit(GetParam().child());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    const int code = WEXITSTATUS(status);
    if (code == kChildNotPermitted) {
        GTEST_SKIP() << "no permission for a private network namespace";
    }
    if (code == kChildNoIPv6) {
        GTEST_SKIP() << "no IPv6 in a private network namespace";
    }
    EXPECT_EQ(code, kChildOk) << "10 loopback not up, 11 not watching, 12 looked up without news or "
                                 "a wrong first address, 13 address not added, 14 change missed, "
                                 "15 address not removed, 16 removal missed, 17 IPv4 change missed";
}

INSTANTIATE_TEST_SUITE_P(
    WatchedAddressTest, PrivateNamespaceTest,
    ::testing::Values(NamespaceCase{"IPv6AddedAndRemoved", WatchANewAddressInAPrivateNamespace},
                      NamespaceCase{"IPv4Replaced", WatchAnIPv4ChangeInAPrivateNamespace}),
    [](const ::testing::TestParamInfo<NamespaceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vexo::shell
