// The desktop front end: a resizable portrait window titled "Vexo Vadu" with the game's icon
// that shows the canvas letterboxed, turns mouse and keyboard into input (Escape is Back),
// reports minimise, restore and focus changes to the app, draws only when something changed
// and sleeps until input, a due timer or work posted by another thread; and the offscreen
// screenshot of a scene on the manual clock.
#pragma once

#include "engine/Geometry.h"
#include "engine/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexo::engine {
class Node;
}

namespace vexo::app {
class App;
}

namespace vexo::app::desktop {

inline constexpr const char* kWindowTitle = "Vexo Vadu";
// The window icon: this sprite rasterised at kIconSize x kIconSize pixels.
inline constexpr const char* kIconSprite = "splash/logo";
inline constexpr int kIconSize = 64;

struct WindowOptions {
    int first_scene = 0;
    // Prints the time from process start to the first presented frame, then quits.
    bool probe_startup = false;
    // Quits after this many seconds of real time (0: runs until the window closes).
    double exit_after_seconds = 0;
    // An idle window with no timer due wakes at least this often (seconds of real time).
    double idle_wake_seconds = 1.0;
    // The game clock runs this many times faster than real time (above 0).
    double time_scale = 1.0;
};

// What ended a wait for the next frame.
enum class Wake {
    Quit,      // the window was closed or the app asked to quit
    Posted,    // another thread posted work to the main loop
    Event,     // input or a window change
    Animation, // something animates: the next frame is due at the frame rate
    Timer,     // a timer came due
    Idle,      // nothing happened for the idle wake time
};

// The SDL window and the app it drives. One per process; it starts SDL's video and events
// when it opens and stops them when it goes.
class SdlFrontEnd {
public:
    // `register_scenes` plugs the scenes in; the whole game when empty.
    explicit SdlFrontEnd(WindowOptions options, std::function<void(App&)> register_scenes = {});
    ~SdlFrontEnd();
    SdlFrontEnd(const SdlFrontEnd&) = delete;
    SdlFrontEnd& operator=(const SdlFrontEnd&) = delete;

    // Starts SDL, opens the window with its title and icon, makes the app and loads the first
    // scene. A missing icon is logged, not fatal.
    [[nodiscard]] engine::Result<void> Open();
    // Frames until the window closes (or the exit time or the start-up probe ends it); returns
    // the process exit code. Opens the window first when it is not open.
    int Run();
    // One frame of the app, drawn when something changed (not while minimised). Returns whether
    // it drew.
    bool Frame();
    // Handles the window's events until the next frame is due and says what made it due:
    // at the frame rate the app asks for while something animates (the full rate for motion,
    // fewer for a pulse or a blink), at the next timer when that comes first, and in the next
    // frame of the full rate on input, a window change or a post from another thread.
    Wake WaitForNextFrame();

    // Valid after Open().
    App& GetApp();
    std::string Title() const;
    // The side of the icon set on the window in pixels; 0 when none was set.
    int IconSize() const;
    // SDL's id of the window, for events addressed to it.
    std::uint32_t WindowId() const;
    // The window point (SDL's window coordinates) that shows a canvas point; valid once a
    // frame was drawn.
    engine::Vec2 WindowPoint(engine::Vec2 canvas) const;
    // Draws the current frame again and writes what the window shows into a PNG.
    [[nodiscard]] engine::Result<void> SaveWindowPicture(const std::string& file);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Runs the window until it is closed; returns the process exit code. `register_scenes` plugs
// the scenes in; the whole game when empty.
int RunWindow(const WindowOptions& options, std::function<void(App&)> register_scenes = {});

// Renders scene `scene` after `after_seconds` of game time on the manual clock into a PNG of
// `width` x `height` pixels (the canvas letterboxed as in a window of that size), without a
// display. With `back_at_seconds` of 0 or more the Back key is pressed and released at that
// moment of game time (before the picture is taken).
[[nodiscard]] engine::Result<void> RenderScreenshot(const std::string& file, int scene, double after_seconds,
                                                    int width = 1080, int height = 1920,
                                                    double back_at_seconds = -1);

// Draws the roots with the desktop renderer into `width` x `height` pixels in memory and
// returns them row by row as 0xAARRGGBB, for tests and tools.
[[nodiscard]] engine::Result<std::vector<std::uint32_t>>
RenderOffscreen(const std::vector<engine::Node*>& roots, int width, int height);

} // namespace vexo::app::desktop
