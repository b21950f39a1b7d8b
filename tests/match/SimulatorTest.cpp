// Whole computer-played matches: every match ends, a seed replays exactly, and the
// trace of a match agrees move by move with the rules and the computer's choices.
#include "match/Simulator.h"

#include "match/Board.h"
#include "match/ComputerOpponent.h"
#include "match/MatchRules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

namespace vexo::match {
namespace {

using nlohmann::json;

// Replays a trace against the rules, driven by the rolled faces it records, and
// checks every event both against the rules and against plain position bookkeeping.
void Replay(const std::string& trace) {
    // The replay uses its own rules object, so the trace is judged apart from the one that
    // produced it.
    MatchRules rules;
    rules.TestingDice = true;
    // A second board kept only from the numbers in the trace. After an event it is compared with
    // the rules' tokens, so an error in either one shows at the line where they part.
    std::array<std::array<int, 4>, 4> positions;
    for (auto& seat : positions) {
        seat.fill(kInBase);
    }
    std::optional<MoveResult> last_move;
    // A move sets these two flags, and they force the lines that follow it: first the capture, if
    // there was one, then the arrival at home.
    bool expect_capture = false;
    bool expect_home = false;
    bool started = false;
    bool ended = false;
    int seat = -1;
    // Refused also stands for "nothing rolled yet this turn", which is why a turn line sets it
    // back.
    RollOutcome last_roll = RollOutcome::Refused;

    std::istringstream lines(trace);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
        ASSERT_FALSE(ended) << "nothing follows the end";
        const json event = json::parse(line);
        const std::string ev = event.at("ev").get<std::string>();
        ASSERT_TRUE(started || ev == "start");
        if (expect_capture) {
            ASSERT_EQ(ev, "capture");
        } else if (expect_home) {
            ASSERT_EQ(ev, "home");
        }

        if (ev == "start") {
            const auto seats = event.at("seats").get<std::vector<int>>();
            ASSERT_TRUE(seats == std::vector<int>({0, 1, 2, 3}) || seats == std::vector<int>({0, 2}));
            rules.Setup(static_cast<int>(seats.size()), event.at("seed").get<std::uint64_t>());
            rules.TestingDice = true;
            started = true;
        } else if (ev == "turn") {
            // The rules choose the next seat themselves; the trace is only checked against their
            // choice.
            const TurnChange change = rules.NexTurn();
            seat = event.at("seat").get<int>();
            ASSERT_EQ(change.seat, seat) << "turn order";
            rules.BeginRolling();
            last_roll = RollOutcome::Refused;
        } else if (ev == "roll") {
            ASSERT_EQ(event.at("seat").get<int>(), seat);
            const int value = event.at("value").get<int>();
            ASSERT_GE(value, 1);
            ASSERT_LE(value, 6);
            // A roll is legal as the first of a turn or straight after one that returned
            // RollAgain. After Move or Forfeit another roll fails here.
            ASSERT_TRUE(last_roll == RollOutcome::Refused || last_roll == RollOutcome::RollAgain)
                << "rolls only while the seat may roll";
            // The recorded face is handed to the rules as the next die, so they follow the trace
            // instead of their own random numbers.
            rules.ExpactedDice = value;
            last_roll = rules.Roll();
            ASSERT_NE(last_roll, RollOutcome::Refused);
        } else if (ev == "forfeit") {
            ASSERT_EQ(event.at("seat").get<int>(), seat);
            ASSERT_EQ(last_roll, RollOutcome::Forfeit);
        } else if (ev == "move") {
            ASSERT_EQ(event.at("seat").get<int>(), seat);
            ASSERT_EQ(last_roll, RollOutcome::Move);
            const int token = event.at("token").get<int>();
            const int value = event.at("value").get<int>();
            const int from = event.at("from").get<int>();
            const int to = event.at("to").get<int>();
            ASSERT_GE(token, 0);
            ASSERT_LT(token, 4);
            // Bookkeeping without the rules engine.
            ASSERT_EQ(from, positions[seat][token]);
            ASSERT_NE(from, kHomeIndex) << "a home token never moves";
            // A token leaves base on a 1 or a 6 and lands on index 0, whatever the value. On the
            // track it moves exactly the value, so from 10 with a 4 it must reach 14, and it may
            // not run past home.
            if (from == kInBase) {
                ASSERT_TRUE(value == 1 || value == 6);
                ASSERT_EQ(to, 0);
            } else {
                ASSERT_EQ(to, from + value);
                ASSERT_LE(to, kHomeIndex);
            }
            // The computer would have chosen exactly this.
            const AiDecision choice = ComputerOpponent::ChooseMove(rules, seat);
            ASSERT_NE(choice.step, AiStep::Drop);
            ASSERT_EQ(choice.token, token);
            ASSERT_EQ(choice.value, value);
            // Kept beyond this line, because the capture and home lines are checked against it.
            last_move = rules.ApplyMove(seat, token, value);
            ASSERT_TRUE(last_move);
            ASSERT_EQ(last_move->from, from);
            ASSERT_EQ(last_move->to, to);
            // Only the mover is updated here. The victim stays on its old square in this board
            // until the capture line names it.
            positions[seat][token] = to;
            expect_capture = last_move->victim.has_value();
            expect_home = last_move->reached_home;
        } else if (ev == "capture") {
            ASSERT_TRUE(expect_capture);
            expect_capture = false;
            const int victim = event.at("seat").get<int>();
            const int token = event.at("token").get<int>();
            const int from = event.at("from").get<int>();
            ASSERT_NE(victim, last_move->seat);
            ASSERT_EQ(positions[victim][token], from);
            // Captures happen on the shared ring only; an index past its end belongs to the
            // stretch before home.
            ASSERT_LE(last_move->to, kLastRingIndex);
            ASSERT_FALSE(ISAtCheckPoint(last_move->to)) << "no capture on a safe square";
            // Each seat counts its indexes from its own start, so equal indexes of two seats are
            // not the same square. Both are turned into square numbers before they are compared.
            ASSERT_EQ(SquareNumber(victim, from), SquareNumber(last_move->seat, last_move->to));
            ASSERT_EQ(last_move->victim->seat, victim);
            ASSERT_EQ(last_move->victim->token, token);
            positions[victim][token] = kInBase;
        } else if (ev == "home") {
            ASSERT_TRUE(expect_home);
            expect_home = false;
            ASSERT_EQ(event.at("seat").get<int>(), last_move->seat);
            ASSERT_EQ(event.at("token").get<int>(), last_move->token);
            // The move line has already put the token on home, so this only confirms it.
            ASSERT_EQ(positions[last_move->seat][last_move->token], kHomeIndex);
        } else if (ev == "drop") {
            ASSERT_EQ(event.at("seat").get<int>(), seat);
            // A value may be dropped only if no token of the seat can use it. Values are dropped
            // one by one, and the rules must accept each.
            for (int value : event.at("values").get<std::vector<int>>()) {
                ASSERT_EQ(rules.MovableTokens(seat, value), 0u) << "dropped " << value << " was usable";
                ASSERT_TRUE(rules.DropValue(value));
            }
        } else if (ev == "end") {
            ASSERT_TRUE(rules.WinCheck());
            const auto winners = event.at("winners").get<std::vector<int>>();
            ASSERT_EQ(winners, std::vector<int>(rules.Winner.begin(), rules.Winner.end()));
            // The match stops at the first seat to finish, so there is one winner with all four
            // tokens home.
            ASSERT_EQ(winners.size(), 1u);
            for (int token = 0; token < 4; ++token) {
                ASSERT_EQ(positions[winners[0]][token], kHomeIndex);
            }
            ended = true;
        } else {
            FAIL() << "unknown event " << ev;
        }
        // Between a move and its capture line the victim is already back in base.
        for (int s = 0; s < 4 && !expect_capture; ++s) {
            for (int t = 0; t < 4; ++t) {
                ASSERT_EQ(rules.Token(s, t).Index, positions[s][t]) << s << ":" << t;
            }
        }
    }
    // Without this a trace cut off halfway would pass, since the lines it does have are all valid.
    ASSERT_TRUE(ended) << "the trace ends with the end of the match";
}

TEST(SimulatorTest, TracesReplayAgainstTheRules) {
    // One rules object serves all the matches, so state left over from one match would show as a
    // trace that fresh rules do not accept.
    MatchRules rules;
    for (std::uint64_t seed = 100; seed < 130; ++seed) {
        SCOPED_TRACE(seed);
        std::ostringstream trace;
        RunStats stats;
        // Seeds divisible by 3 play with two seats, such as 102 and 105; the others play with
        // four.
        ASSERT_TRUE(Simulator::PlayMatch(rules, seed % 3 == 0 ? 2 : 4, seed, stats, &trace));
        // A failed ASSERT inside Replay only returns from Replay. The wrapper stops this test as
        // well, so the first bad seed is the last one reported.
        ASSERT_NO_FATAL_FAILURE(Replay(trace.str()));
    }
}

TEST(SimulatorTest, TraceOfTheToolReplays) {
    const std::string command =
        std::string(VEXO_BINARY_ROOT) + "/bin/vexo-sim --trace --seats 4 --seed 20261223";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string trace;
    std::array<char, 4096> buffer;
    std::size_t read = 0;
    // A pipe delivers its data in pieces, so reading goes on until nothing comes. Closing it
    // earlier could stop the tool in the middle of writing.
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        trace.append(buffer.data(), read);
    }
    // pclose waits for the tool and returns its status; zero means it ran and exited normally.
    ASSERT_EQ(pclose(pipe), 0) << "the tool reports a stopped match or failed to run";
    ASSERT_FALSE(trace.empty());
    ASSERT_NO_FATAL_FAILURE(Replay(trace));

    // The tool's trace is the library's trace of the same seed.
    MatchRules rules;
    RunStats stats;
    std::ostringstream again;
    // The seat count and seed must match those in the command line above.
    ASSERT_TRUE(Simulator::PlayMatch(rules, 4, 20261223, stats, &again));
    EXPECT_EQ(trace, again.str());
}

TEST(SimulatorTest, SameSeedSameRun) {
    for (int seats : {2, 4}) {
        SCOPED_TRACE(seats);
        const RunStats first = Simulator::Run(500, seats, 77);
        const RunStats second = Simulator::Run(500, seats, 77);
        EXPECT_EQ(first, second);
        const RunStats other = Simulator::Run(500, seats, 78);
        // A different seed must change the totals; if it did not, the equality above would say
        // nothing about the seed.
        EXPECT_NE(first, other);
    }
}

TEST(SimulatorTest, EveryMatchEndsWithOneWinner) {
    for (int seats : {2, 4}) {
        SCOPED_TRACE(seats);
        const RunStats stats = Simulator::Run(4000, seats, 5);
        EXPECT_EQ(stats.matches, 4000u);
        EXPECT_EQ(stats.unfinished, 0u);
        std::uint64_t wins = 0;
        std::uint64_t turns = 0;
        for (int seat = 0; seat < 4; ++seat) {
            const SeatStats& s = stats.seats[seat];
            wins += s.wins;
            turns += s.turns;
            // A two-player match uses seats 0 and 2, so the odd seats must show no turns at all.
            const bool plays = seats == 4 || seat % 2 == 0;
            EXPECT_EQ(s.turns > 0, plays) << seat;
            if (!plays) {
                continue;
            }
            // No seat is favoured by much: the share stays within a few points of even.
            const double share = static_cast<double>(s.wins) / 4000.0;
            // With two seats the share may lie between 0.46 and 0.54, with four between 0.21 and
            // 0.29. The seed is fixed, so the outcome does not vary from run to run.
            EXPECT_NEAR(share, 1.0 / seats, 0.04) << seat;
            // Not an equality, because losing seats bring tokens home too.
            EXPECT_GE(s.homes, s.wins * 4) << "a winner brought four tokens home";
        }
        // Together with zero unfinished matches, this shows that no match counted two winners or
        // none.
        EXPECT_EQ(wins, stats.matches);
        EXPECT_EQ(turns, stats.turns);
    }
}

} // namespace
} // namespace vexo::match
