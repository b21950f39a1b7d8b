// The app object.
#include "app/vexo/App.h"

#include "match/MixerSoundOutput.h"
#include "match/SoundManager.h"
#include "shell/SecurePrefs.h"

#include <algorithm>

namespace vexo::app {

namespace {
// Longest step in seconds that node animation takes in one frame.
constexpr float kMaxAnimationStep = 0.1f;
} // namespace

App::App(engine::Clock& clock, std::unique_ptr<engine::AudioBackend> audio)
    : m_clock(clock)
    , m_loop(clock)
    , m_audio(std::move(audio))
    , m_sound_output(std::make_unique<match::MixerSoundOutput>(m_audio))
    , m_sound(std::make_unique<match::SoundManager>(*m_sound_output, m_loop.Scheduler(), nullptr))
    , m_scenes(m_loop, m_tweens)
    , m_events([this] {
        // Built anew on each call, so a scene change is picked up. The persistent root comes first
        // here but last in DrawRoots.
        std::vector<engine::Node*> roots{&m_scenes.PersistentRoot()};
        if (engine::Scene* scene = m_scenes.ActiveScene()) {
            roots.push_back(&scene->Root());
        }
        return roots;
    }) {
    m_tweens.SetClock(&m_clock);
    // The plain settings live in the app's store, which the menu opens later.
    m_sound->SetPrefsSource([] { return shell::SecurePrefs::Store(); });
    m_loop.OnFrame(m_lifetime.Token(), [this](const engine::FrameInfo& frame) { OnFrame(frame); });
}

App::~App() {
    // Controllers go before the loop that their routines run on.
    m_scenes.Shutdown();
}

void App::RegisterScene(int build_index, std::string name, engine::SceneBuilder builder) {
    m_scenes.Register(build_index, std::move(name), std::move(builder));
}

engine::Result<void> App::Start(int build_index) {
    return m_scenes.LoadScene(build_index);
}

void App::CopyToClipboard(const std::string& text) {
    m_clipboard_texts.push_back(text);
    if (m_clipboard_writer) {
        m_clipboard_writer(text);
    }
}

void App::SetPaused(bool paused) {
    // Starts from the newest queued state, not the applied one, so a focus change reported in the
    // same frame is not overwritten.
    WindowState state = m_window_changes.empty() ? m_window : m_window_changes.back();
    state.paused = paused;
    Report(state);
}

void App::SetFocused(bool focused) {
    WindowState state = m_window_changes.empty() ? m_window : m_window_changes.back();
    state.focused = focused;
    Report(state);
}

// Drops a report that equals the latest known state, so the queue holds only real changes.
void App::Report(WindowState state) {
    const WindowState& last = m_window_changes.empty() ? m_window : m_window_changes.back();
    if (state == last) {
        return;
    }
    m_window_changes.push_back(state);
}

void App::OnFrame(const engine::FrameInfo& frame) {
    const float dt = static_cast<float>(engine::ToSeconds(frame.delta));
    // Applies one change per frame. A pause and resume reported together thus take two frames, and
    // the paused state is not skipped.
    if (!m_window_changes.empty()) {
        m_window = m_window_changes.front();
        m_window_changes.pop_front();
    }
    // Input runs before scenes and tweens, so a click's effects are part of the same frame's
    // update.
    m_events.Process(m_input.Drain());
    m_scenes.Update(dt);
    m_tweens.Update(dt);
    // Animated nodes (particles) step at most this much at once: the frame after an idle
    // window slept is seconds long, and a burst started in it must still be seen.
    const float animation_dt = std::min(dt, kMaxAnimationStep);
    for (engine::Node* root : DrawRoots()) {
        root->UpdateTree(animation_dt);
    }
}

std::vector<engine::Node*> App::DrawRoots() {
    std::vector<engine::Node*> roots;
    if (engine::Scene* scene = m_scenes.ActiveScene()) {
        roots.push_back(&scene->Root());
    }
    roots.push_back(&m_scenes.PersistentRoot());
    return roots;
}

std::uint64_t App::Revision() {
    const engine::Scene* scene = m_scenes.ActiveScene();
    // The serial sits above bit 40, so switching scenes changes the result even if the node
    // revisions add up to the same sum. Two switches contribute 2 << 40, with the sums added
    // below.
    if (scene != m_last_scene) {
        m_last_scene = scene;
        ++m_scene_serial;
    }
    std::uint64_t revision = m_scene_serial << 40;
    for (engine::Node* root : DrawRoots()) {
        revision += root->Revision();
    }
    return revision;
}

int App::FrameRate() {
    // Pending work of any kind asks for the full motion rate, which also lets queued window
    // changes drain one per frame.
    if (m_scenes.Busy() || m_loop.Scheduler().HasFrameWaiters() || !m_input.Empty() ||
        !m_window_changes.empty() || m_loop.GetDispatcher().Pending() > 0) {
        return engine::kMotionFrameRate;
    }
    for (engine::Node* root : DrawRoots()) {
        if (root->TreeNeedsFrames()) {
            return engine::kMotionFrameRate;
        }
    }
    // With nothing waiting, the more demanding of the tweens and the loop decides.
    return std::max(m_tweens.FrameRate(), m_loop.RequestedFrameRate());
}

} // namespace vexo::app
