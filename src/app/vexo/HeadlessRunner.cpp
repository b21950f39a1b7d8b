// The headless runner.
#include "app/vexo/HeadlessRunner.h"

#include "engine/InputField.h"
#include "engine/Text.h"

namespace vexo::app {

namespace {

// Depth-first search that returns at the first match. An inactive node ends the search of its
// branch, so a matching label under a hidden panel does not count. The comparison is exact, with
// no trimming or partial match: "Play" does not match "Play now".
bool ShowsText(engine::Node& node, std::string_view text) {
    if (!node.ActiveSelf()) {
        return false;
    }
    if (auto* label = dynamic_cast<engine::Text*>(&node); label != nullptr && label->GetText() == text) {
        return true;
    }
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

HeadlessRunner::HeadlessRunner(const std::function<void(App&)>& register_scenes) {
    auto audio = std::make_unique<engine::RecordingAudioBackend>();
    // The raw pointer is taken before the move, because the app owns the backend from the next
    // line on. It stays usable only as long as m_app lives.
    m_audio = audio.get();
    m_app = std::make_unique<App>(m_clock, std::move(audio));
    if (register_scenes) {
        register_scenes(*m_app);
    }
}

HeadlessRunner::~HeadlessRunner() = default;

engine::Result<void> HeadlessRunner::Start(int build_index) {
    auto started = m_app->Start(build_index);
    if (!started) {
        return started;
    }
    // Runs the frame that shows the scene; a failed start returns above without running one.
    Step();
    return engine::Ok();
}

void HeadlessRunner::Step(int frames) {
    for (int i = 0; i < frames; ++i) {
        m_app->Loop().Advance(m_app->Loop().Options().frame_step);
    }
}

void HeadlessRunner::Advance(double seconds) {
    m_app->Loop().Advance(seconds);
}

bool HeadlessRunner::Tap(std::string_view name) {
    // The tap's result is kept before the frame runs, since that frame may already change or
    // replace the tapped node.
    const bool took = m_app->Events().TapOnNode(name);
    Step();
    return took;
}

void HeadlessRunner::Type(std::string_view text) {
    m_app->Input().Push(engine::TextInput{std::string(text)});
    Step();
}

void HeadlessRunner::PressKey(engine::KeyCode key) {
    // Press and release are both queued before the single frame, so no later frame is needed to
    // let the key go.
    m_app->Input().Push(engine::KeyDown{key});
    m_app->Input().Push(engine::KeyUp{key});
    Step();
}

void HeadlessRunner::SetPaused(bool paused) {
    m_app->SetPaused(paused);
    Step();
}

void HeadlessRunner::SetFocused(bool focused) {
    m_app->SetFocused(focused);
    Step();
}

engine::Node* HeadlessRunner::Find(std::string_view name) {
    return m_app->Events().FindActive(name);
}

bool HeadlessRunner::TextShows(std::string_view text) {
    for (engine::Node* root : m_app->DrawRoots()) {
        if (ShowsText(*root, text)) {
            return true;
        }
    }
    return false;
}

bool HeadlessRunner::RunUntil(const std::function<bool()>& condition, int max_frames) {
    // The condition is checked once more than frames are run. With max_frames 2 the order is
    // check, step, check, step, check, then false; with 0 it is checked once and no frame runs.
    for (int i = 0; i <= max_frames; ++i) {
        if (condition()) {
            return true;
        }
        if (i < max_frames) {
            Step();
        }
    }
    return false;
}

bool HeadlessRunner::RunUntilActive(std::string_view name, int max_frames) {
    // The lambda holds a view of the name, not a copy, which is enough because RunUntil finishes
    // before the caller's text can go away.
    return RunUntil([this, name] { return Find(name) != nullptr && Find(name)->ActiveInHierarchy(); },
                    max_frames);
}

bool HeadlessRunner::RunUntilText(std::string_view text, int max_frames) {
    return RunUntil([this, text] { return TextShows(text); }, max_frames);
}

bool HeadlessRunner::RunUntilScene(int build_index, int max_frames) {
    return RunUntil([this, build_index] { return m_app->Scenes().ActiveBuildIndex() == build_index; },
                    max_frames);
}

} // namespace vexo::app
