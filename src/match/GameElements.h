// The seat record: a seat's four tokens, its path of 57 squares, lives and state.
#pragma once

#include "match/Player.h"

#include <array>
#include <cstdint>

namespace vexo::match {

inline constexpr int kSeatCount = 4;
inline constexpr int kTokensPerSeat = 4;
inline constexpr int MAXLIFE = 3;

struct GameElements {
    std::array<::vexo::match::Player, kTokensPerSeat> Player{};
    /// Square number (into the board's squares) of each index 0..56 of this seat's path.
    std::array<std::uint8_t, kPathLength> Way{};
    bool ISAvailable = false; // in play; false for an empty or a removed seat
    int Life = MAXLIFE;
    bool ISWin = false; // all four tokens are home
};

} // namespace vexo::match
