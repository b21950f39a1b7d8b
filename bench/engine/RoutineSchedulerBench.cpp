// Scheduler costs with 100,000 routines alive: a routine started and finished with one wait,
// a due wait resumed, a bare due timer, and a stop by owner; plus dispatcher post and drain.
#include "engine/Dispatcher.h"
#include "engine/RoutineScheduler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vexo::engine;
using namespace std::chrono_literals;

constexpr int kAlive = 100'000;

Routine WaitOnce(Duration delay) {
    co_await Wait(delay);
}

Routine Forever(Duration period, std::uint64_t* resumes) {
    while (true) {
        co_await Wait(period);
        ++*resumes;
    }
}

// 100,000 routines that wait far beyond the measured window.
struct Background {
    explicit Background(RoutineScheduler& scheduler) {
        for (int i = 0; i < kAlive; ++i) {
            scheduler.StartRoutine(owners[static_cast<std::size_t>(i % 64)],
                                   WaitOnce(std::chrono::hours(1000) + std::chrono::seconds(i)));
        }
    }
    Lifetime owners[64];
};

void BM_StartAndFinishWithOneWait(benchmark::State& state) {
    ManualClock clock;
    RoutineScheduler scheduler(clock);
    Background background(scheduler);
    Lifetime owner;
    for (auto _ : state) {
        scheduler.StartRoutine(owner, WaitOnce(1ns));
        clock.Advance(1ns); // the wait falls due: resume, finish, release
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["alive"] = static_cast<double>(scheduler.RunningCount());
}
BENCHMARK(BM_StartAndFinishWithOneWait);

// Every routine of 100,000 waits a period between 0.5 s and 1.5 s, again and again; the clock
// advances in frames, and each resumed wait is counted.
void BM_DueWaitResumed(benchmark::State& state) {
    ManualClock clock;
    RoutineScheduler scheduler(clock);
    Lifetime owner;
    std::uint64_t resumes = 0;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> period_ms(500, 1500);
    for (int i = 0; i < kAlive; ++i) {
        scheduler.StartRoutine(owner, Forever(std::chrono::milliseconds(period_ms(random)), &resumes));
    }
    for (auto _ : state) {
        clock.Advance(16ms);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(resumes));
    state.counters["resumes/frame"] = static_cast<double>(resumes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DueWaitResumed);

// Bare clock timers: 100,000 pending at random due times, each run when its time comes.
void BM_DueTimer(benchmark::State& state) {
    ManualClock clock;
    RoutineScheduler scheduler(clock);
    Background background(scheduler);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> due_us(0, 100'000'000);
    std::uint64_t ran = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kAlive; ++i) {
            clock.After(std::chrono::microseconds(due_us(random)), [&ran] { ++ran; });
        }
        state.ResumeTiming();
        clock.Advance(101s);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(ran));
}
BENCHMARK(BM_DueTimer)->Unit(benchmark::kMillisecond);

// Stopping every routine of one owner among 100,000 alive (the scene-change case).
void BM_StopAllOfOwner(benchmark::State& state) {
    ManualClock clock;
    RoutineScheduler scheduler(clock);
    Background background(scheduler);
    Lifetime owner;
    constexpr int kPerOwner = 100;
    for (auto _ : state) {
        for (int i = 0; i < kPerOwner; ++i) {
            scheduler.StartRoutine(owner, WaitOnce(10s));
        }
        scheduler.StopAllRoutines(owner);
    }
    state.SetItemsProcessed(state.iterations() * kPerOwner);
}
BENCHMARK(BM_StopAllOfOwner);

void BM_DispatcherPostAndDrain(benchmark::State& state) {
    Dispatcher dispatcher;
    std::uint64_t ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            dispatcher.Post([&ran] { ++ran; });
        }
        dispatcher.Drain();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(ran));
}
BENCHMARK(BM_DispatcherPostAndDrain);

} // namespace

BENCHMARK_MAIN();
