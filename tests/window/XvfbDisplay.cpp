/*
 * Runs an Xvfb server for the lifetime of one object. The constructor finds the program on PATH,
 * spawns it with a pipe and waits for the server to write the display number it chose, which
 * becomes the display name. A failure on the way leaves a message in m_error and no name. The
 * destructor stops the server and reaps it.
 */
#include "XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vexo::testing {
namespace {

std::optional<std::string> FindOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Without a further colon the rest becomes empty, which ends the loop after this folder.
        // "/usr/bin:/bin" gives "/usr/bin", then "/bin".
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = std::string(folder) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> XvfbDisplay::Unavailable() {
    if (FindOnPath("Xvfb")) {
        return std::nullopt;
    }
    return std::string("Xvfb is not installed (Debian package xvfb; scripts/setup installs it)");
}

XvfbDisplay::XvfbDisplay(int width, int height) {
    const auto program = FindOnPath("Xvfb");
    if (!program) {
        m_error = *Unavailable();
        return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // With -displayfd the server picks a free display itself and writes its number to the pipe, so
    // parallel runs need not agree on one. -noreset keeps it from resetting when its last client
    // disconnects.
    std::vector<std::string> args = {
        *program,    "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // closing nullptr marks the end of the list.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The server's console says nothing a test needs; a failure shows as no display number.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns its error code directly, so the message is built from rc and not from
    // errno.
    if (rc != 0) {
        ::close(fds[0]);
        m_error = std::string("cannot start Xvfb: ") + std::strerror(rc);
        return;
    }
    // Stored before the wait, so that the destructor also stops a server that never reported its
    // number.
    m_pid = pid;
    // The number comes as a decimal line once the server accepts connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // A read may bring only part of the line, so pieces are joined up to the newline: "9" and then
    // "7\n" give ":97". The 30 s limit applies to each wait.
    while (number.find('\n') == std::string::npos) {
        if (::poll(&wait, 1, 30000) <= 0) {
            m_error = "Xvfb gave no display number within 30 s";
            break;
        }
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        // Zero bytes mean that no write end is open any more. The parent closed its own copy
        // above, so a server that exits early shows here at once instead of after the full wait.
        if (got <= 0) {
            m_error = "Xvfb ended before it gave a display number";
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (m_error.empty()) {
        m_name = ":" + number.substr(0, number.find('\n'));
    }
}

XvfbDisplay::~XvfbDisplay() {
    // Also protects the kill below: a pid of 0 or -1 would signal a whole group of processes
    // instead of one server.
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

} // namespace vexo::testing
