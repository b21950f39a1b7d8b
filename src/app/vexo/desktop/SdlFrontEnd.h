// The desktop front end: a resizable portrait window that shows the canvas letterboxed,
// turns mouse and keyboard into input (Escape is Back), and draws only when something
// changed; and the offscreen screenshot of a scene on the manual clock.
#pragma once

#include "engine/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::engine {
class Node;
}

namespace vexo::app::desktop {

struct WindowOptions {
    int first_scene = 0;
    // Prints the time from process start to the first presented frame, then quits.
    bool probe_startup = false;
    // Quits after this many seconds of real time (0: runs until the window closes).
    double exit_after_seconds = 0;
};

// Runs the window until it is closed; returns the process exit code.
int RunWindow(const WindowOptions& options);

// Renders scene `scene` after `after_seconds` of game time on the manual clock into a PNG of
// 1080 x 1920 pixels, without a display.
[[nodiscard]] engine::Result<void> RenderScreenshot(const std::string& file, int scene, double after_seconds);

// Draws the roots with the desktop renderer into `width` x `height` pixels in memory and
// returns them row by row as 0xAARRGGBB, for tests and tools.
[[nodiscard]] engine::Result<std::vector<std::uint32_t>>
RenderOffscreen(const std::vector<engine::Node*>& roots, int width, int height);

} // namespace vexo::app::desktop
