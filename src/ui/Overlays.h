// The overlays every screen uses, as controllers see them: the loader, a toast, the warning
// dialog and a delayed call. The app hands one implementation to every controller; tests hand a
// recorder.
#pragma once

#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"

#include <functional>
#include <string>

namespace vexo::ui {

class Overlays {
public:
    virtual ~Overlays() = default;

    // The standard loader with its message ("Loading..." for a request); its watchdog takes it
    // down after about 21 s if nothing else does.
    virtual void ShowHud(const std::string& text) = 0;
    // The loader with a title and a second, longer line under it.
    virtual void ShowHudWithLine(const std::string& text, const std::string& extra) {
        (void)extra;
        ShowHud(text);
    }
    virtual void HudHide() = 0;
    // The loader taken down after a request that succeeded or failed: it shows the outcome in its
    // message (seen only until the next show). A plain hide where no outcome can be shown.
    virtual void HudHideSuccess() { HudHide(); }
    virtual void HudHideFailed() { HudHide(); }
    // A short line of information for the player.
    virtual void Toast(const std::string& text) = 0;
    // The warning dialog with a title and a message, and no action on OK.
    virtual void Warning(const std::string& title, const std::string& text) = 0;
    // The same dialog for a screen that is being left: it shows once the next scene has
    // started (a scene's start takes down the dialogs of the one before) and stays until the
    // player dismisses it.
    virtual void WarningOnNextScene(const std::string& title, const std::string& text) {
        Warning(title, text);
    }
    // Runs `action` once, `seconds` from now on the main thread, unless `owner` ends first.
    // The handle can stop it before it runs.
    virtual engine::RoutineHandle LateCall(const engine::LifetimeToken& owner, double seconds,
                                           std::function<void()> action) = 0;
};

} // namespace vexo::ui
