/*
 * Plays a person at the window: finds nodes by name, turns their centres into window pixels and
 * pushes SDL mouse, key and text events into the queue. Nothing pushed takes effect until Turn
 * runs the window's loop, so waiting goes through RunUntil, which checks a condition between
 * turns. ClickUntil builds on that loop, combining the lookups, the hit test and Click to tap a
 * node only when the tap would reach it. Open has to succeed before the rest is used. Describe
 * gathers the visible state for failure messages, and Picture saves it as an image on request.
 */
#include "WindowDriver.h"

#include "app/vexo/App.h"
#include "engine/EventSystem.h"
#include "engine/InputField.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "shell/QorHud.h"
#include "shell/ToastMessage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vexo::testing {
namespace {

// Searches depth first and stops at the first match. An inactive node hides its whole subtree, so
// a label counts only if each node from the root down to it is active. The match is on the entire
// string: "500" does not find a label reading "500.00".
bool ShowsText(engine::Node& node, std::string_view text) {
    if (!node.ActiveSelf()) {
        return false;
    }
    if (auto* label = dynamic_cast<engine::Text*>(&node); label != nullptr && label->GetText() == text) {
        return true;
    }
    // An input field keeps its content apart from Text labels, so typed text is compared here as
    // well.
    if (auto* field = dynamic_cast<engine::InputField*>(&node);
        field != nullptr && field->GetText() == text) {
        return true;
    }
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        if (ShowsText(*node.Child(i), text)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Both SDL drivers are put into the environment before the front end exists, because SDL reads
// them when it starts its video and audio. They overwrite values set by the caller and stay set
// for the whole process.
WindowDriver::WindowDriver(int first_scene) {
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    app::desktop::WindowOptions options;
    options.first_scene = first_scene;
    // An idle window wakes often, so that the driver's turns follow the screen closely.
    options.idle_wake_seconds = 0.1;
    m_window = std::make_unique<app::desktop::SdlFrontEnd>(options);
}

WindowDriver::~WindowDriver() = default;

engine::Result<void> WindowDriver::Open() {
    if (auto opened = m_window->Open(); !opened) {
        return opened;
    }
    // One frame runs at once, so that the first lookup after Open meets a window that has been
    // through its loop. A failed open returns before this.
    m_window->Frame();
    return engine::Ok();
}

app::App& WindowDriver::GetApp() {
    return m_window->GetApp();
}

// Counted from the clock's own epoch, so a single value says little; tests subtract two of them to
// get a duration.
double WindowDriver::Seconds() {
    return engine::ToSeconds(GetApp().GetClock().Now().time_since_epoch());
}

int WindowDriver::Scene() {
    return GetApp().Scenes().ActiveBuildIndex();
}

engine::Node* WindowDriver::Find(std::string_view name) {
    return GetApp().Events().FindActive(name);
}

bool WindowDriver::Shows(std::string_view name) {
    engine::Node* node = Find(name);
    return node != nullptr && node->ActiveInHierarchy();
}

// Asks which field holds the focus instead of looking up the name, so it is also false when no
// field is focused.
bool WindowDriver::Focused(std::string_view name) {
    engine::InputField* field = GetApp().Events().Focused();
    return field != nullptr && field->Name() == name;
}

bool WindowDriver::TextShows(std::string_view text) {
    for (engine::Node* root : GetApp().DrawRoots()) {
        if (root != nullptr && ShowsText(*root, text)) {
            return true;
        }
    }
    return false;
}

bool WindowDriver::Click(std::string_view name) {
    engine::Node* node = Find(name);
    if (node == nullptr || !node->ActiveInHierarchy()) {
        return false;
    }
    const engine::Rect r = node->LocalRect();
    // The rectangle is in the node's own coordinates, so its middle has to pass through the world
    // transform to become a canvas point. A rectangle at x -50, y -20 with w 100, h 40 gives the
    // local point (0, 0), which lands on the node's origin.
    const engine::Vec2 centre = node->WorldTransform().Apply({r.x + r.w / 2, r.y + r.h / 2});
    ClickAt(centre.x, centre.y);
    return true;
}

// Press and release are pushed together at the same pixel, the release second, so both wait in the
// queue until the window takes them. The mapped point is cut to whole pixels: 412.7 becomes 412.
void WindowDriver::ClickAt(float canvas_x, float canvas_y) {
    const engine::Vec2 at = m_window->WindowPoint({canvas_x, canvas_y});
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = m_window->WindowId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = static_cast<Sint32>(at.x);
        event.button.y = static_cast<Sint32>(at.y);
        SDL_PushEvent(&event);
    }
}

void WindowDriver::PressKey(SDL_Keycode key) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = m_window->WindowId();
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        // The scancode is looked up from the current keyboard layout, so that handlers reading
        // either field see the same key.
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&event);
    }
}

// The event names no field, so a caller first clicks one and waits for Focused. The whole string
// travels as one event, whose buffer holds 31 bytes and the terminator; anything longer is cut.
void WindowDriver::Type(const std::string& text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = m_window->WindowId();
    std::snprintf(event.text.text, sizeof event.text.text, "%s", text.c_str());
    SDL_PushEvent(&event);
}

bool WindowDriver::InputQueued() {
    // With no buffer to fill, a peek only counts the events and leaves them queued. The range from
    // SDL_KEYDOWN to SDL_MOUSEWHEEL takes in key, text input and mouse events, and so everything
    // the driver pushes.
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL) > 0;
}

void WindowDriver::Turn() {
    m_window->WaitForNextFrame();
    m_window->Frame();
}

bool WindowDriver::RunUntil(const std::function<bool()>& condition, double guard_seconds) {
    const auto guard =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(guard_seconds));
    // The condition is checked before the first turn, so one that already holds returns without
    // running a frame. The guard is looked at only between turns; a slow frame can therefore
    // overrun it, and the condition still gets a last check after that frame.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > guard) {
            std::fprintf(stderr, "window: the %.0f s hang guard ran out; the window shows: %s\n",
                         guard_seconds, Describe().c_str());
            return false;
        }
        Turn();
    }
    return true;
}

std::optional<engine::Vec2> WindowDriver::Centre(std::string_view name) {
    engine::Node* node = Find(name);
    if (node == nullptr || !node->ActiveInHierarchy()) {
        return std::nullopt;
    }
    const engine::Rect r = node->LocalRect();
    return node->WorldTransform().Apply({r.x + r.w / 2, r.y + r.h / 2});
}

engine::Node* WindowDriver::HitOn(std::string_view name) {
    engine::Node* node = Find(name);
    if (node == nullptr || !node->ActiveInHierarchy()) {
        return nullptr;
    }
    const engine::Rect r = node->LocalRect();
    const engine::Vec2 centre = node->WorldTransform().Apply({r.x + r.w / 2, r.y + r.h / 2});
    const auto roots = GetApp().DrawRoots(); // bottom first: taps go to the top first
    // Roots are walked from the top down and the first hit ends the search, so a panel drawn over
    // the node is returned in its place.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (*it == nullptr) {
            continue;
        }
        if (engine::Node* hit = (*it)->HitTest(centre)) {
            return hit;
        }
    }
    return nullptr;
}

bool WindowDriver::TakesTap(std::string_view name) {
    engine::Node* node = Find(name);
    // Climbs from what was hit towards the root, so a tap on a button's label counts as a tap on
    // the button. For a missing node HitOn gives nullptr and the loop never starts.
    for (engine::Node* hit = HitOn(name); hit != nullptr; hit = hit->Parent()) {
        if (hit == node) {
            return true;
        }
    }
    return false;
}

std::optional<double> WindowDriver::ClickUntil(std::string_view name, const std::function<bool()>& accepted,
                                               double guard_seconds) {
    using Steady = std::chrono::steady_clock;
    std::optional<double> pushed;
    // Where the node was in the frame before; a node that moves (a panel sliding in) is not
    // clicked, as the tap is taken a frame or more after it is pushed, when something else may
    // lie under that point.
    std::optional<engine::Vec2> before;
    // Since when, and for how many turns, the node has stood still and taken taps after the
    // last click: a click is only repeated once it plainly led to nothing. Clicking again
    // while its answer is on the way would land the repeat on whatever the answer opens.
    Steady::time_point quiet_since = Steady::now();
    int quiet_turns = 0;
    const bool held = RunUntil(
        [&] {
            // The window takes queued input as it waits for the next frame; the turn after a
            // click left the queue ran the frame that handled it.
            if (InputQueued()) {
                return false;
            }
            // Before the first click the condition is not even asked, so a state that already held
            // cannot pass for an answer to a click.
            if (pushed && accepted()) {
                return true;
            }
            // Only a node that a tap at its centre would reach is clicked (not one under the
            // loader or a panel).
            const auto centre = Centre(name);
            // With no earlier position the first look never counts as still, so a click needs at
            // least two looks with the same centre. Exact float comparison is wanted here: the
            // slightest movement means the node is still sliding.
            const bool still = centre && before && centre->x == before->x && centre->y == before->y;
            before = centre;
            const bool loader = shell::QorHud::Instance != nullptr && shell::QorHud::Instance->IsShowing();
            // Any disturbance restarts the quiet count, so time spent behind the loader or in
            // motion never counts towards repeating a click.
            if (!still || loader || !TakesTap(name)) {
                quiet_since = Steady::now();
                quiet_turns = 0;
                return false;
            }
            ++quiet_turns;
            // Both limits must be met. With turns 0.1 s apart, 10 turns pass in about 1 s and the
            // 2 s decide; with frames of 0.5 s, the 2 s pass after 4 turns and the 10 turns
            // decide, at about 5 s.
            const bool unanswered =
                pushed && quiet_turns >= 10 && Steady::now() - quiet_since >= std::chrono::seconds(2);
            if ((!pushed || unanswered) && Click(name)) {
                // Each repeat overwrites the time, so the caller gets the moment of the last click
                // before acceptance. It is on the app's clock, comparable with Seconds, while the
                // quiet period uses the steady clock.
                pushed = Seconds();
                quiet_since = Steady::now();
                quiet_turns = 0;
            }
            return false;
        },
        guard_seconds);
    // RunUntil has already printed the general state; this line adds the node's name and what a
    // tap on it would land on.
    if (!held) {
        std::fprintf(stderr, "window: no click on %s was accepted; %s\n", std::string(name).c_str(),
                     Describe(name).c_str());
        return std::nullopt;
    }
    return pushed;
}

std::string WindowDriver::Describe(std::string_view target) {
    std::string line = "scene " + std::to_string(Scene());
    if (!target.empty()) {
        // Checked before HitOn, whose nullptr could mean either a missing node or a tap that lands
        // on nothing.
        if (!Shows(target)) {
            line += ", no active " + std::string(target);
        } else {
            engine::Node* hit = HitOn(target);
            line += ", a tap on " + std::string(target) + " lands on " +
                    (hit != nullptr ? hit->Name() : "nothing");
        }
    }
    if (shell::QorHud::Instance != nullptr && shell::QorHud::Instance->IsShowing()) {
        const auto* message = shell::QorHud::Instance->HudMessage;
        line += ", the loader up with \"" + (message != nullptr ? message->GetText() : std::string()) + "\"";
    } else {
        line += ", no loader";
    }
    if (engine::Node* toast = Find("ToastText")) {
        if (auto* text = dynamic_cast<engine::Text*>(toast)) {
            line += ", toast \"" + text->GetText() + "\"";
        }
    }
    return line;
}

// An empty variable counts as unset, the same test that Picture makes. Callers use it to skip
// steps that serve only a picture.
bool WindowDriver::PicturesWanted() {
    const char* folder = std::getenv("VEXO_WINDOW_SHOTS");
    return folder != nullptr && *folder != '\0';
}

void WindowDriver::Picture(const std::string& name) {
    const char* folder = std::getenv("VEXO_WINDOW_SHOTS");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    std::filesystem::create_directories(folder);
    const std::string file = std::string(folder) + "/" + name + ".png";
    // A picture that cannot be saved is only reported on stderr; the test's result does not depend
    // on it.
    if (auto saved = m_window->SaveWindowPicture(file); !saved) {
        std::fprintf(stderr, "window picture %s: %s\n", file.c_str(), saved.ErrorMessage().c_str());
    }
}

} // namespace vexo::testing
