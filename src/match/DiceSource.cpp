/*
 * Expands one 64-bit seed into the four state words of the dice generator, by four successive
 * SplitMix64 steps on a local copy.
 */
#include "match/DiceSource.h"

namespace vexo::match {

std::uint64_t SplitMix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void DiceSource::Seed(std::uint64_t seed) {
    std::uint64_t state = seed;
    for (std::uint64_t& word : m_state) {
        word = SplitMix64(state);
    }
}

} // namespace vexo::match
