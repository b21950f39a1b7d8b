// The input queue and per-frame key state.
#include "engine/Input.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Input arrives as events of several kinds, waits in a bounded queue and is drained in one go.
// KeyState then turns key events into per-frame answers: BeginFrame opens a frame, and Apply feeds
// it that frame's events. Characters map to key codes apart from both.
TEST(InputQueue, DrainsInArrivalOrderAndDropsTheOldestWhenFull) {
    InputQueue queue(3);
    queue.Push(TapAt{10, 20});
    queue.Push(TapOnNode{"DiceButton"});
    queue.Push(TextInput{"98"});
    queue.Push(KeyDown{KeyCode::Back});
    EXPECT_EQ(queue.Dropped(), 1u);
    const auto events = queue.Drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<TapOnNode>(events[0]).node_id, "DiceButton");
    EXPECT_EQ(std::get<TextInput>(events[1]).text, "98");
    EXPECT_EQ(std::get<KeyDown>(events[2]).key, KeyCode::Back);
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Drain().empty());
}

TEST(KeyState, PressReleaseAndHoldPerFrame) {
    KeyState keys;
    keys.BeginFrame();
    keys.Apply(KeyDown{KeyCode::Back});
    keys.Apply(KeyDown{KeyCode::Back}); // key repeat
    // An event that is no key goes through the same Apply and leaves the key state as it was.
    keys.Apply(TapAt{1, 1});
    EXPECT_TRUE(keys.Pressed(KeyCode::Back));
    EXPECT_TRUE(keys.Held(KeyCode::Back));
    EXPECT_FALSE(keys.Released(KeyCode::Back));

    // A new frame clears Pressed and Released but keeps Held, which is how the repeat below is
    // told from a new press.
    keys.BeginFrame();
    keys.Apply(KeyDown{KeyCode::Back});
    EXPECT_FALSE(keys.Pressed(KeyCode::Back)) << "a repeat in a later frame is no new press";
    EXPECT_TRUE(keys.Held(KeyCode::Back));

    keys.BeginFrame();
    keys.Apply(KeyUp{KeyCode::Back});
    EXPECT_TRUE(keys.Released(KeyCode::Back));
    EXPECT_FALSE(keys.Held(KeyCode::Back));
    keys.BeginFrame();
    EXPECT_FALSE(keys.Released(KeyCode::Back));
}

TEST(KeyForCharacter, MapsLettersAndDigits) {
    struct Case {
        char c;
        KeyCode expected;
    };
    // Both cases of a letter give the same key, and a character without a key gives Unknown.
    const Case cases[] = {{'m', KeyCode::M},       {'N', KeyCode::N},       {'a', KeyCode::A},
                          {'z', KeyCode::Z},       {'0', KeyCode::Digit0},  {'9', KeyCode::Digit9},
                          {'-', KeyCode::Unknown}, {'\0', KeyCode::Unknown}};
    for (const auto& c : cases) {
        // The count-and-character constructor makes a one-character string even for '\0'.
        SCOPED_TRACE(std::string(1, c.c));
        EXPECT_EQ(KeyForCharacter(c.c), c.expected);
    }
}

} // namespace
} // namespace vexo::engine
