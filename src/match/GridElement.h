// A board square: whether it is safe, and the tokens standing on it in arrival order.
#pragma once

#include "match/FixedList.h"

#include <cstdint>

namespace vexo::match {

class MatchRules;

/// Names one token of the board: its seat and its number within the seat.
struct TokenRef {
    std::int8_t seat = 0;
    std::int8_t token = 0;
    friend bool operator==(TokenRef a, TokenRef b) = default;
};

/// Every token of the board fits on one square.
inline constexpr std::size_t kMaxTokensOnSquare = 16;

using SquareTokens = FixedList<TokenRef, kMaxTokensOnSquare>;

/// The tokens on a square change only through the rules (MatchRules), which keep
/// their own summaries of the board in step with every change.
class GridElement {
public:
    bool CheckPoint = false; // safe square: nothing is captured here

    /// The tokens standing on the square, in arrival order.
    [[nodiscard]] const SquareTokens& Players() const { return m_players; }

    /// Tokens of `seat` (0..3) on the square.
    [[nodiscard]] int CountOf(int seat) const { return (m_seat_counts >> (4 * seat)) & 0xF; }

    /// Whether some seat other than `seat` has exactly one token here.
    [[nodiscard]] bool HasLoneTokenBesides(int seat) const {
        // Clear the own seat's count, then look for a count of exactly one: x ^ 0x1111
        // has a zero nibble exactly where a count is 1.
        const unsigned others = m_seat_counts & ~(0xFu << (4 * seat));
        const unsigned x = others ^ 0x1111u;
        return ((x - 0x1111u) & ~x & 0x8888u) != 0;
    }

    /// Bit s (0..3) set when seat s has exactly one token here.
    [[nodiscard]] unsigned LoneSeats() const {
        // Exact per-nibble zero test on counts ^ 1: a nibble is zero exactly when its count is 1.
        const unsigned x = m_seat_counts ^ 0x1111u;
        const unsigned zero = ~(((x & 0x7777u) + 0x7777u) | x) & 0x8888u;
        return ((zero >> 3) & 1u) | ((zero >> 6) & 2u) | ((zero >> 9) & 4u) | ((zero >> 12) & 8u);
    }

private:
    friend class MatchRules;

    bool Add(TokenRef token) {
        if (token.seat < 0 || token.seat > 3 || !m_players.PushBack(token)) {
            return false;
        }
        m_seat_counts += static_cast<std::uint16_t>(1u << (4 * token.seat));
        return true;
    }

    bool Remove(TokenRef token) {
        // Most often the token stood alone.
        if (m_players.size() == 1 && m_players[0] == token) {
            Clear();
            return true;
        }
        for (std::size_t i = 0; i < m_players.size(); ++i) {
            if (m_players[i] == token) {
                EraseAt(i);
                return true;
            }
        }
        return false;
    }

    void EraseAt(std::size_t i) {
        const TokenRef token = m_players[i];
        m_players.EraseAt(i);
        m_seat_counts -= static_cast<std::uint16_t>(1u << (4 * token.seat));
    }

    void Clear() {
        m_players.clear();
        m_seat_counts = 0;
    }

    SquareTokens m_players;
    std::uint16_t m_seat_counts = 0; // four 4-bit token counts, seat 0 in the low bits
};

} // namespace vexo::match
