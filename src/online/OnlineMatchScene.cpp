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
    OnlineMatchServices services = m_services.services;
    if (!services.load_scene) {
        services.load_scene = Token().Guard([this](int scene) { (void)Scenes().LoadScene(scene); });
    }
    m_game = std::make_unique<OnLineGameManager>(Loop(), Tweens(), Root(), m_services.sound,
                                                 *m_services.socket, std::move(services));
}

void OnlineMatchController::Update(float /*dt*/) {
    if (!m_game || !m_services.key_released) {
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
