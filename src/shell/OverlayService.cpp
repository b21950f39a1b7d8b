// The overlays as controllers see them.
#include "shell/OverlayService.h"

#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "shell/CallBackDelay.h"
#include "shell/QorHud.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"

namespace vexo::shell {

// Passes controllers' overlay requests on to the loader, toast, warning dialog and delayed-call
// service. It keeps no state: the loader, warning and delayed-call methods read a static instance
// pointer on each call and test it for null, so they may run before those overlays exist. Install
// searches the persistent objects first, so calling it again returns the same service instead of
// adding a second.
OverlayService& OverlayService::Install(engine::SceneManager& scenes) {
    if (auto* installed = scenes.FindPersistent<OverlayService>()) {
        return *installed;
    }
    return scenes.AddPersistent<OverlayService>();
}

void OverlayService::ShowHud(const std::string& text) {
    if (QorHud::Instance != nullptr) {
        QorHud::Instance->ShowHud(text);
    }
}

void OverlayService::ShowHudWithLine(const std::string& text, const std::string& extra) {
    if (QorHud::Instance != nullptr) {
        // Passing true selects the extended loader, which has no watchdog, so the caller must end
        // it with a hide call.
        QorHud::Instance->ShowHud(text, true, extra);
    }
}

void OverlayService::HudHide() {
    if (QorHud::Instance != nullptr) {
        QorHud::Instance->HudHide();
    }
}

void OverlayService::HudHideSuccess() {
    if (QorHud::Instance != nullptr) {
        QorHud::Instance->HudHideSuccess();
    }
}

void OverlayService::HudHideFailed() {
    if (QorHud::Instance != nullptr) {
        QorHud::Instance->HudHideFailed();
    }
}

void OverlayService::Toast(const std::string& text) {
    ToastMessage::Show(text);
}

void OverlayService::WarningOnNextScene(const std::string& title, const std::string& text) {
    if (WarningScreen::instance != nullptr) {
        WarningScreen::instance->ShowOnNextScene(title, text);
    }
}

void OverlayService::Warning(const std::string& title, const std::string& text) {
    if (WarningScreen::instance != nullptr) {
        WarningScreen::instance->Show(title, text);
    }
}

engine::RoutineHandle OverlayService::LateCall(const engine::LifetimeToken& owner, double seconds,
                                               std::function<void()> action) {
    if (CallBackDelay::Instace != nullptr) {
        return CallBackDelay::Instace->LateCall(owner, seconds, std::move(action));
    }
    // Unlike the display calls, a delayed call is not dropped when its service is absent. `action`
    // is still intact here, since the move above happens only on the path that returns.
    return Loop().Scheduler().LateCall(owner, engine::Seconds(seconds), std::move(action));
}

} // namespace vexo::shell
