// A simple particle burst: Play() throws a number of particles out from the node's pivot;
// they fly, fall, shrink and fade, and the effect needs frames only while some live.
// The same seed and the same frame steps give the same particles.
#pragma once

#include "engine/Node.h"

#include <cstdint>

namespace vexo::engine {

struct Particle {
    Vec2 position; // in the effect's own space
    Vec2 velocity; // units per second
    float age = 0;
    float lifetime = 1;
    float size = 10;
    Color color;
};

struct ParticleSettings {
    int burst_count = 24;
    float min_speed = 200;
    float max_speed = 600;
    float min_lifetime = 0.5f;
    float max_lifetime = 1.0f;
    float min_size = 8;
    float max_size = 20;
    // Direction of the burst in degrees (0 = right, 90 = up) and its spread either side.
    float direction = 90;
    float spread = 180;
    Vec2 gravity{0, -900};
    std::vector<Color> colors{Color::Rgb(0xFFD54F), Color::Rgb(0xFF7043), Color::Rgb(0x4FC3F7)};
};

class ParticleEffect : public Node {
public:
    explicit ParticleEffect(std::string name = {}, std::uint64_t seed = 1);
    NodeKind Kind() const override { return NodeKind::ParticleEffect; }

    ParticleSettings& Settings() { return m_settings; }
    // Restarts the random sequence.
    void SetSeed(std::uint64_t seed);
    void Play();
    void Clear();
    bool IsAlive() const { return !m_particles.empty(); }
    const std::vector<Particle>& Particles() const { return m_particles; }

    void Update(float dt) override;
    bool NeedsFrames() const override { return IsAlive(); }

private:
    float Random01();
    float RandomRange(float lo, float hi) { return lo + (hi - lo) * Random01(); }

    ParticleSettings m_settings;
    std::uint64_t m_state = 0;
    std::vector<Particle> m_particles;
};

} // namespace vexo::engine
