// The reference back end as a child process of a test: started on a free port with a fresh
// data folder, its console read on a thread for the listening line and the printed codes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexo::testing {

class DevServer {
public:
    // Starts `node devserver/server.js --port 0 --data <fresh folder> <extra>` and waits until it
    // listens. Started() tells whether it did; Output() has its console either way.
    explicit DevServer(std::vector<std::string> extra_args = {}, std::filesystem::path data = {});
    ~DevServer(); // stops the process (SIGTERM) and removes a data folder it made

    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    bool Started() const { return !m_api_base.empty(); }
    const std::string& ApiBase() const { return m_api_base; } // "http://127.0.0.1:PORT/api/"
    const std::filesystem::path& DataDir() const { return m_data; }
    std::string Output() const;
    // The newest code printed for `mobile`, once at least `count` were printed; empty after the
    // wait (real time) runs out.
    std::string WaitForOtp(const std::string& mobile, std::size_t count = 1,
                           std::chrono::milliseconds wait = std::chrono::seconds(30));
    // Stops the process at once, as a crash would (SIGKILL).
    void Kill();

private:
    void Reader(int fd);

    std::filesystem::path m_data;
    bool m_own_data = false;
    int m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::string m_api_base;
};

} // namespace vexo::testing
