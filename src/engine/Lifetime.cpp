// Lifetime tokens.
#include "Lifetime.h"

#include <atomic>

namespace vexo::engine {

namespace {
std::uint64_t NextLifetimeId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void LifetimeToken::OnEnd(std::function<void()> hook) const {
    if (!hook) {
        return;
    }
    if (!Alive()) {
        hook();
        return;
    }
    m_state->on_end.push_back(std::move(hook));
}

Lifetime::Lifetime()
    : m_state(std::make_shared<detail::LifetimeState>(NextLifetimeId())) {}

Lifetime::~Lifetime() {
    End();
}

void Lifetime::End() {
    if (!m_state->alive) {
        return;
    }
    m_state->alive = false;
    // Hooks may register further hooks (which then run at once) or end other lifetimes.
    auto hooks = std::move(m_state->on_end);
    m_state->on_end.clear();
    for (auto& hook : hooks) {
        hook();
    }
}

} // namespace vexo::engine
