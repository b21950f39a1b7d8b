// The tests' HTTP server: one connection at a time, "Connection: close" on every answer.
#include "LocalApi.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::testing {

namespace {
constexpr std::size_t kMaxRequest = 1 << 20;
constexpr const char* kPrefix = "/api/";
} // namespace

// Binds a loopback socket and starts the serving thread. If a step fails, m_port stays 0 and no
// thread runs, so Started() tells a test whether the server can be used.
LocalApi::LocalApi() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so several test programs can run at once.
    // getsockname below reads the chosen port back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    // Set before the thread starts and not changed afterwards, so Base() and Started() read it
    // without the lock.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

// The order matters: the thread polls and accepts on m_listen, so it is joined before the socket
// is closed.
LocalApi::~LocalApi() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listen >= 0) {
        ::close(m_listen);
    }
}

std::string LocalApi::Base() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + kPrefix;
}

void LocalApi::Answer(const std::string& path, std::string body) {
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(body);
}

// Looks the path up without inserting it, so a path that was not requested yet gives 0.
int LocalApi::Count(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

// Runs on m_thread. Each accepted connection is handled to its end and closed before the next
// accept; up to then further clients wait in the listen queue.
void LocalApi::Serve() {
    while (!m_stop) {
        pollfd waiting{m_listen, POLLIN, 0};
        // The 20 ms limit lets the loop look at m_stop regularly; a wait without limit would leave
        // the destructor's join hanging when no client connects.
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        HandleConnection(fd);
        ::close(fd);
    }
}

// Reads one request, counts its path and sends the body set for it. A client that hangs up, or
// sends nothing for a second before its request is complete, gets no answer and is not counted.
void LocalApi::HandleConnection(int fd) {
    std::string request;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    char buffer[4096];
    while (request.size() < kMaxRequest) {
        pollfd readable{fd, POLLIN, 0};
        if (m_stop || ::poll(&readable, 1, 1000) <= 0) {
            return;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
        if (head_end == std::string::npos) {
            // Searches all the bytes so far, not just the new ones, so a blank line split between
            // two reads is still found.
            head_end = request.find("\r\n\r\n");
            if (head_end == std::string::npos) {
                continue;
            }
            // Header names are case-insensitive; curl sends "Content-Length".
            const auto at = request.find("Content-Length:");
            if (at != std::string::npos && at < head_end) {
                const char* first = request.data() + at + std::strlen("Content-Length:");
                while (*first == ' ') {
                    ++first;
                }
                (void)std::from_chars(first, request.data() + head_end, body_length);
            }
        }
        // The 4 is the length of the blank line's "\r\n\r\n". With head_end at 100 and a body of
        // 20 bytes, the request is complete at 124. Without a length header body_length stays 0
        // and the headers alone are enough.
        if (request.size() >= head_end + 4 + body_length) {
            break;
        }
    }
    if (head_end == std::string::npos) {
        return;
    }
    // "POST /api/auto-login HTTP/1.1"
    const auto space = request.find(' ');
    const auto space2 = request.find(' ', space + 1);
    std::string target = request.substr(space + 1, space2 - space - 1);
    // The query is cut off and then the prefix: "/api/app_version?v=1" is counted as
    // "app_version". A target outside "/api/" keeps its full path as the key.
    target = target.substr(0, target.find('?'));
    std::string path = target.rfind(kPrefix, 0) == 0 ? target.substr(std::strlen(kPrefix)) : target;
    std::string body;
    {
        // The body is copied under the lock and sent after its release, so a slow client does not
        // block Answer() or Count(). The count goes up before the answer is sent: a test that sees
        // it cannot assume that the client has the answer yet.
        std::lock_guard lock(m_mutex);
        ++m_counts[path];
        if (const auto it = m_answers.find(path); it != m_answers.end()) {
            body = it->second;
        }
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test program. send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace vexo::testing
