// The SDL window on SDL's dummy video driver: its title and icon, the window's minimise,
// restore and focus events as the app sees them, and the wake-up of a sleeping window by
// work that another thread posts.
#include "app/vexo/desktop/SdlFrontEnd.h"

#include "app/vexo/App.h"
#include "app/vexo/desktop/AssetPaths.h"
#include "app/vexo/desktop/SvgRaster.h"
#include "engine/Text.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vexo::app::desktop {
namespace {

// Adds no behaviour of its own, so the scene can come to rest and the window can go idle.
class Still : public engine::SceneController {};

// Registers scene 0 with a single text. The minimise test finds it by its name "Label" and changes
// it to make something to draw.
void OneStillScene(App& app) {
    app.RegisterScene(0, "still", [](engine::Scene& scene) -> engine::Result<void> {
        scene.Root().Add<engine::Text>("Label", "hello");
        scene.AddController<Still>();
        return engine::Ok();
    });
}

class SdlFrontEndTest : public ::testing::Test {
protected:
    // The drivers have to be chosen before SDL starts, so this comes before a test opens its
    // window. The last argument replaces a value already set outside.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("SDL_AUDIODRIVER");
    }
    // Opens a window on the still scene and runs frames until it has nothing left to do.
    static void OpenIdle(SdlFrontEnd& window) {
        auto opened = window.Open();
        ASSERT_TRUE(opened) << opened.ErrorMessage();
        for (int i = 0; i < 5; ++i) {
            window.Frame();
        }
        // Pumping first brings the pending window events into the queue, so the flush removes them
        // too. Left there, they would end a test's first wait as Wake::Event.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); // the dummy window's own start-up events
        window.Frame();
        ASSERT_FALSE(window.GetApp().NeedsFrames());
    }
    // Queues the event as SDL would report it, with the window's own id. SDL_PushEvent returns 1
    // when the event was queued, 0 when a filter dropped it.
    static void PushWindowEvent(const SdlFrontEnd& window, SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window.WindowId();
        event.window.event = static_cast<Uint8>(id);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
};

TEST_F(SdlFrontEndTest, TheWindowHasItsTitleAndIcon) {
    SdlFrontEnd window({}, &OneStillScene);
    OpenIdle(window);
    EXPECT_EQ(window.Title(), "Vexo Vadu");
    EXPECT_EQ(window.IconSize(), 64);
    EXPECT_FALSE(window.Open()) << "one window per front end";
}

TEST(SvgRasterTest, TheIconArtRastersAt64PixelsWithClearCorners) {
    auto path = SpritePath(kIconSprite);
    ASSERT_TRUE(path) << path.ErrorMessage();
    auto pixels = RasteriseSvg(*path, kIconSize, kIconSize);
    ASSERT_TRUE(pixels) << pixels.ErrorMessage();
    ASSERT_EQ(pixels->size(), static_cast<std::size_t>(kIconSize * kIconSize));
    const auto alpha = [&](int x, int y) {
        // The pixels are rows of 32-bit values with alpha in the top byte, so 0xFF102030 gives
        // 255. The centre (32, 32) is at index 32 * 64 + 32 = 2080.
        return (*pixels)[static_cast<std::size_t>(y * kIconSize + x)] >> 24;
    };
    EXPECT_EQ(alpha(0, 0), 0u) << "the logo's rounded corner leaves the icon's corner clear";
    EXPECT_EQ(alpha(kIconSize / 2, kIconSize / 2), 255u) << "the board is opaque";
    EXPECT_FALSE(RasteriseSvg(*path, 0, 64));
    EXPECT_FALSE(RasteriseSvg(path->parent_path() / "no-such-art.svg", 64, 64));
}

// Straight colour is the premultiplied one times 255 over alpha: 0x40 at alpha 0x80 is 64 * 255 /
// 128 = 127.5, rounded to 0x80. At alpha 0 there is nothing to divide by and the pixel stays zero.
TEST(SvgRasterTest, PremultipliedPixelsComeOutStraight) {
    struct Case {
        const char* name;
        std::uint32_t premultiplied;
        std::uint32_t straight;
    };
    const Case cases[] = {
        {"opaque stays", 0xFF102030u, 0xFF102030u},
        {"clear is all zero", 0x00000000u, 0x00000000u},
        {"half alpha doubles the colour", 0x80400000u, 0x80800000u},
        {"rounding never exceeds 255", 0x40404040u, 0x40FFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row with padding after the pixel, as cairo's stride may have.
        const std::uint32_t row[2] = {c.premultiplied, 0xDEADBEEFu};
        // The stride is 8 bytes for a single pixel of 4, so the second value must not turn up in
        // the result.
        const auto out = StraightAlpha(reinterpret_cast<const unsigned char*>(row), 8, 1, 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.straight);
    }
}

// The app runs only while its window is both visible and focused. A window restored or maximised
// with the focus elsewhere therefore stays paused until FOCUS_GAINED.
TEST_F(SdlFrontEndTest, WindowEventsReachTheAppAsPauseAndFocus) {
    struct Step {
        SDL_WindowEventID event;
        bool paused;
        bool focused;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Each case ends unpaused and focused, because all of them run one after the other on the same
    // window.
    const Case cases[] = {
        {"minimise and restore",
         {{SDL_WINDOWEVENT_MINIMIZED, true, false}, {SDL_WINDOWEVENT_RESTORED, false, true}}},
        {"hidden and shown", {{SDL_WINDOWEVENT_HIDDEN, true, false}, {SDL_WINDOWEVENT_SHOWN, false, true}}},
        {"focus lost and gained (another window in front)",
         {{SDL_WINDOWEVENT_FOCUS_LOST, true, false}, {SDL_WINDOWEVENT_FOCUS_GAINED, false, true}}},
        {"maximised out of the minimised state, focus still elsewhere",
         {{SDL_WINDOWEVENT_FOCUS_LOST, true, false},
          {SDL_WINDOWEVENT_MINIMIZED, true, false},
          {SDL_WINDOWEVENT_MAXIMIZED, true, false},
          {SDL_WINDOWEVENT_FOCUS_GAINED, false, true}}},
        {"restored while focused elsewhere, then focused",
         {{SDL_WINDOWEVENT_MINIMIZED, true, false},
          {SDL_WINDOWEVENT_FOCUS_LOST, true, false},
          {SDL_WINDOWEVENT_RESTORED, true, false},
          {SDL_WINDOWEVENT_FOCUS_GAINED, false, true}}},
        {"moves and resizes change nothing",
         {{SDL_WINDOWEVENT_MOVED, false, true}, {SDL_WINDOWEVENT_SIZE_CHANGED, false, true}}},
    };
    SdlFrontEnd window({}, &OneStillScene);
    OpenIdle(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step& step : c.steps) {
            PushWindowEvent(window, step.event);
            EXPECT_EQ(window.WaitForNextFrame(), Wake::Event);
            // The app takes one background change a frame; coming back is two (resume, focus).
            window.Frame();
            window.Frame();
            EXPECT_EQ(window.GetApp().Paused(), step.paused);
            EXPECT_EQ(window.GetApp().Focused(), step.focused);
        }
    }
}

TEST_F(SdlFrontEndTest, APostFromAnotherThreadWakesTheSleepingWindow) {
    // Long enough that only the post can end the wait in this test.
    SdlFrontEnd window({.idle_wake_seconds = 60}, &OneStillScene);
    OpenIdle(window);
    std::atomic<bool> ran{false};
    std::thread network([&] {
        // Gives the main thread time to fall asleep, so that the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window.GetApp().Loop().GetDispatcher().Post([&ran] { ran = true; });
    });
    const Wake woke = window.WaitForNextFrame();
    network.join();
    EXPECT_EQ(woke, Wake::Posted);
    // Checked before Frame(): the wait only reports that work has come, and the frame runs it.
    EXPECT_FALSE(ran) << "posts run on the main thread, in the frame";
    window.Frame();
    EXPECT_TRUE(ran);
}

TEST_F(SdlFrontEndTest, ABurstOfPostsQueuesOneWakeUp) {
    SdlFrontEnd window({.idle_wake_seconds = 60}, &OneStillScene);
    OpenIdle(window);
    // A plain int is enough: the other thread only posts the functions, and they run on the main
    // thread in Frame().
    int ran = 0;
    std::thread network([&] {
        for (int i = 0; i < 500; ++i) {
            window.GetApp().Loop().GetDispatcher().Post([&ran] { ++ran; });
        }
    });
    // All 500 posts are in before the queue is looked at, so the count below is final.
    network.join();
    // Peeking without a buffer counts the events and leaves them queued, so the wait below still
    // finds its wake-up. The range starts at SDL_USEREVENT to leave out window and input events.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT), 1)
        << "the event queue is not flooded";
    EXPECT_EQ(window.WaitForNextFrame(), Wake::Posted);
    window.Frame();
    // One wake-up and one frame have to run the whole burst, since no second event is queued for
    // the rest.
    EXPECT_EQ(ran, 500);
    // Once drained, the next post wakes the window again.
    window.GetApp().Loop().GetDispatcher().Post([&ran] { ++ran; });
    EXPECT_EQ(window.WaitForNextFrame(), Wake::Posted);
    window.Frame();
    EXPECT_EQ(ran, 501);
}

// A frame that is due already when the wait begins (the last one took longer than the
// frame interval, as on a busy machine) still takes what waits in the queue: frames back
// to back must not starve input and posts.
TEST_F(SdlFrontEndTest, AFrameAlreadyDueTakesWhatIsQueued) {
    SdlFrontEnd window({.idle_wake_seconds = 60}, &OneStillScene);
    OpenIdle(window);
    int ran = 0;
    // A post asks for a frame at the full rate; the window's minimise waits behind it.
    window.GetApp().Loop().GetDispatcher().Post([&ran] { ++ran; });
    PushWindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
    // Longer than any frame interval: the next frame is due before the wait begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(window.WaitForNextFrame(), Wake::Posted);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0)
        << "the queue was taken into this frame";
    window.Frame();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(window.GetApp().Paused()) << "the minimise reached the app";
}

TEST_F(SdlFrontEndTest, AnIdleWindowSleepsUntilItsIdleWake) {
    SdlFrontEnd window({.idle_wake_seconds = 0.05}, &OneStillScene);
    OpenIdle(window);
    EXPECT_EQ(window.WaitForNextFrame(), Wake::Idle);
    // Frame() returns whether it drew, and a wake-up by the timer alone gives no reason to.
    EXPECT_FALSE(window.Frame()) << "nothing changed: nothing is drawn";
}

TEST_F(SdlFrontEndTest, AMinimisedWindowIsNotDrawnAndItsRestoreDraws) {
    SdlFrontEnd window({}, &OneStillScene);
    OpenIdle(window);
    PushWindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
    (void)window.WaitForNextFrame();
    EXPECT_FALSE(window.Frame());
    // Makes something new to draw, so the next check shows that it is the minimised state that
    // holds the drawing back.
    static_cast<engine::Text*>(window.GetApp().Events().FindActive("Label"))->SetText("changed");
    EXPECT_FALSE(window.Frame()) << "a change while minimised waits";
    PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
    (void)window.WaitForNextFrame();
    EXPECT_TRUE(window.Frame());
}

TEST_F(SdlFrontEndTest, QuitEventEndsTheWait) {
    SdlFrontEnd window({}, &OneStillScene);
    OpenIdle(window);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // The wait itself handles the quit: the app has the request without another Frame().
    EXPECT_EQ(window.WaitForNextFrame(), Wake::Quit);
    EXPECT_TRUE(window.GetApp().QuitRequested());
}

} // namespace
} // namespace vexo::app::desktop
