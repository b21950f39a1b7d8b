// An awaitable completion: a routine does `auto answer = co_await future;` and any code on the
// main thread (an HTTP completion, an acknowledgement, a test) resolves it once.
#pragma once

#include "Routine.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexo::engine {

namespace detail {

// Wakes the routine `root_id` if it still waits with `ticket`. Defined in RoutineScheduler.cpp.
void WakeRoutine(RoutineScheduler* scheduler, std::uint64_t root_id, std::uint64_t ticket);
// Records that the chain of `frame` now waits on a future; returns the wait's ticket.
std::uint64_t SuspendOnFuture(RoutineFrame frame);

struct FutureWaiter {
    RoutineScheduler* scheduler;
    std::uint64_t root_id;
    std::uint64_t ticket;
};

struct FutureStateBase {
    bool ready = false;
    std::vector<FutureWaiter> waiters;

    // Called once the value is stored: wakes every routine still waiting.
    void WakeAll() {
        auto waiters_now = std::move(waiters);
        waiters.clear();
        for (const auto& waiter : waiters_now) {
            WakeRoutine(waiter.scheduler, waiter.root_id, waiter.ticket);
        }
    }
    void Forget(RoutineScheduler* scheduler, std::uint64_t root_id, std::uint64_t ticket) {
        std::erase_if(waiters, [&](const FutureWaiter& w) {
            return w.scheduler == scheduler && w.root_id == root_id && w.ticket == ticket;
        });
    }
};

// Registers the waiting routine with the future's state and forgets it again when the
// routine's frame is destroyed before the value arrives (the routine was stopped).
template <class State> struct FutureAwaiterBase {
    std::shared_ptr<State> state;
    FutureWaiter waiter{nullptr, 0, 0};

    FutureAwaiterBase(std::shared_ptr<State> s)
        : state(std::move(s)) {}
    FutureAwaiterBase(const FutureAwaiterBase&) = delete;
    FutureAwaiterBase& operator=(const FutureAwaiterBase&) = delete;
    ~FutureAwaiterBase() {
        if (waiter.scheduler && !state->ready) {
            state->Forget(waiter.scheduler, waiter.root_id, waiter.ticket);
        }
    }
    bool await_ready() const noexcept { return state->ready; }
    void await_suspend(RoutineFrame frame) {
        waiter = FutureWaiter{frame.promise().scheduler, frame.promise().root_id, SuspendOnFuture(frame)};
        state->waiters.push_back(waiter);
    }
};

} // namespace detail

// A value that arrives later. Copies share one state; the first Resolve wins. Awaiting a
// resolved future continues at once. A routine stopped while it waits never sees the value.
// Main thread only: deliver completions from other threads through the Dispatcher.
template <class T> class Future {
    struct State : detail::FutureStateBase {
        std::optional<T> value;
    };

public:
    Future()
        : m_state(std::make_shared<State>()) {}

    bool Ready() const { return m_state->ready; }
    // The value once resolved, else null.
    const T* Peek() const { return m_state->value ? &*m_state->value : nullptr; }
    // Stores the value and wakes every waiting routine. Returns false (and keeps the first
    // value) when the future was already resolved.
    bool Resolve(T value) const {
        if (m_state->ready) {
            return false;
        }
        // A resumed routine may drop the last copy of this future: hold the state meanwhile.
        const auto state = m_state;
        state->value.emplace(std::move(value));
        state->ready = true;
        state->WakeAll();
        return true;
    }

    // Gives the value: a copy when T is copyable (several routines may await one future),
    // else the value itself, moved out to the one awaiter.
    auto operator co_await() const noexcept {
        struct Awaiter : detail::FutureAwaiterBase<State> {
            using detail::FutureAwaiterBase<State>::FutureAwaiterBase;
            T await_resume() {
                if constexpr (std::is_copy_constructible_v<T>) {
                    return *this->state->value;
                } else {
                    return std::move(*this->state->value);
                }
            }
        };
        return Awaiter{m_state};
    }

private:
    std::shared_ptr<State> m_state;
};

// A completion without a value.
template <> class Future<void> {
    using State = detail::FutureStateBase;

public:
    Future()
        : m_state(std::make_shared<State>()) {}
    bool Ready() const { return m_state->ready; }
    bool Resolve() const {
        if (m_state->ready) {
            return false;
        }
        const auto state = m_state;
        state->ready = true;
        state->WakeAll();
        return true;
    }
    auto operator co_await() const noexcept {
        struct Awaiter : detail::FutureAwaiterBase<State> {
            using detail::FutureAwaiterBase<State>::FutureAwaiterBase;
            void await_resume() const noexcept {}
        };
        return Awaiter{m_state};
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vexo::engine
