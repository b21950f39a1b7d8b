/*
 * Gives the computer's single choice and whole move phase ordinary entry points that forward to
 * the header's inline code.
 */
#include "match/ComputerOpponent.h"

namespace vexo::match {

AiDecision ComputerOpponent::ChooseMove(const MatchRules& rules, int seat) {
    return detail::ChooseComputerMove(rules, seat);
}

bool ComputerOpponent::AITAKETURN(MatchRules& rules, int seat, MatchEventSink* sink) {
    return PlayMovePhase(rules, seat, sink);
}

} // namespace vexo::match
