// The one random source of a match. Seeded, and giving the same faces on every
// standard library, so that a match can be replayed from its seed and its inputs.
#pragma once

#include <cstdint>
#include <random>

namespace vexo::match {

class DiceSource {
public:
    explicit DiceSource(std::uint64_t seed = 0) { Seed(seed); }

    /// Restarts the sequence; the same seed always gives the same faces.
    void Seed(std::uint64_t seed);

    /// A uniformly distributed face 1..6.
    [[nodiscard]] int Next();

    /// A uniformly distributed integer 0..bound-1 (bound >= 1), by the same unbiased method.
    [[nodiscard]] std::uint64_t Below(std::uint64_t bound);

private:
    std::mt19937_64 m_engine; // its output sequence is fixed by the language standard
};

/// Mixes a seed into a well-spread 64-bit value (SplitMix64), so that seeds 1, 2, 3
/// start unrelated sequences.
[[nodiscard]] std::uint64_t MixSeed(std::uint64_t seed);

} // namespace vexo::match
