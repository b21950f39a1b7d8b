// Particle bursts: deterministic by seed, alive only while particles live.
#include "engine/ParticleEffect.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Plays one burst and advances it in steps of a sixtieth of a second. The particles are returned
// by value because the effect ends with this function.
std::vector<Particle> Burst(std::uint64_t seed, int frames) {
    ParticleEffect fx("fx", seed);
    fx.Play();
    for (int i = 0; i < frames; ++i) {
        fx.Update(1.0f / 60);
    }
    return fx.Particles();
}

TEST(ParticleEffectTest, SameSeedSameParticles) {
    const auto a = Burst(7, 10);
    const auto b = Burst(7, 10);
    const auto c = Burst(8, 10);
    // Equal sizes must be asserted first, as the loop indexes b by the length of a.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].color, b[i].color);
    }
    EXPECT_NE(a.front().position, c.front().position);
}

TEST(ParticleEffectTest, BurstDiesOutAndStopsAskingForFrames) {
    ParticleEffect fx("fx", 3);
    // The count is set before Play, which creates the whole burst at once, ahead of the first
    // Update.
    fx.Settings().burst_count = 10;
    EXPECT_FALSE(fx.NeedsFrames());
    fx.Play();
    EXPECT_EQ(fx.Particles().size(), 10u);
    EXPECT_TRUE(fx.NeedsFrames());
    const auto& s = fx.Settings();
    for (const auto& p : fx.Particles()) {
        EXPECT_GE(p.lifetime, s.min_lifetime);
        EXPECT_LE(p.lifetime, s.max_lifetime);
        EXPECT_GE(p.size, s.min_size);
        EXPECT_LE(p.size, s.max_size);
    }
    // 61 steps make about 1.017 seconds, so the default longest lifetime must not exceed that, or
    // particles would remain.
    for (int i = 0; i < 61; ++i) {
        fx.Update(1.0f / 60);
    }
    EXPECT_FALSE(fx.IsAlive());
    EXPECT_FALSE(fx.NeedsFrames());
}

} // namespace
} // namespace vexo::engine
