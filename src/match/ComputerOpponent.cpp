#include "match/ComputerOpponent.h"

namespace vexo::match {

AiDecision ComputerOpponent::ChooseMove(const MatchRules& rules, int seat) {
    const DiceValues& values = rules.DiceArray;
    if (values.empty()) {
        return AiDecision{};
    }
    const GameElements& elements = rules.Game[seat];

    // Capture: the last (token, value) pair, token-major then in roll order, whose
    // destination on the ring holds a lone opponent. For a token in base the square
    // examined is index value - 1, even though leaving base lands on index 0.
    AiDecision found;
    for (int token = 0; token < kTokensPerSeat; ++token) {
        const Player& player = elements.Player[token];
        for (int value : values) {
            const int destination = player.Index + value;
            if (destination <= kLastRingIndex && player.IsWalk(value) &&
                MatchRules::IsCanKill(seat, rules.Square(seat, destination))) {
                found = AiDecision{AiStep::Capture, token, value};
            }
        }
    }
    if (found.step != AiStep::None) {
        return found;
    }

    for (int token = 0; token < kTokensPerSeat; ++token) {
        const Player& player = elements.Player[token];
        for (int value : values) {
            if (!player.IsActive && player.IsWalk(value)) {
                found = AiDecision{AiStep::LeaveBase, token, value};
            }
        }
    }
    if (found.step != AiStep::None) {
        return found;
    }

    // Furthest token for the first value; among equal indices the lower token number.
    const int value = values.front();
    int best = -1;
    for (int token = 0; token < kTokensPerSeat; ++token) {
        const Player& player = elements.Player[token];
        if (player.IsWalk(value) && (best < 0 || player.Index > elements.Player[best].Index)) {
            best = token;
        }
    }
    if (best < 0) {
        return AiDecision{AiStep::Drop, -1, value};
    }
    return AiDecision{AiStep::Furthest, best, value};
}

bool ComputerOpponent::AITAKETURN(MatchRules& rules, int seat, MatchEventSink* sink) {
    while (!rules.DiceArray.empty()) {
        const AiDecision decision = ChooseMove(rules, seat);
        if (decision.step == AiStep::Drop) {
            rules.DropValue(decision.value);
            if (sink != nullptr) {
                sink->OnDrop(seat, DiceValues{decision.value});
            }
        } else {
            const std::optional<MoveResult> move = rules.ApplyMove(seat, decision.token, decision.value);
            if (!move) {
                // The choice only names pairs the rules accept; should one ever be
                // refused, spend the value anyway so the turn cannot loop forever.
                rules.DropValue(decision.value);
            } else if (sink != nullptr) {
                sink->OnMove(*move);
            }
        }
        if (rules.WinCheck()) {
            return true;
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
