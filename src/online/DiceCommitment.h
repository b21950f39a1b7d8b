#pragma once
// The check of a game's dice: the server sends the SHA-256 hash of a secret seed when the game
// starts and the seed itself when it ends; value n of the game is the first byte below 252 of
// HMAC-SHA256(seed, "n:round") for round 0, 1, ..., taken modulo 6, plus 1. The client checks
// the seed against the hash and every value it saw against the seed.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vexo::online {

enum class DiceCheck {
    Unchecked, // no hash came: a server that does not commit to its dice
    Verified,  // the seed matches the hash and every value seen matches the seed
    Mismatch,  // no seed came after a hash, the seed does not match the hash, or a value seen
               // differs from the seed's
};

// Values seen one after the other with none missed between them. `start` is where in the game
// the stretch begins as far as the client was told: 0 from "startGame" on; after a rejoin, the
// rolls the server had counted when it answered (the last few of which may still reach the
// client after the answer); nothing when it was not told.
struct DiceRun {
    std::optional<std::size_t> start;
    std::vector<int> values;
};

// `rolls` are the values of the game in the order they were rolled, from its first roll.
[[nodiscard]] DiceCheck VerifyDice(std::string_view hash_hex, std::string_view seed_hex, std::span<const int> rolls);

// The stretches in the order they were seen, each after the one before it. A stretch whose start
// was not told must fit before the next one that was told; with none after it, it must follow
// on from the one before, nothing missed.
[[nodiscard]] DiceCheck VerifyDice(std::string_view hash_hex, std::string_view seed_hex,
                                   std::span<const DiceRun> runs);

} // namespace vexo::online
