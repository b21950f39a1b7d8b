#include "match/DiceSource.h"

#include <cassert>

namespace vexo::match {

std::uint64_t MixSeed(std::uint64_t seed) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void DiceSource::Seed(std::uint64_t seed) { m_engine.seed(MixSeed(seed)); }

std::uint64_t DiceSource::Below(std::uint64_t bound) {
    assert(bound >= 1 && "an empty range has no value");
    // Reject the top partial block of the 64-bit range so every residue is equally
    // likely; std::uniform_int_distribution would differ between libraries.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound + 1) % bound;
    std::uint64_t draw = m_engine();
    while (draw > limit) {
        draw = m_engine();
    }
    return draw % bound;
}

int DiceSource::Next() { return static_cast<int>(Below(6)) + 1; }

} // namespace vexo::match
