#include "online/OfflineMatchScene.h"

#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "match/MatchLayout.h"
#include "match/SoundManager.h"
#include "online/WinLossScreen.h"
#include "shell/TitleScreen.h"

#include <chrono>

namespace vexo::online {

namespace {
constexpr int kOfflineMatchScene = 2;
constexpr int kMenuScene = 1;
} // namespace

match::MatchSetup SetupFromLobby(std::uint64_t seed)
{
    using shell::TitleScreen;
    match::MatchSetup setup;
    setup.no_of_player = TitleScreen::NoOfPlayer;
    setup.against_computer = TitleScreen::GameMode != TitleScreen::GAMEMODE::LOCAL;
    setup.local_color = TitleScreen::LocalColor;
    setup.seed = seed;
    return setup;
}

OfflineMatchController::OfflineMatchController(OfflineMatchServices services)
    : m_services(std::move(services))
{
}

OfflineMatchController::~OfflineMatchController()
{
    m_game.reset();
    m_results.reset();
}

void OfflineMatchController::Start()
{
    match::SoundManager* sound = m_services.sound;
    const engine::LifetimeToken alive = Token();
    m_results = std::make_unique<WinLossScreen>(
        Root(), [sound] {
            if (sound != nullptr) {
                sound->TimerSoundoff();
            }
        },
        alive.Guard([this] { (void)Scenes().LoadScene(kMenuScene); }));

    match::MatchServices services;
    services.hide_loader = m_services.hide_loader;
    services.show_loader = m_services.show_loader;
    services.vibrate = m_services.vibrate;
    services.vibration = m_services.vibration;
    services.log = m_services.log;
    services.load_scene = alive.Guard([this](int scene) { (void)Scenes().LoadScene(scene); });
    services.show_results = [this](const std::vector<int>& winners, int local,
                                   const std::array<match::PlayerUI, 4>& panels, int count) {
        m_results->ShowLocalWinnerLosser(winners, local, panels, count);
    };
    const std::uint64_t seed =
        m_services.seed ? m_services.seed()
                        : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    m_game = std::make_unique<match::GameManager>(Loop(), Root(), sound, std::move(services), SetupFromLobby(seed));
}

void RegisterOfflineMatchScene(engine::SceneManager& scenes, OfflineMatchServices services)
{
    scenes.Register(kOfflineMatchScene, "OfflineMatch", [services](engine::Scene& scene) -> engine::Result<void> {
        match::BuildMatchLayout(scene.Root());
        BuildWinLossLayout(scene.Root());
        scene.AddController<OfflineMatchController>(services);
        return engine::Ok();
    });
}

} // namespace vexo::online
