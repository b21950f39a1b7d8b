// Random mixes of routines, nested routines, stops and ending owners, checked against what
// each routine alone must do: resume exactly at its due times, never after a stop.
#include "engine/RoutineScheduler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace vexo::engine {
namespace {

using namespace std::chrono_literals;

// One log entry per resume. `at` is time since the clock's epoch, the same base as
// Expected::start, so due times and logged times can be compared directly.
struct Resume {
    int routine;
    int step;
    Duration at;
};

struct World {
    ManualClock clock;
    std::vector<Resume> resumes;
    // Counts the coroutine frames holding a live FrameGuard. It must be back at zero at the end of
    // a seed, whichever way the routines finished.
    int frames_alive = 0;
};

// Kept as a local of a coroutine, so its destructor runs both when the body reaches its end and
// when a suspended frame is destroyed by a stop.
struct FrameGuard {
    explicit FrameGuard(int* alive_)
        : alive(alive_) {
        ++*alive;
    }
    ~FrameGuard() { --*alive; }
    int* alive;
};

// The waits are taken by value because the coroutine frame must own them across each suspension.
// `world` is only a pointer and must outlive the frame. `first_step` shifts the logged step
// numbers, so two calls can continue one numbering.
Routine Steps(World* world, int routine, std::vector<Duration> waits, int first_step) {
    FrameGuard guard(&world->frames_alive);
    for (std::size_t i = 0; i < waits.size(); ++i) {
        co_await Wait(waits[i]);
        world->resumes.push_back(
            {routine, first_step + static_cast<int>(i), world->clock.Now().time_since_epoch()});
    }
}

// Runs the first half of its waits itself and the second half in an awaited routine.
Routine Nested(World* world, int routine, std::vector<Duration> waits) {
    FrameGuard guard(&world->frames_alive);
    // Rounds down. Five waits split into two and three, logged as steps 0-1 and 2-4. A single wait
    // gives half = 0, so the first awaited routine has no waits at all and the second does the
    // work.
    const std::size_t half = waits.size() / 2;
    std::vector<Duration> first(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(half));
    std::vector<Duration> second(waits.begin() + static_cast<std::ptrdiff_t>(half), waits.end());
    co_await Steps(world, routine, first, 0);
    co_await Steps(world, routine, second, static_cast<int>(half));
}

TEST(RoutineSchedulerRandom, EveryRoutineKeepsItsOwnTimesAndStopsHold) {
    // Fixed seeds make a failure repeatable with the same standard library, and the trace names
    // the seed that failed.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        World world;
        // Declared after the world and before the owners: the owners are destroyed first, then the
        // scheduler, and the clock it refers to goes last.
        auto scheduler = std::make_unique<RoutineScheduler>(world.clock);
        std::vector<std::unique_ptr<Lifetime>> owners;
        for (int i = 0; i < 4; ++i) {
            owners.push_back(std::make_unique<Lifetime>());
        }
        struct Expected {
            Duration start;
            std::vector<Duration> waits;
            RoutineHandle handle;
            std::size_t owner;
            // Empty means the routine must run through all of its waits. A value is the latest
            // time at which a resume is still accepted.
            std::optional<Duration> stopped_at;
        };
        std::vector<Expected> routines;

        for (int op = 0; op < 400; ++op) {
            // Of ten equally likely values, 0-4 start a routine, 5-6 stop one, 7 ends an owner and
            // 8-9 advance the clock. A 5 or 6 drawn before any routine exists falls through to the
            // clock advance.
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            if (kind <= 4) {
                std::vector<Duration> waits;
                const int count = std::uniform_int_distribution<int>(1, 5)(random);
                for (int i = 0; i < count; ++i) {
                    // Coarse values make many equal due times.
                    waits.push_back(
                        std::chrono::milliseconds(100 * std::uniform_int_distribution<int>(0, 5)(random)));
                }
                const std::size_t owner =
                    std::uniform_int_distribution<std::size_t>(0, owners.size() - 1)(random);
                // The id is the index the entry is about to get in `routines`, which is how the
                // final check matches log entries to schedules.
                const int id = static_cast<int>(routines.size());
                Routine body = kind % 2 ? Nested(&world, id, waits) : Steps(&world, id, waits, 0);
                routines.push_back({world.clock.Now().time_since_epoch(), waits, {}, owner, std::nullopt});
                if (owners[owner]) {
                    routines.back().handle = scheduler->StartRoutine(*owners[owner], std::move(body));
                } else {
                    // With the stop set to the start time, the first due time is already at or
                    // past it, so the check below requires no resume.
                    routines.back().stopped_at = world.clock.Now().time_since_epoch();
                }
            } else if (kind <= 6 && !routines.empty()) {
                auto& victim =
                    routines[std::uniform_int_distribution<std::size_t>(0, routines.size() - 1)(random)];
                // A routine that already finished gets no stop time, so it is still checked for
                // its complete schedule.
                if (victim.handle.Running()) {
                    victim.handle.Stop();
                    victim.stopped_at = world.clock.Now().time_since_epoch();
                }
            } else if (kind == 7) {
                const std::size_t owner =
                    std::uniform_int_distribution<std::size_t>(0, owners.size() - 1)(random);
                if (owners[owner]) {
                    // The stop times have to be noted before the reset, because afterwards the
                    // handles no longer report Running.
                    for (auto& r : routines) {
                        if (r.owner == owner && r.handle.Running()) {
                            r.stopped_at = world.clock.Now().time_since_epoch();
                        }
                    }
                    // Read first, as the Lifetime no longer exists once the pointer is reset.
                    const std::uint64_t owner_id = owners[owner]->Id();
                    owners[owner].reset();
                    EXPECT_EQ(scheduler->RunningCountOf(owner_id), 0u);
                }
            } else {
                // Steps of 50 ms against waits in multiples of 100 ms let stops land both between
                // due times and exactly on them.
                world.clock.Advance(
                    std::chrono::milliseconds(50 * std::uniform_int_distribution<int>(0, 6)(random)));
            }
        }
        // The longest routine needs 5 x 500 ms = 2.5 s, so this outlasts everything still waiting.
        world.clock.Advance(100s);

        // Check every routine against its own schedule.
        std::map<int, std::vector<Resume>> by_routine;
        for (const auto& r : world.resumes) {
            by_routine[r.routine].push_back(r);
        }
        for (std::size_t id = 0; id < routines.size(); ++id) {
            SCOPED_TRACE(id);
            const auto& expected = routines[id];
            // Indexing the map creates an empty list for a routine that never resumed.
            const auto& seen = by_routine[static_cast<int>(id)];
            Duration due = expected.start;
            std::size_t step = 0;
            for (; step < expected.waits.size(); ++step) {
                // Due times add up from the start. Start 100 ms with waits of 200 and 300 gives
                // 300 and 600; with a stop at 400, the first is required and the second ends the
                // loop.
                due += expected.waits[step];
                if (expected.stopped_at && due >= *expected.stopped_at) {
                    // A stop at the due time itself may come before or after the resume.
                    break;
                }
                // ASSERT rather than EXPECT, since the next lines index `seen` with this step.
                ASSERT_LT(step, seen.size()) << "a routine missed a resume";
                EXPECT_EQ(seen[step].step, static_cast<int>(step));
                EXPECT_EQ(seen[step].at, due);
            }
            if (expected.stopped_at) {
                for (const auto& r : seen) {
                    EXPECT_LE(r.at, *expected.stopped_at) << "resumed after its stop";
                }
            } else {
                // The loop has matched each expected step, so equal sizes rule out extra resumes.
                EXPECT_EQ(seen.size(), expected.waits.size());
            }
        }
        // The global log runs forward in time.
        for (std::size_t i = 1; i < world.resumes.size(); ++i) {
            EXPECT_LE(world.resumes[i - 1].at, world.resumes[i].at);
        }
        EXPECT_EQ(scheduler->RunningCount(), 0u);
        EXPECT_EQ(world.frames_alive, 0) << "every frame is destroyed";
        EXPECT_EQ(world.clock.PendingTimers(), 0u);
    }
}

} // namespace
} // namespace vexo::engine
