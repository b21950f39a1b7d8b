#include "DevServer.h"

#include <csignal>
#include <random>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexo::testing {
namespace fs = std::filesystem;

DevServer::DevServer(std::vector<std::string> extra_args, fs::path data)
    : m_data(std::move(data)) {
    if (m_data.empty()) {
        std::random_device random;
        m_data = fs::temp_directory_path() /
                 ("vexo-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        m_own_data = true;
    }
    std::vector<std::string> args = {VEXO_NODE, std::string(VEXO_SOURCE_ROOT) + "/devserver/server.js",
                                     "--port",  "0",
                                     "--data",  m_data.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return;
    }
    m_pid = pid;
    m_reader = std::thread([this, fd = pipe_fds[0]] { Reader(fd); });

    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] {
        return !m_api_base.empty() || m_output.find("\n#exit") != std::string::npos;
    });
}

void DevServer::Reader(int fd) {
    static const std::regex listening(R"(listening on (http://\S+/api/))");
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(m_mutex);
        m_output.append(buffer, static_cast<std::size_t>(n));
        std::smatch match;
        if (m_api_base.empty() && std::regex_search(m_output, match, listening)) {
            m_api_base = match[1];
        }
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    m_output += "\n#exit";
    m_changed.notify_all();
}

std::string DevServer::Output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

std::string DevServer::WaitForOtp(const std::string& mobile, std::size_t count,
                                  std::chrono::milliseconds wait) {
    const std::regex line("OTP " + mobile + " ([0-9]{6})");
    std::string code;
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] {
        std::size_t found = 0;
        for (auto it = std::sregex_iterator(m_output.begin(), m_output.end(), line);
             it != std::sregex_iterator(); ++it) {
            ++found;
            code = (*it)[1];
        }
        return found >= count;
    });
    return code;
}

void DevServer::Kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

DevServer::~DevServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_own_data) {
        std::error_code ec;
        fs::remove_all(m_data, ec);
    }
}

} // namespace vexo::testing
