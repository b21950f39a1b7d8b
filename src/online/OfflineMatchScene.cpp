/*
 * Runs the offline match scene and connects it, with the menu's offline choices, to the scene
 * manager. InstallOfflineMatch creates a persistent sound player, fills the service callbacks and
 * registers the scene, whose setup builds the layouts and adds the controller. At Start the
 * controller creates the results screen and then the game, which reports back through callbacks.
 * The player's choices reach the match through TitleScreen's static fields, so they must be
 * written before the scene loads.
 */
#include "online/OfflineMatchScene.h"

#include "engine/Button.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "match/MatchLayout.h"
#include "match/MixerSoundOutput.h"
#include "match/SoundManager.h"
#include "online/OfflineChoices.h"
#include "online/WinLossScreen.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/SecurePrefs.h"
#include "shell/TitleScreen.h"

#include <chrono>

namespace vexo::online {

namespace {
// Has to equal OfflineChoices::kOfflineMatchScene, the number the choices ask for when they load
// the match.
constexpr int kOfflineMatchScene = 2;
constexpr int kMenuScene = 1;
} // namespace

// Copies the static choices as they stand at the call, so later changes do not reach the setup
// already made. Every mode except LOCAL counts as a game against the computer.
match::MatchSetup SetupFromLobby(std::uint64_t seed) {
    using shell::TitleScreen;
    match::MatchSetup setup;
    setup.no_of_player = TitleScreen::NoOfPlayer;
    setup.against_computer = TitleScreen::GameMode != TitleScreen::GAMEMODE::LOCAL;
    setup.local_color = TitleScreen::LocalColor;
    setup.seed = seed;
    return setup;
}

OfflineMatchController::OfflineMatchController(OfflineMatchServices services)
    : m_services(std::move(services)) {}

OfflineMatchController::~OfflineMatchController() {
    // The game goes first because its callbacks use m_results, which must still exist for as long
    // as the game does.
    m_game.reset();
    m_results.reset();
}

void OfflineMatchController::Start() {
    match::SoundManager* sound = m_services.sound;
    const engine::LifetimeToken alive = Token();
    // Created before the game, since the result callbacks given to the game use m_results without
    // a null test.
    m_results = std::make_unique<WinLossScreen>(
        Root(),
        [sound] {
            if (sound != nullptr) {
                sound->TimerSoundoff();
            }
        },
        alive.Guard([this] { (void)Scenes().LoadScene(kMenuScene); }));

    match::MatchServices services;
    services.hide_loader = m_services.hide_loader;
    services.show_loader = m_services.show_loader;
    services.vibrate = m_services.vibrate;
    // The setting is read once per match start, and the fixed flag is used only when no setting
    // function was given.
    services.vibration = m_services.vibration_setting ? m_services.vibration_setting() : m_services.vibration;
    services.log = m_services.log;
    services.load_scene = alive.Guard([this](int scene) { (void)Scenes().LoadScene(scene); });
    services.show_results = [this](const std::vector<int>& winners, int local,
                                   const std::array<match::PlayerUI, 4>& panels, int count) {
        m_results->ShowLocalWinnerLosser(winners, local, panels, count);
    };
    services.show_end_reason = [this](const std::string& reason) { m_results->ShowEndReason(reason); };
    // A supplied seed source makes the seed repeatable; otherwise the steady clock's tick count
    // gives a different one as time passes.
    const std::uint64_t seed =
        m_services.seed
            ? m_services.seed()
            : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    m_game = std::make_unique<match::GameManager>(Loop(), Tweens(), Root(), sound, std::move(services),
                                                  SetupFromLobby(seed));
}

void OfflineMatchController::Update(float /*dt*/) {
    if (m_game && m_services.back_released && m_services.back_released()) {
        m_game->OnBackKey();
    }
}

void RegisterOfflineMatchScene(engine::SceneManager& scenes, OfflineMatchServices services) {
    scenes.Register(kOfflineMatchScene, "OfflineMatch",
                    [services](engine::Scene& scene) -> engine::Result<void> {
                        // Both layouts are built before the controller is added, because its Start
                        // hands this same root to the results screen and the game. The services
                        // are captured by copy, so the scene can be loaded again with the full
                        // set.
                        match::BuildMatchLayout(scene.Root());
                        BuildWinLossLayout(scene.Root());
                        scene.AddController<OfflineMatchController>(services);
                        return engine::Ok();
                    });
}

namespace {

// The sound player and its mixer output, kept across scenes.
class SoundService : public engine::SceneController {
public:
    SoundService(engine::AudioMixer& mixer, engine::RoutineScheduler& scheduler)
        : m_output(mixer)
        , m_sound(m_output, scheduler, nullptr) {
        // The plain settings live in the app's store, which the menu opens later.
        m_sound.SetPrefsSource([] { return shell::SecurePrefs::Store(); });
    }
    match::SoundManager& Sound() { return m_sound; }

private:
    // Must stay declared before m_sound, which is constructed with it: members are initialised in
    // declaration order and destroyed in reverse.
    match::MixerSoundOutput m_output;
    match::SoundManager m_sound;
};

// The menu's offline choices, living with the menu scene.
class OfflineChoicesController : public engine::SceneController {
public:
    explicit OfflineChoicesController(match::SoundManager* sound)
        : m_sound(sound) {}
    void Start() override {
        OfflineChoicesServices services;
        services.tap_sound = [sound = m_sound] {
            if (sound != nullptr) {
                sound->PlayTapSound();
            }
        };
        services.show_loader = [](const std::string& text) {
            if (shell::QorHud::Instance != nullptr) {
                shell::QorHud::Instance->ShowHud(text);
            }
        };
        services.load_scene = Token().Guard([this](int scene) { (void)Scenes().LoadScene(scene); });
        // This constructor only builds the panels, so the button that opens them is bound below,
        // once m_choices is set for its handler to use.
        m_choices = std::make_unique<OfflineChoices>(Root(), std::move(services));
        if (auto* play = FindNodeAs<engine::Button>("PlayOffline")) {
            play->AddOnClick(Token().Guard([this] {
                if (m_sound != nullptr) {
                    m_sound->PlayTapSound();
                }
                m_choices->Open();
            }));
        }
    }

private:
    match::SoundManager* m_sound;
    std::unique_ptr<OfflineChoices> m_choices;
};

} // namespace

void InstallOfflineMatch(engine::SceneManager& scenes, engine::AudioMixer& mixer,
                         std::function<bool()> back_released) {
    // The service persists across scenes, so the raw pointer taken from it can be held by both the
    // match services and the scene hook.
    auto& service = scenes.AddPersistent<SoundService>(mixer, scenes.Loop().Scheduler());
    match::SoundManager* sound = &service.Sound();

    OfflineMatchServices services;
    services.sound = sound;
    services.back_released = std::move(back_released);
    services.hide_loader = [] {
        if (shell::QorHud::Instance != nullptr) {
            shell::QorHud::Instance->HudHide();
        }
    };
    services.show_loader = [](const std::string& text) {
        if (shell::QorHud::Instance != nullptr) {
            shell::QorHud::Instance->ShowHud(text);
        }
    };
    services.log = [](const std::string& line) { shell::GameDefaults::MyLog(line); };
    // A desktop has no vibration motor: the stand-in notes the buzz in the log.
    services.vibrate = [] { shell::GameDefaults::MyLog("match: vibrate"); };
    // Passed as a function and not as a value, so each match start sees the current setting.
    services.vibration_setting = [] { return shell::GameDefaults::VIBRATION(); };
    RegisterOfflineMatchScene(scenes, std::move(services));

    scenes.OnSceneLoaded([sound](engine::Scene& scene) {
        if (scene.BuildIndex() != kMenuScene || scene.Root().Find("PlayOffline") == nullptr) {
            return;
        }
        // A second controller on the same scene would build another set of panels and bind the
        // play button twice, so one is added only if none is there.
        if (scene.FindController<OfflineChoicesController>() == nullptr) {
            scene.AddController<OfflineChoicesController>(sound);
        }
    });
}

} // namespace vexo::online
