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
// dialog → Yes. The title screen must take a tap on "Play offline" as soon as it is up: the
// loader that the exit puts up goes once the menu shows the title.
TEST_P(TitleScreenWindow, LeavingAnOfflineMatchTheTitleTakesATapOnceItIsUp) {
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
    // The title is up once its panel has slid to its place and stands there for a frame. At
    // that moment a tap must reach "Play offline": a loader still up then (as its watchdog
    // once held it for 20 s) swallows it. Judged by what the window shows, not by the time,
    // so a busy machine's slow frames change nothing.
    std::optional<engine::Vec2> before;
    ASSERT_TRUE(w.RunUntil([&] {
        engine::Node* title = w.Find("TitleUI");
        const auto centre = w.Centre("btnTitlePlayOffline");
        const bool up = title != nullptr && title->LocalPosition().y == 0 && centre && before &&
                        centre->x == before->x && centre->y == before->y;
        before = centre;
        return up;
    })) << "the title never came up; "
        << w.Describe("btnTitlePlayOffline");
    EXPECT_TRUE(w.TakesTap("btnTitlePlayOffline"))
        << "the title is up but a tap does not reach it; " << w.Describe("btnTitlePlayOffline");
    // The first click is taken (the choices open); the hang guard is far beyond the loader's
    // own watchdog, so a title blocked by it shows as a figure.
    const auto taken = w.ClickUntil(
        "btnTitlePlayOffline", [&] { return w.Shows("UILevelSelection"); }, 60);
    ASSERT_TRUE(taken) << "the title took no tap in 60 s; " << w.Describe("btnTitlePlayOffline");
    std::printf("the title took its first tap %.3f s after the exit's Yes\n", *taken - *yes);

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
