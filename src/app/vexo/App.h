// The app object that both front ends drive: it owns the main loop, the scene manager and
// the objects that live across scenes, the tweens, the input queue, the audio mixer and the
// game's one sound player.
#pragma once

#include "engine/Audio.h"
#include "engine/Clock.h"
#include "engine/EventSystem.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "engine/Tween.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo::match {
class MixerSoundOutput;
class SoundManager;
} // namespace vexo::match

namespace vexo::app {

// The reference canvas: every position and size of the game is in these units.
inline constexpr float kCanvasWidth = 1080;
inline constexpr float kCanvasHeight = 1920;

class App {
public:
    // The clock is not owned (a real clock in the window, a manual one in tests); the audio
    // backend is.
    App(engine::Clock& clock, std::unique_ptr<engine::AudioBackend> audio);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    engine::Clock& GetClock() { return m_clock; }
    engine::MainLoop& Loop() { return m_loop; }
    engine::SceneManager& Scenes() { return m_scenes; }
    engine::TweenManager& Tweens() { return m_tweens; }
    engine::EventSystem& Events() { return m_events; }
    engine::InputQueue& Input() { return m_input; }
    engine::AudioMixer& Audio() { return m_audio; }
    // The sound player of the whole game (the SoundManager Instance), playing through the mixer;
    // its switch is stored in the session store once that is open.
    match::SoundManager& Sound() { return *m_sound; }

    // Plugs a scene in under its build index (0 splash, 1 menu, 2.. the match scenes).
    void RegisterScene(int build_index, std::string name, engine::SceneBuilder builder);
    // Loads the first scene; it shows after the next frame.
    [[nodiscard]] engine::Result<void> Start(int build_index);

    // One frame: the loop runs input, due timers, routines, scenes, tweens and node updates.
    void Frame() { m_loop.RunFrame(); }

    // What the front end draws, bottom first: the active scene, then the persistent root.
    std::vector<engine::Node*> DrawRoots();
    // Grows whenever anything drawn changed (a scene change included).
    std::uint64_t Revision();
    // How many frames a second the next frames need. The full rate for motion: tweens, animated
    // nodes, a scene load, a routine waiting for the next frame, and for input, a window change
    // not yet seen or work that another thread posted (answered in the next frame). Fewer when
    // only ambient animations run (a blink tween, a pulse that its frame handler drives): the
    // highest rate they ask for. 0 when the front end may sleep until input, a post or the
    // next due timer.
    int FrameRate();
    bool NeedsFrames() { return FrameRate() > 0; }
    std::optional<engine::TimePoint> NextTimerDue() { return m_clock.NextDue(); }

    // The system clipboard: every text copied is kept, in order (a headless run reads them), and
    // handed to the front end's writer when it gave one.
    void SetClipboardWriter(std::function<void(const std::string&)> writer) {
        m_clipboard_writer = std::move(writer);
    }
    void CopyToClipboard(const std::string& text);
    const std::vector<std::string>& ClipboardTexts() const { return m_clipboard_texts; }

    void Quit() { m_loop.Quit(); }
    bool QuitRequested() const { return m_loop.QuitRequested(); }

    // The platform's notices: the window was minimised or hidden (the app is paused) or
    // came back, and it lost or gained the input focus. Every change is seen by one frame of
    // its own, in the order reported, so a minimise and a restore between two frames are not
    // lost and a restore is seen before the focus that follows it.
    void SetPaused(bool paused);
    void SetFocused(bool focused);
    // The state the scenes see in this frame. A paused app has no focus to give: a focus
    // gained while the window is still minimised shows only once it is restored.
    bool Paused() const { return m_window.paused; }
    bool Focused() const { return m_window.focused && !m_window.paused; }

private:
    struct WindowState {
        bool paused = false;
        bool focused = true;
        friend bool operator==(const WindowState&, const WindowState&) = default;
    };
    void OnFrame(const engine::FrameInfo& frame);
    void Report(WindowState state);

    engine::Clock& m_clock;
    engine::MainLoop m_loop;
    engine::TweenManager m_tweens;
    engine::AudioMixer m_audio;
    engine::InputQueue m_input;
    std::unique_ptr<match::MixerSoundOutput> m_sound_output;
    std::unique_ptr<match::SoundManager> m_sound;
    engine::SceneManager m_scenes;
    engine::EventSystem m_events;
    std::uint64_t m_scene_serial = 0;
    const engine::Scene* m_last_scene = nullptr;
    WindowState m_window;
    std::function<void(const std::string&)> m_clipboard_writer;
    std::vector<std::string> m_clipboard_texts;
    // Reported changes not yet seen by a frame, oldest first.
    std::deque<WindowState> m_window_changes;
    // Last member: frame handlers registered with it end first.
    engine::Lifetime m_lifetime;
};

} // namespace vexo::app
