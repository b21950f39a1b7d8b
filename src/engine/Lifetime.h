// Lifetime tokens: a controller owns a Lifetime; callbacks and routines that outlive it are
// dropped instead of running on a dead object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexo::engine {

namespace detail {
struct LifetimeState {
    explicit LifetimeState(std::uint64_t id_)
        : id(id_) {}
    const std::uint64_t id;
    // Atomic so that reading it from another thread is defined; acting on it is still a
    // main-thread matter (a guarded call runs where it is invoked).
    std::atomic<bool> alive{true};
    // Run once, in order, when the lifetime ends (the routine scheduler stops the owner's
    // routines through this). Only the main thread touches it.
    std::vector<std::function<void()>> on_end;
};
} // namespace detail

// A weak view of a Lifetime: cheap to copy, safe to keep after the owner is gone. Copies may
// travel to other threads, but Alive() is only meaningful on the main thread.
class LifetimeToken {
public:
    LifetimeToken() = default;
    bool Alive() const { return m_state && m_state->alive; }
    // Zero for an empty token; unique for every Lifetime ever made in this process.
    std::uint64_t Id() const { return m_state ? m_state->id : 0; }

    // Wraps `fn` so that calling the wrapper runs `fn` only while the owner lives; a call
    // after the owner is gone does nothing (and returns a default value, if any).
    template <class F> auto Guard(F fn) const;

    // Registers `hook` to run when the lifetime ends; runs it at once if it already ended
    // (an empty token counts as ended). Main thread only.
    void OnEnd(std::function<void()> hook) const;

private:
    friend class Lifetime;
    explicit LifetimeToken(std::shared_ptr<detail::LifetimeState> state)
        : m_state(std::move(state)) {}
    std::shared_ptr<detail::LifetimeState> m_state;
};

// Owned by a controller (as a member, declared last so it ends first). Ends when destroyed
// or when End() is called; ending runs the end hooks and makes every token report dead.
class Lifetime {
public:
    Lifetime();
    ~Lifetime();
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    bool Alive() const { return m_state->alive; }
    std::uint64_t Id() const { return m_state->id; }
    LifetimeToken Token() const { return LifetimeToken(m_state); }
    template <class F> auto Guard(F fn) const { return Token().Guard(std::move(fn)); }

    // Ends the lifetime early (a controller being disabled). Idempotent.
    void End();
    // Registers `hook` to run when the lifetime ends; runs it at once if it already ended.
    void OnEnd(std::function<void()> hook) const { Token().OnEnd(std::move(hook)); }

private:
    std::shared_ptr<detail::LifetimeState> m_state;
};

template <class F> auto LifetimeToken::Guard(F fn) const {
    return
        [state = std::weak_ptr<detail::LifetimeState>(m_state), fn = std::move(fn)](auto&&... args) mutable {
            using R = std::invoke_result_t<F&, decltype(args)...>;
            auto locked = state.lock();
            if (!locked || !locked->alive) {
                if constexpr (std::is_void_v<R>) {
                    return;
                } else {
                    return R{};
                }
            }
            return fn(std::forward<decltype(args)>(args)...);
        };
}

} // namespace vexo::engine
