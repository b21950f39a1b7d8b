// A particle burst with its own seeded random sequence (splitmix64), so that runs repeat
// exactly on every standard library.
#include "engine/ParticleEffect.h"

#include <algorithm>
#include <cmath>

namespace vexo::engine {

// Simulates bursts of short-lived particles from one 64-bit random state. Play appends a batch
// whose angle, speed, lifetime, size and colour are drawn in a fixed order, and Update ages, moves
// and removes them until the list is empty and NeedsFrames turns false. Play, Clear and a working
// Update call MarkChanged, so the tree's revision shows that a redraw is due.
ParticleEffect::ParticleEffect(std::string name, std::uint64_t seed)
    : Node(std::move(name))
    , m_state(seed) {
    SetSize({0, 0});
}

void ParticleEffect::SetSeed(std::uint64_t seed) {
    m_state = seed;
}

float ParticleEffect::Random01() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // 24 random bits give an exact float in [0, 1).
    return static_cast<float>(z >> 40) / static_cast<float>(1u << 24);
}

void ParticleEffect::Play() {
    const auto& s = m_settings;
    for (int i = 0; i < s.burst_count; ++i) {
        Particle p;
        // With direction 90 and spread 180 the angle lies between -90 and 270 degrees, a full
        // circle.
        const float angle = (s.direction + RandomRange(-s.spread, s.spread)) * 3.14159265f / 180.0f;
        const float speed = RandomRange(s.min_speed, s.max_speed);
        p.velocity = {std::cos(angle) * speed, std::sin(angle) * speed};
        p.lifetime = std::max(0.01f, RandomRange(s.min_lifetime, s.max_lifetime));
        p.size = RandomRange(s.min_size, s.max_size);
        if (!s.colors.empty()) {
            const auto pick = static_cast<std::size_t>(Random01() * static_cast<float>(s.colors.size()));
            p.color = s.colors[std::min(pick, s.colors.size() - 1)];
        }
        m_particles.push_back(p);
    }
    MarkChanged();
}

void ParticleEffect::Clear() {
    m_particles.clear();
    MarkChanged();
}

void ParticleEffect::Update(float dt) {
    if (m_particles.empty() || dt <= 0) {
        return;
    }
    for (auto& p : m_particles) {
        p.age += dt;
        // Velocity changes before position, so the path depends on the step: 0.1 s under gravity
        // -900 takes 90 off the vertical speed before the particle moves.
        p.velocity = p.velocity + m_settings.gravity * dt;
        p.position = p.position + p.velocity * dt;
    }
    std::erase_if(m_particles, [](const Particle& p) { return p.age >= p.lifetime; });
    MarkChanged();
}

} // namespace vexo::engine
