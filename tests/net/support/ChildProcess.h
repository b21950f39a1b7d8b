// Starts a helper program (node with a test peer script, openssl) for the live tests and kills
// it when the owner goes. Its stdout is read line by line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexo::net::testing {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return m_pid > 0; }
    // The next line of its stdout, without the newline; nullopt at end of output or time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    void WriteLine(const std::string& line);
    void CloseInput();
    void Kill(); // SIGKILL, then reaps it
    int Wait();  // waits for it to end; its exit status

private:
    int m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    std::string m_pending;
};

// Paths of the tools and folders the live tests use.
std::string NodeExecutable();    // empty when node was not found at configure time
std::string OpensslExecutable(); // empty when openssl was not found
std::string DevserverDir();      // the devserver folder of the source tree
bool DevserverPackagesInstalled();

// A test peer on 127.0.0.1 (by default devserver/testpeer/peer.js; `script` is relative to the
// devserver folder); `port` 0 picks a free one.
struct TestPeer {
    ChildProcess process;
    int port = 0;

    static std::optional<TestPeer> Start(int port = 0, const std::vector<std::string>& extra = {},
                                         const std::string& script = "testpeer/peer.js");
    std::string HttpUrl(const std::string& path = "") const;
    std::string WsUrl() const;
};

// A port on 127.0.0.1 with nothing listening (bound, read, released).
int UnusedPort();

// A self-signed certificate for 127.0.0.1 made with openssl in `dir`; false when openssl failed.
bool MakeSelfSignedCertificate(const std::string& dir, std::string& cert, std::string& key);

// A fresh empty directory under the build tree's temporary folder.
std::string MakeTempDir(const std::string& name);

} // namespace vexo::net::testing
