// The thread-safe task queue drained by the main loop.
#include "Dispatcher.h"

namespace vexo::engine {

void Dispatcher::Post(Task task) {
    if (!task) {
        return;
    }
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_pending.push_back(std::move(task));
        hook = m_wake_hook;
    }
    // Outside the lock: the hook may take locks of its own.
    if (hook && *hook) {
        (*hook)();
    }
}

void Dispatcher::SetWakeHook(std::function<void()> hook) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(hook));
    std::lock_guard lock(m_mutex);
    m_wake_hook = std::move(shared);
}

std::size_t Dispatcher::Drain() {
    {
        std::lock_guard lock(m_mutex);
        // Swapping keeps the lock short and leaves tasks posted from now on for the next drain.
        m_running.swap(m_pending);
    }
    const std::size_t count = m_running.size();
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        RunCatching("posted task", m_running[i], m_error_handler);
    }
    m_running.clear();
    return count;
}

std::size_t Dispatcher::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

void Dispatcher::Close() {
    std::vector<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_pending);
    }
}

} // namespace vexo::engine
