// Runs the app without a window on a manual clock, for tests and tools: frames on demand,
// taps by node name, typed text, key presses, and "run until" helpers with a frame limit.
#pragma once

#include "app/vexo/App.h"

#include <functional>
#include <memory>
#include <string_view>

namespace vexo::engine {
class Text;
}

namespace vexo::app {

class HeadlessRunner {
public:
    // `register_scenes` plugs the scenes in (RegisterGameScenes for the whole game).
    explicit HeadlessRunner(const std::function<void(App&)>& register_scenes);
    ~HeadlessRunner();

    App& GetApp() { return *m_app; }
    engine::ManualClock& Clock() { return m_clock; }
    engine::RecordingAudioBackend& AudioRecord() { return *m_audio; }

    // Loads the scene and runs the frame that shows it.
    [[nodiscard]] engine::Result<void> Start(int build_index);
    // Runs frames of 1/60 s.
    void Step(int frames = 1);
    // Runs frames until `seconds` of game time have passed (timers run at their due times).
    void Advance(double seconds);

    // Taps the active node with that name as a finger would (a panel above it takes the tap
    // instead) and runs one frame. Returns whether that node took the tap.
    bool Tap(std::string_view name);
    // Types into the focused input field, then runs one frame.
    void Type(std::string_view text);
    void PressKey(engine::KeyCode key);
    // The platform's notices, as the window reports them: minimised (paused) or restored, focus
    // lost or gained. Each runs the frame that sees it.
    void SetPaused(bool paused);
    void SetFocused(bool focused);

    // The active node with that name in the scene or the persistent root; nullptr if none.
    engine::Node* Find(std::string_view name);
    // Whether some active text (a label or an input field) shows exactly `text`.
    bool TextShows(std::string_view text);

    // Runs frames until the condition holds, at most `max_frames`; returns whether it held.
    bool RunUntil(const std::function<bool()>& condition, int max_frames = 600);
    bool RunUntilActive(std::string_view name, int max_frames = 600);
    bool RunUntilText(std::string_view text, int max_frames = 600);
    bool RunUntilScene(int build_index, int max_frames = 600);

private:
    engine::ManualClock m_clock;
    engine::RecordingAudioBackend* m_audio = nullptr; // owned by the app's mixer
    std::unique_ptr<App> m_app;
};

} // namespace vexo::app
