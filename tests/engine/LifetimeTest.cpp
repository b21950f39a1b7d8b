// Lifetime tokens and guarded callbacks.
#include "engine/Lifetime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexo::engine {
namespace {

// A Lifetime marks how long its owner lives, and what is tied to it stops when it ends, by End or
// by destruction. Guard wraps a callback so that calls after the end do nothing and return a
// default value; tokens let others ask whether the owner lives, and end hooks run at the end.
TEST(Lifetime, GuardRunsOnlyWhileTheOwnerLives) {
    auto owner = std::make_unique<Lifetime>();
    int calls = 0;
    auto add = owner->Guard([&calls](int n) { calls += n; });
    auto answer = owner->Guard([] { return std::string("alive"); });
    add(2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(answer(), "alive");
    owner.reset();
    add(5);
    EXPECT_EQ(calls, 2) << "a callback delivered after its owner died is dropped";
    EXPECT_EQ(answer(), "") << "a dropped call gives a default value";
}

TEST(Lifetime, TokensSeeTheEndAndIdsAreUnique) {
    Lifetime a;
    Lifetime b;
    EXPECT_NE(a.Id(), b.Id());
    const LifetimeToken token = a.Token();
    EXPECT_TRUE(token.Alive());
    EXPECT_EQ(token.Id(), a.Id());
    // Ending twice is allowed; the second call changes nothing.
    a.End();
    a.End();
    EXPECT_FALSE(token.Alive());
    EXPECT_FALSE(LifetimeToken{}.Alive());
    EXPECT_EQ(LifetimeToken{}.Id(), 0u);
}

TEST(Lifetime, EndHooksRunOnceInOrderAndLateHooksRunAtOnce) {
    std::vector<std::string> ran;
    {
        Lifetime owner;
        owner.OnEnd([&] { ran.push_back("first"); });
        // A hook added through a token joins the same list as one added on the owner, so the two
        // run in the order they were added.
        owner.Token().OnEnd([&] { ran.push_back("second"); });
        owner.End();
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
        owner.OnEnd([&] { ran.push_back("after end"); });
        EXPECT_EQ(ran.back(), "after end");
    }
    EXPECT_EQ(ran.size(), 3u) << "destroying an ended lifetime runs nothing again";
}

TEST(Lifetime, AGuardedCallbackThatEndsItsOwnOwnerFinishes) {
    auto owner = std::make_unique<Lifetime>();
    int after = 0;
    auto fn = owner->Guard([&] {
        // The owner dies while its own callback is running. The increment after it shows that the
        // running call is finished, and the second fn() that later calls are dropped.
        owner.reset();
        ++after;
    });
    fn();
    EXPECT_EQ(after, 1);
    fn();
    EXPECT_EQ(after, 1);
}

} // namespace
} // namespace vexo::engine
