#pragma once
// An online table as a scene: the match layout with the online screens over it and the scene
// controller that builds the table's controller when the scene starts and feeds it the keys.

#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "online/OnLineGameManager.h"

#include <functional>
#include <memory>

namespace vexo::online {

// What the scene needs from the app.
struct OnlineMatchSceneServices {
    match::SoundManager* sound = nullptr;
    // The app's one connection; the scene refuses to build without it.
    net::ISocketIoClient* socket = nullptr;
    // The table's hooks; `load_scene` defaults to the scene manager's.
    OnlineMatchServices services;
    // Whether a key was released this frame (Back, M and N are asked).
    std::function<bool(engine::KeyCode)> key_released;
    // The window's state, asked once a frame; a change reaches the table as the pause and focus
    // notices (a minimised window is a paused app). Either may be empty.
    std::function<bool()> paused;
    std::function<bool()> focused;
    // Told when the table's connection status changes (true: back on), after the overlay.
    std::function<void(bool on)> on_connection;
};

class OnlineMatchController : public engine::SceneController {
public:
    explicit OnlineMatchController(OnlineMatchSceneServices services);
    ~OnlineMatchController() override;

    void Start() override;
    void Update(float dt) override;

    [[nodiscard]] OnLineGameManager* Game() const { return m_game.get(); }

private:
    OnlineMatchSceneServices m_services;
    std::unique_ptr<OnLineGameManager> m_game;
    bool m_paused = false;
    bool m_focused = true;
};

// The builder of an online table's scene, to be registered under 3, 4 and 5.
[[nodiscard]] engine::SceneBuilder OnlineMatchSceneBuilder(OnlineMatchSceneServices services);

} // namespace vexo::online
