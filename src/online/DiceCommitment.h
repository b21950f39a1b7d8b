#pragma once
// The check of a game's dice: the server sends the SHA-256 hash of a secret seed when the game
// starts and the seed itself when it ends; value n of the game is the first byte below 252 of
// HMAC-SHA256(seed, "n:round") for round 0, 1, ..., taken modulo 6, plus 1. The client checks
// the seed against the hash and every value it saw against the seed.

#include <span>
#include <string_view>

namespace vexo::online {

enum class DiceCheck {
    Unchecked, // no hash or no seed came (a server that does not commit, or a rejoined game)
    Verified,  // the seed matches the hash and every value seen matches the seed
    Mismatch,  // the seed does not match the hash, or a value seen differs from the seed's
};

// `rolls` are the values of the game in the order they were rolled, from its first roll.
[[nodiscard]] DiceCheck VerifyDice(std::string_view hash_hex, std::string_view seed_hex, std::span<const int> rolls);

} // namespace vexo::online
