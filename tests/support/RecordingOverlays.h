// The overlays for tests of the controllers that use them: it records what was shown and runs
// the delayed calls on the test's scheduler (the manual clock decides when).
#pragma once

#include "ui/Overlays.h"

#include <string>
#include <vector>

namespace vexo::testing {

class RecordingOverlays final : public ui::Overlays {
public:
    explicit RecordingOverlays(engine::RoutineScheduler& scheduler)
        : m_scheduler(scheduler) {}

    void ShowHud(const std::string& text) override {
        hud_text = text;
        hud_shown = true;
        hud_calls.push_back("show " + text);
    }
    void ShowHudWithLine(const std::string& text, const std::string& extra) override {
        ShowHud(text);
        hud_extra = extra;
    }
    void HudHide() override {
        hud_shown = false;
        hud_calls.push_back("hide");
    }
    void HudHideSuccess() override {
        hud_shown = false;
        hud_calls.push_back("hide success");
    }
    void HudHideFailed() override {
        hud_shown = false;
        hud_calls.push_back("hide failed");
    }
    void Toast(const std::string& text) override { toasts.push_back(text); }
    void Warning(const std::string& title, const std::string& text) override {
        warnings.push_back(title + " / " + text);
    }
    void WarningOnNextScene(const std::string& title, const std::string& text) override {
        next_scene_warnings.push_back(title + " / " + text);
    }
    engine::RoutineHandle LateCall(const engine::LifetimeToken& owner, double seconds,
                                   std::function<void()> action) override {
        return m_scheduler.LateCall(owner, engine::Seconds(seconds), std::move(action));
    }

    bool hud_shown = false;
    std::string hud_text;
    // The second line of the last show that had one.
    std::string hud_extra;
    // Every show ("show " and its text) and hide ("hide", "hide success", "hide failed"), in order.
    std::vector<std::string> hud_calls;
    std::vector<std::string> toasts;
    // "title / text" of each warning.
    std::vector<std::string> warnings;
    // "title / text" of each warning kept for the next scene.
    std::vector<std::string> next_scene_warnings;

private:
    engine::RoutineScheduler& m_scheduler;
};

} // namespace vexo::testing
