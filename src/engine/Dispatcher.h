// The one door from other threads into the main thread: closures posted from any thread
// run on the main thread, once per frame, in the order they arrived.
#pragma once

#include "Result.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vexo::engine {

class Dispatcher {
public:
    using Task = std::function<void()>;

    // Thread-safe. Tasks posted after the dispatcher is closed are dropped.
    void Post(Task task);
    // Main thread: runs every task posted before the call, in arrival order. Tasks posted
    // while draining wait for the next drain. Returns how many ran.
    std::size_t Drain();
    std::size_t Pending() const;
    // Drops pending tasks and refuses new ones (used while shutting down).
    void Close();
    // Called after every accepted post, on the posting thread, so that a front end sleeping in
    // its event wait can wake up (e.g. by pushing an event). Must be thread-safe and quick.
    void SetWakeHook(std::function<void()> hook);
    // Where an exception thrown by a task is reported (main thread; the drain goes on).
    void SetErrorHandler(ErrorHandler handler) { m_error_handler = std::move(handler); }

private:
    mutable std::mutex m_mutex;
    std::vector<Task> m_pending;
    std::vector<Task> m_running;
    bool m_closed = false;
    std::shared_ptr<const std::function<void()>> m_wake_hook;
    ErrorHandler m_error_handler;
};

} // namespace vexo::engine
