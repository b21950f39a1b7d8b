// A stand-in for the main thread's dispatcher: closures posted from any thread, run by the test
// thread when it drains the queue.
#pragma once

#include "net/Post.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vexo::net::testing {

class MainQueue {
public:
    Post AsPost() {
        return [state = m_state](std::function<void()> fn) {
            std::lock_guard lock(state->mutex);
            state->queue.push_back(std::move(fn));
            state->ready.notify_all();
        };
    }

    // Runs everything queued so far (and what those closures queue). Returns how many ran.
    int Drain() {
        int ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->queue.empty())
                    return ran;
                fn = std::move(m_state->queue.front());
                m_state->queue.pop_front();
            }
            fn();
            ++ran;
        }
    }

    // Drains until `done()` holds or `limit` passes; returns whether it held.
    template <class Pred>
    bool RunUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Drain();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::unique_lock lock(m_state->mutex);
            m_state->ready.wait_for(lock, std::chrono::milliseconds(10),
                                    [this] { return !m_state->queue.empty(); });
        }
    }

    // Drains for the whole span (for checking that something does not happen).
    void RunFor(std::chrono::milliseconds span) {
        RunUntil([] { return false; }, span);
    }

    std::size_t Pending() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->queue.size();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vexo::net::testing
