// The lobby through the real window, signed in against the back end: the count of players
// online says what it counts, and the balances carry the rupee sign.
#include "WindowFixture.h"

#include <gtest/gtest.h>

namespace vexo::testing {
namespace {

class LobbyWindow : public WindowTest {};

TEST_F(LobbyWindow, TheCountAndTheBalancesAreLabelled) {
    OpenWindow(1, BackEnd::Running, {"--demo-balance", "500"});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    SignIn("9876500013", "countplayer");
    if (HasFatalFailure()) {
        return;
    }
    WindowDriver& w = Window();
    // This session is the one player online once the menu's "join" is answered.
    ASSERT_TRUE(w.RunUntil([&] { return w.TextShows("1 player online"); })) << w.Describe();
    EXPECT_TRUE(w.TextShows("\u20b9500.00")) << w.Describe();
    w.Picture("10-lobby-count-and-rupee");
    ASSERT_TRUE(w.ClickUntil("btnPlayOnline", [&] { return w.TakesTap("btnMultiWinner"); })) << w.Describe();
    ASSERT_TRUE(w.ClickUntil("btnMultiWinner", [&] { return w.Shows("MultiWinnerPanel"); })) << w.Describe();
    ASSERT_TRUE(w.RunUntil([&] { return !WindowDriver::InputQueued(); }));
    w.Picture("10-lobby-public-two-or-three-winners");
}

} // namespace
} // namespace vexo::testing
