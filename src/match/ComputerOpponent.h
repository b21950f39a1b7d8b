// The computer's choices for its move phase: capture first, then leaving base,
// then the furthest token; a value no token can use is dropped. The choice ignores
// safe squares and danger to its own tokens.
#pragma once

#include "match/MatchRules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace vexo::match {

enum class AiStep {
    Capture,   // the last (token, value) pair that lands on a lone opponent
    LeaveBase, // the last (token in base, value) pair that may leave
    Furthest,  // the first value, played by the furthest token that may use it
    Drop,      // the first value cannot be used by any token and is thrown away
    None,      // no value left
};

struct AiDecision {
    AiStep step = AiStep::None;
    int token = -1;
    int value = 0;
};

/// Receives what the computer's move phase did, in order.
class MatchEventSink {
public:
    virtual ~MatchEventSink() = default;
    virtual void OnMove(const MoveResult& move) = 0;
    /// Values thrown away because no token of `seat` can use them, in roll order.
    virtual void OnDrop(int seat, const DiceValues& values) = 0;
};

namespace detail {

// The computer's choice, inlined into the move loop.
[[gnu::always_inline]] inline AiDecision ChooseComputerMove(const MatchRules& rules, int seat) {
    const DiceValues& values = rules.DiceArray;
    const std::size_t count = values.size();
    if (count == 0) {
        return AiDecision{};
    }
    // Unused slots hold 0, which no token may use (masked rather than branched on).
    // The list holds faces only; the shifts below take `slot & 7` all the same, so a
    // value planted past its checks cannot shift out of range.
    const std::array<int, 3> slots{values.Raw(0), values.Raw(1) & -static_cast<int>(count > 1),
                                   values.Raw(2) & -static_cast<int>(count > 2)};
    const GameElements& elements = rules.Game[seat];

    // The faces each token may use (to capture, to leave base) are packed one byte a
    // token; a value's candidates are then one shift away, and the last candidate of
    // the token-major, roll-order search is the highest bit of the combined word.
    const std::uint64_t kills_from_base = rules.KillMask(seat) << 1; // bit i + 1 for index i
    const std::uint32_t walk = rules.PackedWalkFaces(seat);
    const std::uint32_t leave_faces = walk & rules.PackedInBase(seat);
    // Face v captures when index + v (at most 50) holds a lone opponent. For a token
    // in base that is index v - 1, even though leaving base lands on the safe start
    // square. Indices run from -1, so shift from bit index + 1. Unrolled by hand.
    const auto kill_faces_of = [&](int token) {
        const unsigned shift = static_cast<unsigned>(elements.Player[token].Index + 1) & 63u;
        return static_cast<std::uint32_t>((kills_from_base >> shift) & 0x7Eu) << (8 * token);
    };
    const std::uint32_t kill_faces =
        kill_faces_of(0) | kill_faces_of(1) | kill_faces_of(2) | kill_faces_of(3);
    const std::uint32_t capture_faces = walk & kill_faces;
    std::uint32_t capture_pairs = 0; // byte t: bit k set when token t captures with slot k
    std::uint32_t leave_pairs = 0;
    capture_pairs |= (capture_faces >> (slots[0] & 7)) & 0x01010101u;
    capture_pairs |= ((capture_faces >> (slots[1] & 7)) & 0x01010101u) << 1;
    capture_pairs |= ((capture_faces >> (slots[2] & 7)) & 0x01010101u) << 2;
    leave_pairs |= (leave_faces >> (slots[0] & 7)) & 0x01010101u;
    leave_pairs |= ((leave_faces >> (slots[1] & 7)) & 0x01010101u) << 1;
    leave_pairs |= ((leave_faces >> (slots[2] & 7)) & 0x01010101u) << 2;
    if (capture_pairs != 0) {
        const int bit = std::bit_width(capture_pairs) - 1;
        return AiDecision{AiStep::Capture, bit / 8, slots[bit % 8]};
    }
    if (leave_pairs != 0) {
        const int bit = std::bit_width(leave_pairs) - 1;
        return AiDecision{AiStep::LeaveBase, bit / 8, slots[bit % 8]};
    }

    // Furthest token for the first value; among equal indices the lower token number.
    // A value no token can use is dropped as it stands in the list.
    const int value = slots[0];
    // Each candidate gets the key (index + 2) * 4 + (3 - token): the largest key is
    // the furthest token, the lower token number among equal indices; 0 is no
    // candidate. Taken with max (conditional moves), not compare-and-branch.
    const std::uint32_t candidates = (walk >> (value & 7)) & 0x01010101u;
    const auto key_of = [&](int token) {
        return ((elements.Player[token].Index + 2) * 4 + (3 - token)) &
               -static_cast<int>((candidates >> (8 * token)) & 1u);
    };
    const int key01 = std::max(key_of(0), key_of(1));
    const int key23 = std::max(key_of(2), key_of(3));
    const int best_key = std::max(key01, key23);
    if (best_key == 0) {
        return AiDecision{AiStep::Drop, -1, values[0]};
    }
    const int best = 3 - (best_key & 3);
    return AiDecision{AiStep::Furthest, best, value};
}

} // namespace detail

class ComputerOpponent {
public:
    /// One pass of the choice for `seat` with the values of `DiceArray`; changes nothing.
    [[nodiscard]] static AiDecision ChooseMove(const MatchRules& rules, int seat);

    /// Plays the whole move phase of `seat` on the rules: repeated choices and moves
    /// until no value is left, the leftovers nobody can use dropped, or the match is
    /// won. Gives true when `WinCheck` ended the match. `sink` may be null.
    static bool AITAKETURN(MatchRules& rules, int seat, MatchEventSink* sink);

    /// AITAKETURN with any receiver that has OnMove and OnDrop (a final class is
    /// called directly, without the virtual dispatch); `sink` may be null.
    template <class Sink> static bool PlayMovePhase(MatchRules& rules, int seat, Sink* sink);
};

template <class Sink> bool ComputerOpponent::PlayMovePhase(MatchRules& rules, int seat, Sink* sink) {
    MoveResult move;
    while (!rules.DiceArray.empty()) {
        const AiDecision decision = detail::ChooseComputerMove(rules, seat);
        if (decision.step == AiStep::Drop) {
            rules.DropValue(decision.value);
            if (sink != nullptr) {
                sink->OnDrop(seat, DiceValues{decision.value});
            }
        } else {
            if (!rules.ApplyMove(seat, decision.token, decision.value, move)) {
                // The choice only names pairs the rules accept; should one ever be
                // refused, spend the value anyway so the turn cannot loop forever.
                rules.DropValue(decision.value);
            } else {
                if (sink != nullptr) {
                    sink->OnMove(move);
                }
                // Only a home arrival can end a match during a move phase.
                if (move.reached_home && rules.WinCheck()) {
                    return true;
                }
            }
        }
        if (!rules.DiceArray.empty() && !rules.HasUsableValue(seat)) {
            if (sink != nullptr) {
                sink->OnDrop(seat, rules.DiceArray);
            }
            rules.DiceArray.clear();
        }
    }
    return false;
}

} // namespace vexo::match
