// Outgoing realtime payloads: flat objects of strings, in the order built.
#include "net/Payload.h"

#include <gtest/gtest.h>

namespace vexo::net {
namespace {

// Booleans become "True" and "False" with a capital, unlike JSON's own literals. Comparing the
// dumped text checks the key order too.
TEST(Payload, EveryValueGoesOutAsAStringInOrder) {
    Payload p;
    p.Add("token", "abc").Add("no_of_players", 4).Add("room_fee", std::int64_t{-25}).Add("IsTimerMode", true);
    p.Add("flag", false);
    EXPECT_EQ(p.ToJson().dump(),
              R"({"token":"abc","no_of_players":"4","room_fee":"-25","IsTimerMode":"True","flag":"False"})");
}

// "room" keeps its first place and takes its last value.
TEST(Payload, AddingAKeyAgainReplacesItInPlace) {
    Payload p;
    p.Add("room", "1").Add("position", 2).Add("room", "7");
    EXPECT_EQ(p.ToJson().dump(), R"({"room":"7","position":"2"})");
}

// A default Json would print as null instead.
TEST(Payload, AnEmptyPayloadIsAnEmptyObject) {
    EXPECT_EQ(Payload().ToJson().dump(), "{}");
}

} // namespace
} // namespace vexo::net
