// The back end as a stack of server processes behind one balancer (devserver/tools/stack) as a
// child process of a test: its console read on a thread for the balancer's address, the pid of
// each process and the lines the processes write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vexo::testing {

class StackServer {
public:
    // What the stack needs on this machine and does not find: "redis-server", "haproxy",
    // "PostgreSQL's initdb"; empty when everything is there.
    static std::vector<std::string> Missing();

    // Starts `node devserver/tools/stack --processes N <server_args>` and waits until the
    // balancer serves. Started() tells whether it did; Output() has the console either way.
    StackServer(int processes, std::vector<std::string> server_args);
    // Stops the stack (SIGTERM), which stops its processes and removes its folders.
    ~StackServer();

    StackServer(const StackServer&) = delete;
    StackServer& operator=(const StackServer&) = delete;

    bool Started() const;
    // The balancer's API, "http://127.0.0.1:PORT/api/".
    std::string ApiBase() const;
    std::string Output() const;
    // The pid process `index` (from 1) was last started with; -1 when it was not.
    int ProcessPid(int index) const;
    // The process (from 1) last started with `pid`; 0 when none was.
    int ProcessWithPid(int pid) const;
    // The captures of the first line of the console at or after byte `from` that `pattern`
    // matches somewhere, the whole match first; empty when none came within the wait (real time).
    std::vector<std::string> WaitForLine(const std::regex& pattern, std::chrono::milliseconds wait,
                                         std::size_t from = 0);
    // Stops process `index` at once, as a crash would (SIGKILL); false when it has no pid.
    bool KillProcess(int index);
    // The value of `key` in the stack's Redis; none when it is not set or Redis did not answer.
    std::optional<std::string> RedisGet(const std::string& key) const;

private:
    void Reader(int fd);
    void ParseLine(const std::string& line);

    int m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::size_t m_parsed = 0; // bytes of m_output whose lines were parsed
    bool m_ended = false;
    std::string m_api_base;
    std::map<int, int> m_process_pids; // process index -> pid
    int m_redis_port = 0;
};

} // namespace vexo::testing
