/*
 * Runs the server stack as a child process and turns its console into state a test can query. The
 * constructor forks the child with its output on a pipe and blocks until the API address has been
 * parsed, the output ends or the wait runs out. A reader thread appends the output to one growing
 * string, parses its complete lines and wakes the waiters, all under m_mutex. Killing a process
 * and asking Redis work from the pids and the port parsed so far, so they fail until those lines
 * have come. The destructor ends the child first and joins the thread after it.
 */
#include "StackServer.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexo::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool Executable(const fs::path& file) {
    return ::access(file.c_str(), X_OK) == 0;
}

// Whether `program` is on the PATH or in one of `extra` folders, as the stack looks for it.
bool Installed(const std::string& program, const std::vector<std::string>& extra = {}) {
    // Only the existence of the program counts here, not which folder has it, so the order the
    // folders end up in does not matter. With PATH "/a:/b" the loop takes "/a", leaves "/b" as the
    // rest, and ends once no colon remains.
    std::vector<std::string> folders = extra;
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        folders.insert(folders.begin(), rest.substr(0, colon));
        rest = colon == std::string::npos ? std::string{} : rest.substr(colon + 1);
    }
    for (const std::string& folder : folders) {
        if (!folder.empty() && Executable(fs::path(folder) / program)) {
            return true;
        }
    }
    return false;
}

// PostgreSQL's server programs where tools/with-postgres looks for them.
bool PostgresInstalled() {
    // A non-empty POSTGRES_BIN settles the answer alone: when initdb is not there, the version
    // folders are not tried.
    if (const char* bin = std::getenv("POSTGRES_BIN"); bin && *bin) {
        return Executable(fs::path(bin) / "initdb");
    }
    // With the error code, a missing folder gives an empty iteration instead of an exception.
    std::error_code ec;
    for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (Executable(version.path() / "bin" / "initdb")) {
            return true;
        }
    }
    return false;
}

// The whole text must be a number: "42" gives 42, while "42x", an empty text or a value too large
// for int gives -1.
int ParseInt(const std::string& text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

} // namespace

std::vector<std::string> StackServer::Missing() {
    std::vector<std::string> missing;
    if (!Installed("redis-server")) {
        missing.push_back("redis-server");
    }
    if (!Installed("haproxy", {"/usr/sbin", "/sbin"})) {
        missing.push_back("haproxy");
    }
    if (!PostgresInstalled()) {
        missing.push_back("PostgreSQL's initdb");
    }
    return missing;
}

StackServer::StackServer(int processes, std::vector<std::string> server_args) {
    std::vector<std::string> args = {VEXO_NODE, std::string(VEXO_SOURCE_ROOT) + "/devserver/tools/stack",
                                     "--processes", std::to_string(processes)};
    args.insert(args.end(), server_args.begin(), server_args.end());
    // The pointers lead into the strings of `args`, which must not change from here on. The array
    // is built before the fork because allocating memory is not async-signal-safe.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    // On failure m_pid stays -1 and no thread runs, so Started() is false and the destructor has
    // nothing to stop. O_CLOEXEC keeps the pipe's own descriptors out of the new program; the
    // copies dup2 makes lack the flag and survive the exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return;
    }
    if (pid == 0) {
        // A test that dies (a time-out of the runner) takes the stack with it: the stack stops
        // everything it started when it gets SIGTERM. Only async-signal-safe calls from here.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after the prctl call. One that died
        // before it shows as a changed parent pid.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
        }
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    m_pid = pid;
    m_reader = std::thread([this, fd = pipe_fds[0]] { Reader(fd); });

    // A child that fails early, for instance in execve, closes the pipe; the reader then sets
    // m_ended and the wait ends without using up its time.
    std::unique_lock lock(m_mutex);
    // Redis, a fresh PostgreSQL cluster, the migrations and then the processes and the balancer:
    // several seconds on a busy machine.
    m_changed.wait_for(lock, 90s, [this] { return !m_api_base.empty() || m_ended; });
}

// Runs with m_mutex held by Reader, so it must not call the public getters, which lock it again.
void StackServer::ParseLine(const std::string& line) {
    static const std::regex kProcess(R"(^process (\d+) pid (\d+) port \d+$)");
    static const std::regex kListening(R"(^stack listening on (http://\S+/api/))");
    static const std::regex kRedis(R"(^redis pid \d+ port (\d+)$)");
    std::smatch match;
    if (std::regex_search(line, match, kProcess)) {
        // A later line for the same index replaces the pid, so the map holds the last start of
        // each process.
        m_process_pids[ParseInt(match[1])] = ParseInt(match[2]);
    } else if (std::regex_search(line, match, kRedis)) {
        m_redis_port = ParseInt(match[1]);
    } else if (std::regex_search(line, match, kListening)) {
        m_api_base = match[1];
    }
}

void StackServer::Reader(int fd) {
    char buffer[4096];
    for (;;) {
        // The blocking read stays outside the lock, so a silent stack does not hold up the
        // getters.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(m_mutex);
        m_output.append(buffer, static_cast<std::size_t>(n));
        // A read can stop in the middle of a line. After "ab\ncd" the line "ab" is parsed and
        // m_parsed is 3; "cd" waits for its newline.
        for (std::size_t end = m_output.find('\n', m_parsed); end != std::string::npos;
             end = m_output.find('\n', m_parsed)) {
            ParseLine(m_output.substr(m_parsed, end - m_parsed));
            m_parsed = end + 1;
        }
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

bool StackServer::Started() const {
    std::lock_guard lock(m_mutex);
    return !m_api_base.empty();
}

std::string StackServer::ApiBase() const {
    std::lock_guard lock(m_mutex);
    return m_api_base;
}

std::string StackServer::Output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

int StackServer::ProcessPid(int index) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_process_pids.find(index);
    return found == m_process_pids.end() ? -1 : found->second;
}

int StackServer::ProcessWithPid(int pid) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [index, process_pid] : m_process_pids) {
        if (process_pid == pid) {
            return index;
        }
    }
    return 0;
}

std::vector<std::string> StackServer::WaitForLine(const std::regex& pattern, std::chrono::milliseconds wait,
                                                  std::size_t from) {
    std::vector<std::string> captures;
    std::size_t scanned = from; // the start of the first line not read yet
    std::unique_lock lock(m_mutex);
    // The predicate runs under the lock at once and after each wake-up. `scanned` keeps its place
    // between runs, so no line is matched twice.
    m_changed.wait_for(lock, wait, [&] {
        for (std::size_t end = m_output.find('\n', scanned); end != std::string::npos;
             end = m_output.find('\n', scanned)) {
            const std::string line = m_output.substr(scanned, end - scanned);
            scanned = end + 1;
            std::smatch match;
            if (std::regex_search(line, match, pattern)) {
                // The captures are copied out as strings because `match` only points into `line`,
                // which ends with this pass.
                captures.assign(match.begin(), match.end());
                return true;
            }
        }
        // Checked after the scan, so a match among the last lines still counts; otherwise the end
        // of the output stops the wait with empty captures.
        return m_ended;
    });
    return captures;
}

bool StackServer::KillProcess(int index) {
    const int pid = ProcessPid(index);
    // The check matters because kill with -1 would signal every process the user may signal. The
    // pid stays in the map afterwards, so ProcessWithPid still finds it.
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

std::optional<std::string> StackServer::RedisGet(const std::string& key) const {
    int port = 0;
    {
        // Only the port is read under the lock, so the reader thread can go on during the network
        // exchange.
        std::lock_guard lock(m_mutex);
        port = m_redis_port;
    }
    if (port <= 0) {
        return std::nullopt;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // The limit holds for each receive, not for the whole answer.
    const timeval limit{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // One command in the protocol's array form; the answer is a bulk string, or nil ("$-1").
    const std::string command = "*2\r\n$3\r\nGET\r\n$" + std::to_string(key.size()) + "\r\n" + key + "\r\n";
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(command.size())) {
        char buffer[1024];
        for (;;) {
            const std::size_t header = answer.find("\r\n");
            if (header != std::string::npos) {
                const int size = answer[0] == '$' ? ParseInt(answer.substr(1, header - 1)) : -1;
                // For "$5\r\nhello\r\n" the header ends at 2, so the answer is complete at 2 + 2 +
                // 5 + 2 = 11 bytes. A nil or an error reply gives a negative size and ends the
                // loop after its first line.
                if (size < 0 || answer.size() >= header + 2 + static_cast<std::size_t>(size) + 2) {
                    break;
                }
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    const std::size_t header = answer.find("\r\n");
    if (answer.empty() || answer[0] != '$' || header == std::string::npos) {
        return std::nullopt;
    }
    const int size = ParseInt(answer.substr(1, header - 1));
    // The loop also ends on a time-out or a closed connection, so a value cut short is turned down
    // here.
    if (size < 0 || answer.size() < header + 2 + static_cast<std::size_t>(size)) {
        return std::nullopt;
    }
    return answer.substr(header + 2, static_cast<std::size_t>(size));
}

StackServer::~StackServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // The stack gives each child a grace period before it kills it.
        const auto until = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        // Zero means the child still runs; its pid means it has been reaped, and -1 that there is
        // nothing to wait for.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    // The thread uses the members, so it must finish before they are destroyed. It returns once
    // the last write end of the pipe is closed.
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

} // namespace vexo::testing
