/*
 * Runs the proxy script as a child process and talks to it in lines: commands go down a pipe to
 * its standard input, answers come back on its standard output. A reader thread gathers the output
 * under the mutex, and `m_taken` marks how far it has been consumed. The constructor consumes the
 * greeting line that carries the port; after that each command waits for the next whole line and
 * takes it as its answer, so commands have to be sent one at a time.
 */
#include "FaultProxy.h"

#include <csignal>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vexo::testing {

FaultProxy::FaultProxy(int upstream_port) {
    std::vector<std::string> args = {VEXO_NODE,
                                     std::string(VEXO_SOURCE_ROOT) + "/devserver/tools/fault-proxy.js",
                                     "--upstream", std::to_string(upstream_port)};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int in[2];
    int out[2];
    if (::pipe(in) != 0) {
        return;
    }
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child drops its copy of the command pipe's write end. If it kept it, closing the
    // parent's end would not bring the end of input that tells the proxy to finish.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    m_pid = pid;
    m_input = in[1];
    m_reader = std::thread([this, fd = out[0]] { Reader(fd); });

    static constexpr std::string_view kLead = "fault-proxy listening on 127.0.0.1:";
    std::unique_lock lock(m_mutex);
    // The wait ends at the first whole line or when the output closes, so a proxy that dies at
    // once does not cost the full 20 seconds.
    m_changed.wait_for(lock, std::chrono::seconds(20),
                       [this] { return m_closed || m_output.find('\n') != std::string::npos; });
    const std::size_t end = m_output.find('\n');
    if (end == std::string::npos || m_output.rfind(kLead, 0) != 0) {
        return;
    }
    // The port is the text between the lead and the line end: "...127.0.0.1:4242" gives 4242. Any
    // other first line returned above and left the port 0.
    m_port = std::stoi(m_output.substr(kLead.size(), end - kLead.size()));
    m_taken = end + 1;
}

FaultProxy::~FaultProxy() {
    if (m_input >= 0) {
        ::close(m_input);
    }
    if (m_pid > 0) {
        // The proxy ends when its input closes; a stuck one is stopped.
        for (int i = 0; i < 100; ++i) {
            // Up to 100 polls 20 ms apart give the proxy about two seconds to end by itself.
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

net::Json FaultProxy::Command(const std::string& line, std::chrono::milliseconds wait) {
    if (m_input < 0) {
        return {};
    }
    const std::string text = line + "\n";
    // A partial write counts as failure, as the proxy would not have the whole line.
    if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return {};
    }
    std::unique_lock lock(m_mutex);
    const bool answered = m_changed.wait_for(
        lock, wait, [this] { return m_closed || m_output.find('\n', m_taken) != std::string::npos; });
    // Looked up again after the wait, since the output may have closed with or without a last
    // answer in it.
    const std::size_t end = m_output.find('\n', m_taken);
    if (!answered || end == std::string::npos) {
        return {};
    }
    const std::string answer = m_output.substr(m_taken, end - m_taken);
    m_taken = end + 1;
    // Parsing does not throw; a line that is not JSON comes back as a discarded value.
    return net::Json::parse(answer, nullptr, false);
}

void FaultProxy::Reader(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(m_mutex);
        m_output.append(buffer, static_cast<std::size_t>(n));
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

} // namespace vexo::testing
