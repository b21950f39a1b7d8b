// Address and link news from the kernel's routing socket, and the address kept between them.
#include "shell/AddressWatch.h"

#include "shell/GameDefaults.h"
#include "shell/IPManager.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::shell {

namespace {

// Reads per question: a burst larger than this (an interface torn down with many addresses) is
// read over the next frames, and the answer is already yes.
constexpr int kMaxReadsPerCall = 64;
// The messages are not parsed (any one means "look again"); a shorter datagram is simply cut.
constexpr std::size_t kReadBytes = 8192;

} // namespace

int OpenAddressNewsSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        const int bind_error = errno;
        ::close(fd);
        errno = bind_error;
        return -1;
    }
    return fd;
}

AddressNews::AddressNews(OpenSocket open)
    : m_fd(open ? open() : -1) {
    if (m_fd < 0) {
        GameDefaults::MyLog("AddressWatch: no routing socket (" + std::string(std::strerror(errno)) +
                            "); the address is looked up on every call");
    }
}

AddressNews::~AddressNews() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool AddressNews::Changed() {
    bool changed = m_first || m_fd < 0;
    m_first = false;
    std::array<char, kReadBytes> buffer;
    for (int reads = 0; m_fd >= 0 && reads < kMaxReadsPerCall; ++reads) {
        const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0) {
            changed = true;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        // ENOBUFS: the receive queue overflowed and messages were lost; what they said is unknown,
        // so look again, and the socket goes on working. Any other error ends the watch.
        changed = true;
        if (errno != ENOBUFS) {
            StopWatching(std::strerror(errno));
        }
    }
    return changed;
}

void AddressNews::StopWatching(const char* why) {
    GameDefaults::MyLog(std::string("AddressWatch: routing socket failed (") + why +
                        "); the address is looked up on every call");
    ::close(m_fd);
    m_fd = -1;
}

std::optional<std::string> WatchedAddress::DeviceIPv6() {
    return IPManager::GetIP(ADDRESSFAM::IPv6);
}

} // namespace vexo::shell
