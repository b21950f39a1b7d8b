// Rules-only speed of complete computer-vs-computer matches, and proof that playing
// moves does not touch the heap: a counting global operator new reports every
// allocation made while the measured loop runs.
#include "match/ComputerOpponent.h"
#include "match/MatchRules.h"
#include "match/Simulator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sstream>

namespace {

// Plays matches on the rules alone and counts heap use around the timed loops. The replaced new
// and delete operators pass through one process-wide counter; each bench reads it just before and
// just after its loop and reports the difference, so set-up must come before the first read. The
// match benches reuse one MatchRules over rising seeds, while the last bench replays a single
// decision on a fresh copy of a fixed board.
std::atomic<std::uint64_t> g_allocations{0};

// Uses malloc because new would call back into this function. A request for 0 bytes becomes 1,
// since malloc(0) may return null and would look like a failure. Relaxed order is enough for a
// plain total.
void* CountedAlloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void* operator new(std::size_t size) {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
    return CountedAlloc(size);
}
// Blocks come from malloc, so all four delete forms must hand them to free; the sized forms ignore
// the size.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using vexo::match::MatchRules;
using vexo::match::RunStats;
using vexo::match::Simulator;

void CompleteMatches(benchmark::State& state, int seats) {
    MatchRules rules; // set up once; every match reuses it
    RunStats stats;
    // Seeds run 1, 2, 3 and so on from the start of each call, so a run with the same iteration
    // count plays the same seeds.
    std::uint64_t seed = 1;
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Simulator::PlayMatch(rules, seats, seed++, stats));
    }
    // Taken before any counter is stored, because adding entries to state.counters can allocate
    // too.
    const std::uint64_t allocations = g_allocations.load() - allocations_before;
    state.SetItemsProcessed(static_cast<std::int64_t>(stats.matches));
    // kIsRate makes the library divide by the measured time: 500 matches in 0.25 s show as 2000.
    state.counters["matches_per_s"] =
        benchmark::Counter(static_cast<double>(stats.matches), benchmark::Counter::kIsRate);
    // With no matches the divisor becomes 1, which avoids dividing by zero.
    state.counters["moves_per_match"] =
        static_cast<double>(stats.moves) / static_cast<double>(stats.matches == 0 ? 1 : stats.matches);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["allocations_per_move"] =
        static_cast<double>(allocations) / static_cast<double>(stats.moves == 0 ? 1 : stats.moves);
    state.counters["unfinished"] = static_cast<double>(stats.unfinished);
}

void BM_FourSeatMatch(benchmark::State& state) {
    CompleteMatches(state, 4);
}
void BM_TwoSeatMatch(benchmark::State& state) {
    CompleteMatches(state, 2);
}

// The same with the trace written to memory: the counter must see its allocations,
// which shows that it counts at all.
void BM_FourSeatMatchTraced(benchmark::State& state) {
    MatchRules rules;
    RunStats stats;
    std::uint64_t seed = 1;
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        // A new stream for each match keeps the trace from growing across iterations and puts its
        // buffer's allocations inside the count.
        std::ostringstream trace;
        benchmark::DoNotOptimize(Simulator::PlayMatch(rules, 4, seed++, stats, &trace));
    }
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - allocations_before);
}

// One choice and one move of the computer on a mid-game board, replayed from a copy.
void BM_ChooseAndApply(benchmark::State& state) {
    MatchRules start;
    start.Setup(4, 9);
    // Rows are seats and columns are tokens: spots[1][3] places token 3 of seat 1 at 52.
    const int spots[4][4] = {{3, 17, 40, -1}, {5, 22, -1, 52}, {12, 30, 44, 8}, {-1, 19, 27, 50}};
    for (int seat = 0; seat < 4; ++seat) {
        for (int token = 0; token < 4; ++token) {
            (void)start.PlaceToken(seat, token, spots[seat][token]);
        }
    }
    std::uint64_t value = 0;
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        // ApplyMove changes only this copy, so each iteration decides on the same board; the cost
        // of copying is part of the time.
        MatchRules rules = start;
        // Cycles the dice through 1 to 6: value 0 gives 1, 5 gives 6, and 6 gives 1 again.
        rules.DiceArray.PushBack(static_cast<int>(value++ % 6) + 1);
        const vexo::match::AiDecision decision = vexo::match::ComputerOpponent::ChooseMove(rules, 0);
        vexo::match::MoveResult move;
        benchmark::DoNotOptimize(rules.ApplyMove(0, decision.token, decision.value, move));
        benchmark::DoNotOptimize(move);
    }
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - allocations_before);
}

} // namespace

BENCHMARK(BM_FourSeatMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoSeatMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourSeatMatchTraced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChooseAndApply);

BENCHMARK_MAIN();
