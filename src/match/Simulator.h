// Complete matches with the computer's choices for every seat, rules only: the
// engine of the simulation tool and of the rules benchmarks.
#pragma once

#include "match/MatchRules.h"

#include <array>
#include <cstdint>
#include <iosfwd>

namespace vexo::match {

struct SeatStats {
    std::uint64_t wins = 0;
    std::uint64_t turns = 0;    // turns started (a bonus turn counts as one)
    std::uint64_t captures = 0; // opponents' tokens this seat sent back to base
    std::uint64_t homes = 0;    // tokens this seat brought home
    friend bool operator==(const SeatStats&, const SeatStats&) = default;
};

struct RunStats {
    std::uint64_t matches = 0;
    std::uint64_t unfinished = 0; // matches stopped at the turn limit
    std::uint64_t moves = 0;
    std::uint64_t turns = 0;
    std::array<SeatStats, kSeatCount> seats{};
    friend bool operator==(const RunStats&, const RunStats&) = default;
};

class Simulator {
public:
    /// A match still running after this many turns is stopped and counted unfinished.
    static constexpr std::uint64_t kMaxTurnsPerMatch = 20000;

    /// Plays one match of `seats` seats (4, or 2 for seats 0 and 2) from `seed` on
    /// `rules`, adding its figures to `stats`. With `trace` set, writes the match as
    /// one JSON object per line. Gives true when the match ended.
    static bool PlayMatch(MatchRules& rules, int seats, std::uint64_t seed, RunStats& stats,
                          std::ostream* trace = nullptr);

    /// Match k (from 0) of a run is played from seed `seed + k`.
    [[nodiscard]] static std::uint64_t MatchSeed(std::uint64_t seed, std::uint64_t k) { return seed + k; }

    /// Plays `matches` matches.
    [[nodiscard]] static RunStats Run(std::uint64_t matches, int seats, std::uint64_t seed);
};

} // namespace vexo::match
