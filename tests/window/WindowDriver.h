// The desktop front end as a player meets it: the real SDL window on an X display (Xvfb),
// driven by mouse and key events pushed into SDL's own event queue, so every tap goes
// through the window's event handling, the canvas mapping and the app's hit testing as a
// person's would. The app runs on its real clock; tests wait for states, never for sleeps.
#pragma once

#include "app/vexo/desktop/SdlFrontEnd.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexo::engine {
class Node;
}

namespace vexo::testing {

class WindowDriver {
public:
    // The whole game, first showing `first_scene`. DISPLAY names the X server to open on.
    explicit WindowDriver(int first_scene);
    ~WindowDriver();

    [[nodiscard]] engine::Result<void> Open();
    app::desktop::SdlFrontEnd& Window() { return *m_window; }
    app::App& GetApp();

    // The app's clock in seconds (real time in the window).
    double Seconds();
    int Scene();
    // The active node of that name in the scene or over it; nullptr when none.
    engine::Node* Find(std::string_view name);
    bool Shows(std::string_view name);
    // Whether the input field of that name has the keyboard focus.
    bool Focused(std::string_view name);
    // Whether an active text shows exactly `text`.
    bool TextShows(std::string_view text);

    // A left click (press and release) at the centre of the active node of that name, pushed
    // into the window's event queue; false when no such node is active. The app handles it in
    // the next frame.
    bool Click(std::string_view name);
    // A click at a canvas point (1080 x 1920 units, y up, origin at the centre).
    void ClickAt(float canvas_x, float canvas_y);
    void PressKey(SDL_Keycode key);
    void Type(const std::string& text);

    // Whether input pushed by the driver still waits in SDL's queue.
    static bool InputQueued();
    // One turn of the window's loop: wait for what makes the next frame due, run it.
    void Turn();
    // Turns until `condition` holds; false when `guard_seconds` of real time passed first (a
    // hang guard, not the measure of anything), with what the window showed last on stderr.
    bool RunUntil(const std::function<bool()>& condition, double guard_seconds = 60);
    // The centre of the active node of that name on the canvas; nullopt when none.
    std::optional<engine::Vec2> Centre(std::string_view name);
    // What a tap at the centre of the active node of that name lands on (nullptr: nothing, or
    // no such node), and whether that is the node or one of its children.
    engine::Node* HitOn(std::string_view name);
    bool TakesTap(std::string_view name);
    // Clicks the node once it stands still where a tap reaches it, again only when a click
    // plainly led to nothing, until `accepted` holds; says when the click that it followed was
    // pushed (app clock, seconds); nullopt at the guard.
    std::optional<double> ClickUntil(std::string_view name, const std::function<bool()>& accepted,
                                     double guard_seconds = 60);

    // What the window shows, for a failure's message: scene, loader and its text, toast, and
    // with a node's name, what a tap on its centre lands on.
    std::string Describe(std::string_view target = {});
    // Writes what the window shows into a PNG when VEXO_WINDOW_SHOTS names a folder.
    void Picture(const std::string& name);
    static bool PicturesWanted();

private:
    std::unique_ptr<app::desktop::SdlFrontEnd> m_window;
};

} // namespace vexo::testing
