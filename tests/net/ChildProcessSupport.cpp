// Implementation of the live tests' process helpers (support/ChildProcess.h).
#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace vexo::net::testing {

// Runs the program with its input and output on pipes; its error output stays that of the test. If
// a pipe or the fork fails, the constructor returns before it sets any member. Failures inside the
// child show only in its exit code: 126 for the directory, 127 for the program.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd) {
    int out_pipe[2];
    int in_pipe[2];
    // Close-on-exec keeps the pipe ends out of this child and later ones. A stray copy of the
    // input's write end would stop the child from ever seeing end of input.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return;
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return;
    }
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into argv_text, so they are taken only after it has its final size. All
    // of this is ready before the fork, which leaves the child little to do.
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so they stay open in the new
        // program.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(in_pipe[0], STDIN_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
        // child copied from the test.
        _exit(127);
    }
    // The parent has to drop the child's ends: while it held the write end of the output, a read
    // would never report that the child had finished.
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(in_pipe[1]);
        return;
    }
    // The child may go at any time; writing to its closed input must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    m_pid = pid;
    m_out = out_pipe[0];
    m_in = in_pipe[1];
}

ChildProcess::~ChildProcess() {
    Kill();
}

// The assignment calls Kill on this object first, so the members must already hold their empty
// values from their declarations.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this == &other)
        return *this;
    // The child held so far is ended before the other one is taken over. The source is left with
    // -1 everywhere, so its destructor touches nothing.
    Kill();
    m_pid = std::exchange(other.m_pid, -1);
    m_out = std::exchange(other.m_out, -1);
    m_in = std::exchange(other.m_in, -1);
    // Output already read but not yet returned moves along, so no line is lost.
    m_pending = std::move(other.m_pending);
    return *this;
}

// Returns the next line without its newline, or nothing when the limit passes or the output ends.
// If a read brings "PORT 81\nrea", the call returns "PORT 81" and "rea" waits in m_pending for the
// rest.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto nl = m_pending.find('\n'); nl != std::string::npos) {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        if (m_out < 0)
            return std::nullopt;
        // Worked out anew on each pass, so a child that sends many small pieces cannot stretch the
        // limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd pfd{m_out, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        // End of output or an error closes the pipe for good. The next pass then returns nothing
        // at once instead of waiting out the limit.
        if (n <= 0) {
            close(m_out);
            m_out = -1;
            continue;
        }
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildProcess::WriteLine(const std::string& line) {
    if (m_in < 0)
        return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    // A pipe may take only part of the text, so the rest is sent in further writes. If the child
    // has gone, write fails and the line is dropped without notice.
    while (done < text.size()) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::CloseInput() {
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
}

// Ends the child and collects its status, so no zombie is left. Each handle is reset to -1, so
// calling it again, as the destructor does, has no effect.
void ChildProcess::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    CloseInput();
    if (m_out >= 0)
        close(m_out);
    m_out = -1;
}

// Blocks until the child exits, without a limit, and does not read its output. Gives -1 if there
// is no child or a signal ended it.
int ChildProcess::Wait() {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    waitpid(m_pid, &status, 0);
    // The id may be reused once the child is collected; clearing it keeps a later Kill from
    // hitting another process.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string NodeExecutable() {
    return VEXO_NODE_EXECUTABLE;
}
std::string OpensslExecutable() {
    return VEXO_OPENSSL_EXECUTABLE;
}
std::string DevserverDir() {
    return std::string(VEXO_SOURCE_ROOT) + "/devserver";
}

bool DevserverPackagesInstalled() {
    return std::filesystem::exists(DevserverDir() + "/node_modules/socket.io") &&
           std::filesystem::exists(DevserverDir() + "/node_modules/express");
}

std::optional<TestPeer> TestPeer::Start(int port, const std::vector<std::string>& extra,
                                        const std::string& script) {
    if (NodeExecutable().empty() || !DevserverPackagesInstalled())
        return std::nullopt;
    std::vector<std::string> args = {script, "--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    TestPeer peer;
    peer.process = ChildProcess(NodeExecutable(), args, DevserverDir());
    // A port just given up may still be taken for a moment; the peer then exits and we retry.
    const auto line = peer.process.ReadLine();
    // The script must announce itself with a first line such as "PORT 8123", from which 8123 is
    // read. On any other line, or none, the local peer is destroyed and its process killed with
    // it.
    if (!line || line->rfind("PORT ", 0) != 0)
        return std::nullopt;
    peer.port = std::stoi(line->substr(5));
    return peer;
}

std::string TestPeer::HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string TestPeer::WsUrl() const {
    return "ws://127.0.0.1:" + std::to_string(port) + "/socket.io/";
}

int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname then reads back. The socket is
    // closed before returning, so the port is free but not reserved.
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool MakeSelfSignedCertificate(const std::string& dir, std::string& cert, std::string& key) {
    if (OpensslExecutable().empty())
        return false;
    // Both paths are filled in before the tool runs, so they are set even when the result is
    // false.
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    ChildProcess openssl(OpensslExecutable(),
                         {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                          "-addext", "subjectAltName=IP:127.0.0.1", "-batch"},
                         dir);
    // With its input closed, the tool cannot sit waiting for an answer.
    openssl.CloseInput();
    return openssl.Wait() == 0 && std::filesystem::exists(cert) && std::filesystem::exists(key);
}

std::string MakeTempDir(const std::string& name) {
    const auto dir =
        std::filesystem::path(VEXO_BINARY_ROOT) / "tmp" / (name + "-" + std::to_string(getpid()));
    // A directory left by an earlier process with the same id is cleared, so the test starts with
    // an empty one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace vexo::net::testing
