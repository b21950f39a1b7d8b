// The connectivity watcher with the no-network notice, and the update and maintenance notices
// that the version check raises.
#pragma once

#include "engine/Device.h"
#include "engine/RoutineScheduler.h"
#include "engine/Scene.h"
#include "shell/OverlaySounds.h"

#include <functional>

namespace vexo::engine {
class Button;
class Text;
} // namespace vexo::engine

namespace vexo::shell {

// Lives across scenes (a persistent object); the first one made is the Instance and runs the
// watch for the life of the process.
class CheckInternet : public engine::SceneController {
public:
    using ReachabilitySource = std::function<engine::Reachability()>;

    static CheckInternet* Instance;
    static constexpr double kCheckSeconds = 4.0;
    // The online table match watches its own connection.
    static constexpr int kOnlineTableScene = 3;
    static constexpr int kSplashScene = 0;

    // `reachability` tells whether the platform reports any network; the machine's own state
    // when none is given.
    explicit CheckInternet(OverlaySounds sounds = {}, ReachabilitySource reachability = {});
    ~CheckInternet() override;

    void Start() override;

    // The notice's button: tap sound, then the app starts over at the splash scene.
    void CheckInternetOK();

    engine::Node* NetfailedUI = nullptr;
    engine::Node* VersionUI = nullptr;
    engine::Node* UnderMaintanceUI = nullptr;
    engine::Text* txtUnderMaintMesssage = nullptr;
    // The update notice's button; the menu binds its download action to it.
    engine::Button* btnUpdate = nullptr;
    engine::Button* btnRetry = nullptr;

private:
    void Build();
    // One pass of the watch.
    void Check();
    engine::Routine Watch();

    OverlaySounds m_sounds;
    ReachabilitySource m_reachability;
};

} // namespace vexo::shell
