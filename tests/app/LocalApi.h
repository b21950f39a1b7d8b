// A tiny HTTP server on 127.0.0.1 for the app's tests: it answers every request for a path with
// the body set for it (an empty answer for unknown paths) and counts the requests per path.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vexo::testing {

class LocalApi {
public:
    LocalApi();
    ~LocalApi();
    LocalApi(const LocalApi&) = delete;
    LocalApi& operator=(const LocalApi&) = delete;

    bool Started() const { return m_port != 0; }
    // "http://127.0.0.1:PORT/api/"
    std::string Base() const;
    // Sets the JSON body answered for `path` (relative to Base(), e.g. "app_version").
    void Answer(const std::string& path, std::string body);
    // Requests seen for `path` so far.
    int Count(const std::string& path) const;

private:
    void Serve();
    void HandleConnection(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_answers;
    std::map<std::string, int> m_counts;
    std::thread m_thread;
};

} // namespace vexo::testing
