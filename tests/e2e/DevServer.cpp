#include "DevServer.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexo::testing {
namespace fs = std::filesystem;

namespace {

// Runs `args` to its end with the output thrown away; true when it exited 0.
bool RunQuietly(std::vector<std::string> args, const fs::path& dir) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The version of the embedded database package the back end has installed, or empty.
std::string EmbeddedDatabaseVersion(const fs::path& devserver) {
    std::ifstream in(devserver / "node_modules/@electric-sql/pglite/package.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    const std::size_t key = json.find("\"version\"");
    const std::size_t open = key == std::string::npos ? key : json.find('"', json.find(':', key));
    const std::size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    return close == std::string::npos ? std::string{} : json.substr(open + 1, close - open - 1);
}

// A fresh embedded database takes the server seconds of work to create, on every start with a
// new data folder. An empty one is made once per build tree (and version of the package) and
// copied into each new folder instead: the server still applies its migrations to it. Without
// the package's version, or when the copy fails, the server makes its own as before.
void SeedEmbeddedDatabase(const fs::path& data) {
    const fs::path devserver = fs::path(VEXO_SOURCE_ROOT) / "devserver";
    const std::string version = EmbeddedDatabaseVersion(devserver);
    std::error_code ec;
    if (version.empty() || fs::exists(data / "pgdata", ec)) {
        return;
    }
    const fs::path root = fs::path(VEXO_BINARY_ROOT) / "devserver-template" / version;
    const fs::path ready = root / "pgdata";
    fs::create_directories(root, ec);
    // Tests start side by side: one makes the template while the others wait for it.
    const int lock = ::open((root / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0) {
        return;
    }
    ::flock(lock, LOCK_EX);
    if (!fs::exists(ready, ec)) {
        const fs::path making = root / ("making-" + std::to_string(::getpid()));
        fs::remove_all(making, ec);
        const std::string script = "require('@electric-sql/pglite').PGlite.create(process.argv[1])"
                                   ".then((db) => db.close()).catch(() => process.exit(1))";
        if (RunQuietly({VEXO_NODE, "-e", script, making.string()}, devserver)) {
            fs::rename(making, ready, ec);
        }
        fs::remove_all(making, ec);
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    if (fs::exists(ready, ec)) {
        fs::create_directories(data, ec);
        fs::copy(ready, data / "pgdata", fs::copy_options::recursive, ec);
        if (ec) {
            fs::remove_all(data / "pgdata", ec);
        }
    }
}

} // namespace

DevServer::DevServer(std::vector<std::string> extra_args, fs::path data)
    : m_data(std::move(data)) {
    if (m_data.empty()) {
        std::random_device random;
        m_data = fs::temp_directory_path() /
                 ("vexo-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        m_own_data = true;
    }
    if (std::find(extra_args.begin(), extra_args.end(), "--database") == extra_args.end()) {
        SeedEmbeddedDatabase(m_data);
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
            // The whole output is searched again, because the line may be split over two reads.
            m_api_base = ListeningAddress(m_output);
        }
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    // This marker ends the constructor's wait early when the server dies before it listens.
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
        // With the pid cleared, the destructor does not signal or reap the process a second time.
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
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(m_data, ec);
    }
}

} // namespace vexo::testing
