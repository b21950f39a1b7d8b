// The computer's choices for its move phase: capture first, then leaving base,
// then the furthest token; a value no token can use is dropped. The choice ignores
// safe squares and danger to its own tokens.
#pragma once

#include "match/MatchRules.h"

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

class ComputerOpponent {
public:
    /// One pass of the choice for `seat` with the values of `DiceArray`; changes nothing.
    [[nodiscard]] static AiDecision ChooseMove(const MatchRules& rules, int seat);

    /// Plays the whole move phase of `seat` on the rules: repeated choices and moves
    /// until no value is left, the leftovers nobody can use dropped, or the match is
    /// won. Gives true when `WinCheck` ended the match. `sink` may be null.
    static bool AITAKETURN(MatchRules& rules, int seat, MatchEventSink* sink);
};

} // namespace vexo::match
