#include "DevServer.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <random>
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
    std::vector<std::string> args = {VEXO_NODE,    std::string(VEXO_SOURCE_ROOT) + "/devserver/server.js",
                                     "--port",     "0",
                                     "--data",     m_data.string(),
                                     "--print-otp"};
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
    // A fresh data folder starts with the creation of its embedded database, which takes a few
    // seconds on a busy machine.
    m_changed.wait_for(lock, std::chrono::seconds(30), [this] {
        return !m_api_base.empty() || m_output.find("\n#exit") != std::string::npos;
    });
}

namespace {

// The API address from the server's "listening on http://.../api/" line, once it is whole.
std::string ListeningAddress(const std::string& output) {
    static constexpr std::string_view kLead = "listening on ";
    const std::size_t lead = output.find(kLead);
    if (lead == std::string::npos) {
        return {};
    }
    const std::size_t start = lead + kLead.size();
    const std::size_t end = output.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) {
        return {};
    }
    const std::string address = output.substr(start, end - start);
    if (address.rfind("http://", 0) != 0 || address.size() < 5 ||
        address.substr(address.size() - 5) != "/api/") {
        return {};
    }
    return address;
}

} // namespace

void DevServer::Reader(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(m_mutex);
        m_output.append(buffer, static_cast<std::size_t>(n));
        if (m_api_base.empty()) {
            m_api_base = ListeningAddress(m_output);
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
    // The server prints each number in its E.164 form; ten digits are an Indian number.
    const std::string prefix = "OTP " + (mobile.size() == 10 ? "+91" + mobile : mobile) + " ";
    std::string code;
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] {
        std::size_t found = 0;
        for (std::size_t at = m_output.find(prefix); at != std::string::npos;
             at = m_output.find(prefix, at + 1)) {
            const std::string digits = m_output.substr(at + prefix.size(), 6);
            if (digits.size() == 6 && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
                ++found;
                code = digits;
            }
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
