/*
 * Turns the app's services into a running online table. The builder lays out the nodes and adds
 * the controller; the controller's `Start` creates the game manager over those nodes, and `Update`
 * then polls the window state and the keys and passes them on. Pause and focus are passed on only
 * when they change, a key whenever it reads as released.
 */
#include "online/OnlineMatchScene.h"

#include "engine/Input.h"
#include "match/MatchLayout.h"
#include "online/OnlineMatchLayout.h"

namespace vexo::online {

OnlineMatchController::OnlineMatchController(OnlineMatchSceneServices services)
    : m_services(std::move(services)) {}

OnlineMatchController::~OnlineMatchController() {
    m_game.reset();
}

void OnlineMatchController::Start() {
    // Works on a copy, so the default hook set below does not alter the stored services.
    OnlineMatchServices services = m_services.services;
    if (!services.load_scene) {
        services.load_scene = Token().Guard([this](int scene) { (void)Scenes().LoadScene(scene); });
    }
    m_game = std::make_unique<OnLineGameManager>(Loop(), Tweens(), Root(), m_services.sound,
                                                 *m_services.socket, std::move(services));
    // The lists belong to the controller: the listeners end with it.
    OnLineGameManager* game = m_game.get();
    game->onInternetDisconnected.push_back([game] { game->ShowLoadingScreen(); });
    game->onInternetConnected.push_back([game] { game->HideLoadingScreen(); });
    if (m_services.on_connection) {
        game->onInternetDisconnected.push_back([report = m_services.on_connection] { report(false); });
        game->onInternetConnected.push_back([report = m_services.on_connection] { report(true); });
    }
    if (m_services.paused) {
        // Takes the current state as the baseline. A scene that starts without focus stores false
        // here, and the first `Update` reports nothing until focus comes back.
        m_paused = m_services.paused();
    }
    if (m_services.focused) {
        m_focused = m_services.focused();
    }
}

void OnlineMatchController::Update(float /*dt*/) {
    if (!m_game) {
        return;
    }
    // The resume is reported before the focus, as the platform does.
    if (m_services.paused) {
        const bool paused = m_services.paused();
        if (paused != m_paused) {
            m_paused = paused;
            m_game->OnApplicationPause(paused);
        }
    }
    if (m_services.focused) {
        const bool focused = m_services.focused();
        if (focused != m_focused) {
            m_focused = focused;
            m_game->OnApplicationFocus(focused);
        }
    }
    // Checked last, so that pause and focus still get through when no key source is given.
    if (!m_services.key_released) {
        return;
    }
    for (const engine::KeyCode key : {engine::KeyCode::Back, engine::KeyCode::M, engine::KeyCode::N}) {
        if (m_services.key_released(key)) {
            m_game->OnKeyReleased(key);
        }
    }
}

engine::SceneBuilder OnlineMatchSceneBuilder(OnlineMatchSceneServices services) {
    return [services](engine::Scene& scene) -> engine::Result<void> {
        // Tested before anything is built, because `Start` dereferences the socket. The match
        // layout then has to come first, since the online layout looks up its exit dialog.
        if (services.socket == nullptr) {
            return engine::Fail("online table: no socket client");
        }
        match::BuildMatchLayout(scene.Root());
        BuildOnlineMatchLayout(scene.Root());
        scene.AddController<OnlineMatchController>(services);
        return engine::Ok();
    };
}

} // namespace vexo::online
