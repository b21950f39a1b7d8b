// The loader overlay: a blocking layer with a progress fill and a message, guarded by a watchdog
// so that the player is never left behind it for more than about 21 seconds.
#pragma once

#include "engine/RoutineScheduler.h"
#include "engine/Scene.h"
#include "engine/Tween.h"
#include "shell/OverlaySounds.h"

#include <string>

namespace vexo::engine {
class Image;
class Text;
} // namespace vexo::engine

namespace vexo::shell {

// Lives across scenes (added to the scene manager's persistent objects). The first one made is
// the Instance; a later copy registers nothing and stays hidden.
class QorHud : public engine::SceneController {
public:
    static QorHud* Instance;

    static constexpr float kFillSeconds = 4.0f;
    static constexpr float kExtendedFillSeconds = 5.5f;
    static constexpr double kWatchdogSeconds = 20.0;
    static constexpr double kFailedSeconds = 1.0;
    // The online table match watches its own connection; a stuck loader there restarts the app.
    static constexpr int kOnlineTableScene = 3;
    static constexpr int kSplashScene = 0;

    explicit QorHud(OverlaySounds sounds = {});
    ~QorHud() override;

    void Start() override;

    // The standard loader: fill from 0 to 1 over 4 s, the message, and a new watchdog (a loader
    // already showing starts over). After 20 s the message reads "Failed" for 1 s, then the loader
    // goes; inside the online table match the app also restarts at the splash scene.
    void ShowHud(const std::string& Msg);
    // The extended loader: fill over 5.5 s, an optional second text, and no watchdog; it stays
    // until taken down.
    void ShowHud(const std::string& Msg, bool shouldShowExtraMessage, const std::string& extraText);
    // Take the loader down and stop the watchdog; the last two leave "Failed" or "Sccuess" as the
    // message (seen only if nothing replaces it before the next show).
    void HudHide();
    void HudHideFailed();
    void HudHideSuccess();

    bool IsShowing() const;
    bool WatchdogRunning() const { return m_watchdog.Running(); }

    // The overlay's nodes, built by Start().
    engine::Node* Hud = nullptr;
    engine::Image* Loader = nullptr;
    engine::Text* HudMessage = nullptr;
    engine::Text* extraMessage = nullptr;

private:
    void Build();
    void StopFill();
    engine::Routine Watchdog();

    OverlaySounds m_sounds;
    engine::TweenHandle m_fill;
    engine::RoutineHandle m_watchdog;
};

} // namespace vexo::shell
