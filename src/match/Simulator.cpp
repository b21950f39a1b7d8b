/*
 * Plays matches turn by turn on a MatchRules object and collects counts. PlayMatch sets up the
 * rules, then for each turn asks for the next seat, rolls until the outcome is no longer RollAgain
 * and hands the move phase to ComputerOpponent together with a RunSink. The sink updates the
 * caller's RunStats and writes the optional trace. Run repeats this with consecutive seeds, adding
 * everything to one set of figures.
 */
#include "match/Simulator.h"

#include "match/ComputerOpponent.h"

#include <ostream>

namespace vexo::match {

namespace {

// Counts and traces what the computer plays; called directly by the move phase.
class RunSink {
public:
    RunSink(RunStats& stats, std::ostream* trace)
        : m_stats(stats)
        , m_trace(trace) {}

    // Captures and homes are credited to the seat that moved, while the capture trace line names
    // the token sent back, by its own seat.
    void OnMove(const MoveResult& move) {
        ++m_stats.moves;
        SeatStats& seat = m_stats.seats[move.seat];
        if (m_trace != nullptr) {
            *m_trace << R"({"ev":"move","seat":)" << move.seat << R"(,"token":)" << move.token
                     << R"(,"value":)" << move.value << R"(,"from":)" << move.from << R"(,"to":)" << move.to
                     << "}\n";
        }
        if (move.victim) {
            ++seat.captures;
            if (m_trace != nullptr) {
                *m_trace << R"({"ev":"capture","seat":)" << move.victim->seat << R"(,"token":)"
                         << move.victim->token << R"(,"from":)" << move.victim->from << "}\n";
            }
        }
        if (move.reached_home) {
            ++seat.homes;
            if (m_trace != nullptr) {
                *m_trace << R"({"ev":"home","seat":)" << move.seat << R"(,"token":)" << move.token << "}\n";
            }
        }
    }

    // Drops are only traced; no figure in RunStats counts them.
    void OnDrop(int seat, const DiceValues& values) {
        if (m_trace == nullptr) {
            return;
        }
        *m_trace << R"({"ev":"drop","seat":)" << seat << R"(,"values":[)";
        for (std::size_t i = 0; i < values.size(); ++i) {
            *m_trace << (i > 0 ? "," : "") << values[i];
        }
        *m_trace << "]}\n";
    }

private:
    RunStats& m_stats;
    std::ostream* m_trace;
};

} // namespace

bool Simulator::PlayMatch(MatchRules& rules, int seats, std::uint64_t seed, RunStats& stats,
                          std::ostream* trace) {
    // Any count but 4 is played as a two-seat match.
    rules.Setup(seats == 4 ? 4 : 2, seed);
    RunSink sink(stats, trace);
    if (trace != nullptr) {
        *trace << R"({"ev":"start","seats":[)";
        bool first = true;
        for (int seat = 0; seat < kSeatCount; ++seat) {
            if (rules.Game[seat].ISAvailable) {
                *trace << (first ? "" : ",") << seat;
                first = false;
            }
        }
        *trace << R"(],"seed":)" << seed << "}\n";
    }

    // Counted before play, so matches includes the unfinished ones; those that ended are matches
    // minus unfinished.
    ++stats.matches;
    bool finished = false;
    // A match can only be decided by a home arrival, which the move phase reports,
    // so the check at each turn's start is needed only before the first one.
    finished = rules.WinCheck();
    for (std::uint64_t turn = 0; !finished; ++turn) {
        // Turns 0 to 19999 are played. A win on the last of them leaves through the break after
        // the move phase, so it still counts as finished.
        if (turn >= kMaxTurnsPerMatch) {
            break;
        }
        const TurnChange change = rules.NexTurn();
        // With no seat to give the turn to, the match stops undecided and is counted as
        // unfinished, like one that reaches the limit.
        if (change.kind == TurnPass::NoSeat) {
            break;
        }
        const int seat = change.seat;
        ++stats.turns;
        ++stats.seats[seat].turns;
        if (trace != nullptr) {
            *trace << R"({"ev":"turn","seat":)" << seat << "}\n";
        }

        rules.BeginRolling();
        RollOutcome outcome = RollOutcome::RollAgain;
        // One turn may take several rolls; each accepted one gets its own trace line, and the last
        // outcome decides how the turn goes on.
        while (outcome == RollOutcome::RollAgain) {
            int value = 0;
            outcome = rules.Roll(&value);
            if (trace != nullptr && outcome != RollOutcome::Refused) {
                *trace << R"({"ev":"roll","seat":)" << seat << R"(,"value":)" << value << "}\n";
            }
        }
        if (outcome == RollOutcome::Forfeit) {
            if (trace != nullptr) {
                *trace << R"({"ev":"forfeit","seat":)" << seat << "}\n";
            }
            // A forfeited turn skips the move phase, yet it is already in the turn counts.
            continue;
        }
        if (ComputerOpponent::PlayMovePhase(rules, seat, &sink)) {
            finished = true;
            break;
        }
    }

    if (finished) {
        // Each seat listed in Winner gets a win, so a match with two winners adds two wins.
        for (int winner : rules.Winner) {
            ++stats.seats[winner].wins;
        }
    } else {
        ++stats.unfinished;
    }
    if (trace != nullptr) {
        *trace << R"({"ev":"end","winners":[)";
        for (std::size_t i = 0; i < rules.Winner.size(); ++i) {
            *trace << (i > 0 ? "," : "") << rules.Winner[i];
        }
        *trace << "]}\n";
    }
    return finished;
}

RunStats Simulator::Run(std::uint64_t matches, int seats, std::uint64_t seed) {
    RunStats stats;
    MatchRules rules;
    // One rules object serves the whole run because PlayMatch calls Setup on it first. In a run
    // from seed 100, match 3 uses seed 103.
    for (std::uint64_t k = 0; k < matches; ++k) {
        PlayMatch(rules, seats, MatchSeed(seed, k), stats);
    }
    return stats;
}

} // namespace vexo::match
