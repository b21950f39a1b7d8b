// The title screen through the real window: what a player who is not signed in meets when
// an offline match ends, with the back end down and with it running.
#include "WindowFixture.h"
#include "engine/Node.h"
#include "shell/QorHud.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace vexo::testing {
namespace {

class TitleScreenWindow : public WindowTest, public ::testing::WithParamInterface<BackEnd> {};

// Title screen → Play offline → Vs Computer with two seats → the match → the Back key's exit
// dialog → Yes. The title screen must take a tap on "Play offline" within 1 s of the Yes:
// the loader that the exit puts up goes once the menu shows the title.
TEST_P(TitleScreenWindow, LeavingAnOfflineMatchTheTitleTakesATapWithinOneSecond) {
    OpenWindow(1, GetParam());
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    WindowDriver& w = Window();
    // From the title screen into a match against the computer and out through the exit dialog;
    // gives the moment the Yes was clicked.
    auto play_and_leave = [&]() -> std::optional<double> {
        EXPECT_TRUE(w.ClickUntil("btnTitlePlayOffline", [&] { return w.Shows("UILevelSelection"); }))
            << "the title never took the tap; " << w.Describe("btnTitlePlayOffline");
        EXPECT_TRUE(w.ClickUntil("ModeComputer", [&] { return w.Shows("UIPlayerSelection"); }))
            << w.Describe();
        EXPECT_TRUE(w.ClickUntil("Players2", [&] { return w.Shows("UIPlayerColorSelection"); }))
            << w.Describe();
        EXPECT_TRUE(w.ClickUntil("Color_0", [&] { return w.Scene() == 2; })) << w.Describe();
        EXPECT_TRUE(w.RunUntil([&] {
            if (WindowDriver::InputQueued()) {
                return false;
            }
            if (w.Shows("ExitUI")) {
                return true;
            }
            w.PressKey(SDLK_ESCAPE);
            return false;
        })) << "no exit dialog; "
            << w.Describe();
        const auto yes = w.ClickUntil("ExitYes", [&] { return w.Scene() == 1; });
        EXPECT_TRUE(yes) << "the exit dialog's Yes never led to the menu; " << w.Describe();
        return yes;
    };

    const auto yes = play_and_leave();
    ASSERT_TRUE(yes);
    // Waits for the tap to be taken (the choices open), however long that is; the hang guard is
    // far beyond the loader's own watchdog, so a title blocked by it shows as a figure.
    const auto taken = w.ClickUntil(
        "btnTitlePlayOffline", [&] { return w.Shows("UILevelSelection"); }, 60);
    ASSERT_TRUE(taken) << "the title took no tap in 60 s; " << w.Describe("btnTitlePlayOffline");
    const double after = *taken - *yes;
    std::printf("the title took its first tap %.3f s after the exit's Yes\n", after);
    EXPECT_LE(after, 1.0) << "the title took its first tap " << after << " s after the exit's Yes";

    if (GetParam() == BackEnd::None && WindowDriver::PicturesWanted()) {
        ASSERT_TRUE(w.ClickUntil("OfflineClose", [&] { return !w.Shows("UILevelSelection"); }));
        const auto again = play_and_leave();
        ASSERT_TRUE(again);
        ASSERT_TRUE(w.RunUntil([&] { return w.Seconds() >= *again + 1; }));
        w.Picture("01-title-1s-after-leaving-offline-match");
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, TitleScreenWindow, ::testing::Values(BackEnd::None, BackEnd::Running),
                         [](const auto& info) {
                             return info.param == BackEnd::None ? "NoBackEnd" : "BackEndRunning";
                         });

} // namespace
} // namespace vexo::testing
