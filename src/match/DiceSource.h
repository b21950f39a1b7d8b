// The one random source of a match. Seeded, and giving the same faces on every
// platform and standard library, so that a match can be replayed from its seed and
// its inputs.
#pragma once

#include <array>
#include <cstdint>

namespace vexo::match {

class DiceSource {
public:
    explicit DiceSource(std::uint64_t seed = 0) { Seed(seed); }

    /// Restarts the sequence; the same seed always gives the same faces.
    void Seed(std::uint64_t seed);

    /// A uniformly distributed face 1..6.
    [[nodiscard]] int Next() { return static_cast<int>(Below(6)) + 1; }

    /// A uniformly distributed integer 0..bound-1 (bound >= 1), by rejection of the
    /// top partial block of the 64-bit range, so no residue is favoured.
    [[nodiscard]] std::uint64_t Below(std::uint64_t bound) {
        const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound + 1) % bound;
        std::uint64_t draw = Draw();
        while (draw > limit) {
            draw = Draw();
        }
        return draw % bound;
    }

    /// The next raw 64-bit output (xoshiro256**, a small and fast generator whose
    /// output is fixed by its definition, unlike the standard distributions).
    [[nodiscard]] std::uint64_t Draw() {
        const std::uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = Rotl(m_state[3], 45);
        return result;
    }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> m_state{};
};

/// One step of SplitMix64 on `state`, giving a well-spread 64-bit value; used to
/// turn a seed into a generator state so that seeds 1, 2, 3 start unrelated sequences.
[[nodiscard]] std::uint64_t SplitMix64(std::uint64_t& state);

} // namespace vexo::match
