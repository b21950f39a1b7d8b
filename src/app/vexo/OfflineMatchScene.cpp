/*
 * Builds the offline match scene and runs one match in it. The registered builder lays out the
 * board and the results screen on one root, then adds the controller, which creates the results
 * screen and the match when it starts. The match setup comes from the static lobby fields on
 * TitleScreen, so these must be filled in before the scene starts. Hooks connect the two halves:
 * the match reports winners and end reasons to the results screen, and both can ask the scene
 * manager for another scene.
 */
#include "app/vexo/OfflineMatchScene.h"

#include "app/vexo/MenuScene.h"
#include "engine/SceneManager.h"
#include "match/MatchLayout.h"
#include "match/SoundManager.h"
#include "online/WinLossScreen.h"
#include "shell/GameDefaults.h"
#include "shell/LoadProfilePic.h"
#include "shell/OverlayService.h"
#include "shell/TitleScreen.h"

#include <chrono>

namespace vexo::app {

namespace {
constexpr int kOfflineMatchScene = 2;
constexpr int kMenuScene = 1;
} // namespace

match::MatchSetup SetupFromLobby(std::uint64_t seed) {
    using shell::TitleScreen;
    match::MatchSetup setup;
    setup.no_of_player = TitleScreen::NoOfPlayer;
    // Any mode but LOCAL counts as a match against the computer, so AIMODE gives true here and so
    // would a left-over ONLINE.
    setup.against_computer = TitleScreen::GameMode != TitleScreen::GAMEMODE::LOCAL;
    setup.local_color = TitleScreen::LocalColor;
    setup.seed = seed;
    return setup;
}

OfflineMatchController::OfflineMatchController(OfflineMatchServices services)
    : m_services(std::move(services)) {}

OfflineMatchController::~OfflineMatchController() {
    // The match goes first because its result hooks dereference `m_results`; the results screen
    // has to outlive it.
    m_game.reset();
    m_results.reset();
}

void OfflineMatchController::Start() {
    match::SoundManager* sound = m_services.sound;
    const engine::LifetimeToken alive = Token();
    // Created before the match, whose result hooks use `m_results` without a null check.
    m_results = std::make_unique<online::WinLossScreen>(
        Root(),
        [sound] {
            if (sound != nullptr) {
                sound->TimerSoundoff();
            }
        },
        alive.Guard([this] { (void)Scenes().LoadScene(kMenuScene); }));

    match::MatchServices services;
    services.overlays = m_services.overlays;
    services.load_profile_pic = m_services.load_profile_pic;
    services.vibrate = m_services.vibrate;
    // The setting hook wins over the plain `vibration` flag, and it is read once here, as the
    // match is set up.
    services.vibration = m_services.vibration_setting ? m_services.vibration_setting() : m_services.vibration;
    services.log = m_services.log;
    services.load_scene = alive.Guard([this](int scene) { (void)Scenes().LoadScene(scene); });
    // These two result hooks capture `this` without the lifetime guard; they rely on the
    // controller owning the match and destroying it before the results screen.
    services.show_results = [this](const std::vector<int>& winners, int local,
                                   const std::array<match::PlayerUI, 4>& panels, int count) {
        m_results->ShowLocalWinnerLosser(winners, local, panels, count);
    };
    services.show_end_reason = [this](const std::string& reason) { m_results->ShowEndReason(reason); };
    // A `seed` hook that returns a fixed number gives each match the same seed; otherwise the
    // steady clock's tick count is used, which differs from one opening to the next.
    const std::uint64_t seed =
        m_services.seed
            ? m_services.seed()
            : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    m_game = std::make_unique<match::GameManager>(Loop(), Tweens(), Root(), sound, std::move(services),
                                                  SetupFromLobby(seed));
}

void OfflineMatchController::Update(float /*dt*/) {
    // Before Start has run there is no match, and the key hook is then not even asked.
    if (m_game && m_services.back_released && m_services.back_released()) {
        m_game->OnBackKey();
    }
}

void RegisterOfflineMatchScene(engine::SceneManager& scenes, OfflineMatchServices services) {
    scenes.Register(kOfflineMatchScene, "OfflineMatch",
                    [services](engine::Scene& scene) -> engine::Result<void> {
                        // Both layouts go in before the controller, which is handed the same root
                        // for its match and results screen. The builder keeps its own copy of the
                        // services, so the scene can be loaded again with the same hooks.
                        match::BuildMatchLayout(scene.Root());
                        online::BuildWinLossLayout(scene.Root());
                        scene.AddController<OfflineMatchController>(services);
                        return engine::Ok();
                    });
}

void InstallOfflineMatch(engine::SceneManager& scenes, match::SoundManager* sound,
                         std::function<bool()> back_released) {
    OfflineMatchServices services;
    services.sound = sound;
    services.overlays = &shell::OverlayService::Install(scenes);
    services.back_released = std::move(back_released);
    services.log = [](const std::string& line) { shell::GameDefaults::MyLog(line); };
    // A desktop has no vibration motor: the stand-in notes the buzz in the log.
    services.vibrate = [] { shell::GameDefaults::MyLog("match: vibrate"); };
    services.vibration_setting = [] { return shell::GameDefaults::VIBRATION(); };
    // The menu's runtime holds the HTTP client; a match opened without a menu before it keeps
    // the default picture.
    services.load_profile_pic = [&scenes](engine::Image& picture, engine::LifetimeToken owner) {
        // The runtime is looked up at each call, not at installation, so a menu that first opens
        // later is still found. The scene manager is held by reference and must outlive the
        // registered scene.
        if (MenuRuntime* runtime = scenes.FindPersistent<MenuRuntime>()) {
            (void)shell::LoadProfilePic(runtime->Http(), shell::GameDefaults::PROFILEPIC(), picture, owner);
        }
    };
    RegisterOfflineMatchScene(scenes, std::move(services));
}

} // namespace vexo::app
