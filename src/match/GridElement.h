// A board square: whether it is safe, and the tokens standing on it in arrival order.
#pragma once

#include "match/FixedList.h"

#include <cstdint>

namespace vexo::match {

/// Names one token of the board: its seat and its number within the seat.
struct TokenRef {
    std::int8_t seat = 0;
    std::int8_t token = 0;
    friend bool operator==(TokenRef a, TokenRef b) = default;
};

/// Every token of the board fits on one square.
inline constexpr std::size_t kMaxTokensOnSquare = 16;

struct GridElement {
    bool CheckPoint = false; // safe square: nothing is captured here
    FixedList<TokenRef, kMaxTokensOnSquare> Players;
};

} // namespace vexo::match
