// Posts from many threads run on the draining thread, each thread's posts in their order.
#include "engine/Dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace vexo::engine {
namespace {

// Exercises a task queue that other threads post to and one thread drains. The test thread plays
// the main loop: Post may be called from anywhere, Drain runs the queued tasks on the caller's
// thread and returns how many ran, and Close ends the queue's work. The cases cover order under
// contention, posting from inside a task, the wake hook and closing.
TEST(Dispatcher, PostsFromSeveralThreadsKeepTheirOrderAndRunOnTheLoopThread) {
    constexpr int kThreads = 8;
    constexpr int kPostsEach = 2000;
    Dispatcher dispatcher;
    const auto loop_thread = std::this_thread::get_id();
    std::map<int, std::vector<int>> seen; // touched only by the draining thread
    // Atomic because, if the dispatcher ever ran a task on the wrong thread, several threads could
    // count here at once.
    std::atomic<int> off_thread{0};
    std::atomic<bool> done_posting{false};

    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value since the loop variable changes while the threads run; the shared
        // counters are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                dispatcher.Post([&, t, i] {
                    if (std::this_thread::get_id() != loop_thread) {
                        ++off_thread;
                    }
                    seen[t].push_back(i);
                });
            }
            // The increment returns the new value, so exactly one thread sees 8 and sets the flag.
            // By then each thread has made all its posts.
            if (++finished == kThreads) {
                done_posting = true;
            }
        });
    }
    // Drain while the threads post, as the main loop does once per frame.
    std::size_t ran = 0;
    while (!done_posting) {
        ran += dispatcher.Drain();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Tasks posted after the loop's last drain but before the flag was seen are still queued. With
    // the threads joined, this drain collects the rest, and the total must be 8 × 2000 = 16000.
    ran += dispatcher.Drain();

    EXPECT_EQ(ran, static_cast<std::size_t>(kThreads * kPostsEach));
    EXPECT_EQ(off_thread, 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [thread, values] : seen) {
        SCOPED_TRACE(thread);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kPostsEach));
        for (int i = 0; i < kPostsEach; ++i) {
            // Only the order within one thread is checked; how the posts of different threads
            // interleave is left open.
            ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
        }
    }
}

TEST(Dispatcher, TasksPostedWhileDrainingWaitForTheNextDrain) {
    Dispatcher dispatcher;
    std::vector<int> ran;
    dispatcher.Post([&] {
        ran.push_back(1);
        // Runs in the second drain, so a task that keeps reposting itself can't hold up the loop.
        // TimerQueue::RunDue differs here: it does run due timers added during the pass.
        dispatcher.Post([&] { ran.push_back(3); });
    });
    dispatcher.Post([&] { ran.push_back(2); });
    EXPECT_EQ(dispatcher.Drain(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(dispatcher.Pending(), 1u);
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(Dispatcher, TheWakeHookRunsOnThePostingThreadAfterEachPost) {
    Dispatcher dispatcher;
    std::atomic<int> wakes{0};
    std::atomic<bool> queued_before_wake{true};
    // The hook calls back into the dispatcher, so Post must not hold a lock that Pending needs
    // while it runs the hook. Nothing is drained in this test, so Pending reads 1 and then 2 as
    // the hook runs.
    dispatcher.SetWakeHook([&] {
        if (dispatcher.Pending() == 0) {
            queued_before_wake = false;
        }
        ++wakes;
    });
    std::thread worker([&] {
        dispatcher.Post([] {});
        dispatcher.Post([] {});
    });
    worker.join();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(queued_before_wake) << "the task is queued before the front end is woken";
    dispatcher.Close();
    dispatcher.Post([] {});
    EXPECT_EQ(wakes, 2) << "a refused post wakes nobody";
}

TEST(Dispatcher, ClosedDispatcherDropsPendingAndNewTasks) {
    Dispatcher dispatcher;
    int ran = 0;
    dispatcher.Post([&] { ++ran; });
    // The first task was accepted but has not run yet; closing discards it, so the drain below
    // finds nothing.
    dispatcher.Close();
    dispatcher.Post([&] { ++ran; });
    EXPECT_EQ(dispatcher.Drain(), 0u);
    EXPECT_EQ(ran, 0);
}

} // namespace
} // namespace vexo::engine
