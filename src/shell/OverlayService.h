// The overlays as controllers see them, over the loader, toast, warning dialog and delayed-call
// service that live across scenes. Each call goes to the Instance of its overlay at that moment,
// so a controller never holds an overlay that a restart replaced.
#pragma once

#include "engine/Scene.h"
#include "ui/Overlays.h"

namespace vexo::engine {
class SceneManager;
}

namespace vexo::shell {

// Lives across scenes (a persistent object), beside the overlays it speaks for.
class OverlayService final : public engine::SceneController, public ui::Overlays {
public:
    // The installed service, adding it first when there is none.
    static OverlayService& Install(engine::SceneManager& scenes);

    // Each does nothing (the toast logs its text) while its overlay is not installed.
    void ShowHud(const std::string& text) override;
    void ShowHudWithLine(const std::string& text, const std::string& extra) override;
    void HudHide() override;
    void HudHideSuccess() override;
    void HudHideFailed() override;
    void Toast(const std::string& text) override;
    void Warning(const std::string& title, const std::string& text) override;
    void WarningOnNextScene(const std::string& title, const std::string& text) override;
    // Through CallBackDelay, dropped when either `owner` or that service ends first; on the main
    // loop's scheduler, owned by `owner`, while no delayed-call service is installed.
    engine::RoutineHandle LateCall(const engine::LifetimeToken& owner, double seconds,
                                   std::function<void()> action) override;
};

} // namespace vexo::shell
