#pragma once
// Scene 2, the offline match: the match layout with the results screen over it, and the
// controller that runs the match from the lobby's hand-over fields.

#include "engine/Scene.h"
#include "match/GameManager.h"

#include <functional>
#include <memory>

namespace vexo::engine {
class SceneManager;
}

namespace vexo::match {
class SoundManager;
}

namespace vexo::online {
class WinLossScreen;
}

namespace vexo::ui {
class Overlays;
}

namespace vexo::app {

// What the scene needs from the app; every hook may be empty.
struct OfflineMatchServices {
    match::SoundManager* sound = nullptr;
    // The loader, shown while a scene loads and taken down when the match starts.
    ui::Overlays* overlays = nullptr;
    std::function<void()> vibrate;
    std::function<void(const std::string&)> log;
    bool vibration = false;
    // Reads the vibration setting when a match starts (instead of `vibration`).
    std::function<bool()> vibration_setting;
    // Whether the device Back key was released this frame.
    std::function<bool()> back_released;
    // Loads the signed-in player's picture into seat 0's panel (see match::MatchServices).
    std::function<void(engine::Image&, engine::LifetimeToken)> load_profile_pic;
    // The seed of the match's dice; by default one from the time the scene opens.
    std::function<std::uint64_t()> seed;
};

class OfflineMatchController : public engine::SceneController {
public:
    explicit OfflineMatchController(OfflineMatchServices services);
    ~OfflineMatchController() override;

    void Start() override;
    void Update(float dt) override;

    [[nodiscard]] match::GameManager* Game() const { return m_game.get(); }
    [[nodiscard]] online::WinLossScreen* Results() const { return m_results.get(); }

private:
    OfflineMatchServices m_services;
    std::unique_ptr<online::WinLossScreen> m_results;
    std::unique_ptr<match::GameManager> m_game;
};

// The lobby's hand-over fields as the match reads them.
[[nodiscard]] match::MatchSetup SetupFromLobby(std::uint64_t seed);

// Registers scene 2 with the scene manager.
void RegisterOfflineMatchScene(engine::SceneManager& scenes, OfflineMatchServices services);

// Scene 2 as the app plays it: the app's sound player and overlays, the vibration setting and
// the log of the session state. `back_released` reads the device Back key.
void InstallOfflineMatch(engine::SceneManager& scenes, match::SoundManager* sound,
                         std::function<bool()> back_released);

} // namespace vexo::app
