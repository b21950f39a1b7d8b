/*
 * Builds the menu scene and keeps alive the services that outlast it. The scene builder lays out
 * the screen, makes sure the overlays, a MenuRuntime and the app's socket client exist, then adds
 * a MenuController for this visit. The controller packs the runtime's services and the front end's
 * hooks into one bundle for the TitleScreen, attaches the subsystems and starts it, then polls the
 * hooks each frame. Clients that work on threads of their own hand their results to the main
 * loop's dispatcher, so the menu's code runs on one thread. MenuRuntime::Configure has to run
 * before the runtime's accessors are used, because they dereference objects made there.
 */
#include "app/vexo/MenuScene.h"

#include "account/MobileLogin.h"
#include "engine/Config.h"
#include "engine/Device.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "match/SoundManager.h"
#include "net/SocketIoClient.h"
#include "online/Lobby.h"
#include "online/OfflineChoices.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/MenuLayout.h"
#include "shell/OverlayService.h"
#include "shell/QorHud.h"
#include "shell/RealtimeSocket.h"
#include "shell/SecurePrefs.h"
#include "shell/ShellServices.h"
#include "shell/TitleScreen.h"
#include "tournaments/TournamentDetails.h"
#include "tournaments/TournamentScreen.h"
#include "tournaments/leaderboard/LeaderboardController.h"
#include "tournaments/leaderboard/LeaderboardScreen.h"

#include <mutex>

namespace vexo::app {
namespace {

using shell::GameDefaults;

// Looks the player up at each tap instead of holding on to it, so this plain function can be
// stored by objects that outlive a scene. With no player alive the tap is silent.
void PlayTap() {
    if (match::SoundManager::Instance) {
        match::SoundManager::Instance->PlayTapSound();
    }
}

void StopTick() {
    if (match::SoundManager::Instance) {
        match::SoundManager::Instance->TimerSoundoff();
    }
}

// Where the platform has no share sheet: the text goes to the clipboard and the player is told
// to paste it wherever it should go.
std::function<void(const std::string&, const std::string&, const std::string&)>
ShareStandIn(std::function<void(const std::string&)> copy, ui::Overlays* overlays) {
    return [copy = std::move(copy), overlays](const std::string& title, const std::string& text,
                                              const std::string& /*subject*/) {
        if (copy) {
            copy(text);
        }
        GameDefaults::MyLog("menu: share \"" + title + "\": " + text);
        if (overlays) {
            overlays->Toast(MenuScene::kSharedToast);
        }
    };
}

// The desktop's handler opens the link; when there is none, or it finds nothing to open the
// link with (no browser), the player is told and the link goes to the clipboard. The handler's
// exit comes on another thread and is handed to the main loop; the clipboard and the overlays
// belong to the app, so a menu gone meanwhile changes nothing.
std::function<void(const std::string&)> OpenUrlOrCopy(std::function<void(const std::string&)> copy,
                                                      ui::Overlays* overlays,
                                                      std::function<void(std::function<void()>)> main) {
    // The fallback captures copies of the link and the clipboard call, because the handler's exit
    // may be reported after this function has returned.
    return [copy = std::move(copy), overlays, main](const std::string& url) {
        auto not_opened = [copy, overlays, url] {
            if (copy) {
                copy(url);
            }
            if (overlays) {
                overlays->Toast(MenuScene::kLinkNotOpenedToast);
            }
        };
        // There are two ways to fail. If the handler cannot be started, the fallback runs at once
        // on the calling thread. If it starts and ends with, say, code 3, the fallback is queued
        // through `main`; code 0 does nothing.
        const auto opened = engine::OpenUrl(url, [main, not_opened](int exit_code) {
            if (exit_code != 0) {
                main(not_opened);
            }
        });
        if (!opened.Ok()) {
            GameDefaults::MyLog("menu: cannot open " + url + ": " + opened.ErrorMessage());
            not_opened();
        }
    };
}

// The menu controller as a scene controller: it owns the menu and its sign-in flow.
class MenuController : public engine::SceneController {
public:
    MenuController(MenuRuntime& runtime, MenuHooks hooks)
        : m_runtime(runtime)
        , m_hooks(std::move(hooks)) {}

    void Update(float /*dt*/) override {
        if (!m_menu) {
            return;
        }
        if (m_hooks.back_pressed && m_hooks.back_pressed()) {
            m_menu->OnBackKey();
        }
        // A minimised window counts as a paused app; the resume is reported before the focus.
        if (m_hooks.paused) {
            const bool paused = m_hooks.paused();
            // Only changes are passed on: polls of false, true, true, false give two calls, one
            // with true and one with false. The new value is stored before the call.
            if (paused != m_paused) {
                m_paused = paused;
                m_menu->OnApplicationPause(paused);
            }
        }
        if (m_hooks.focused) {
            const bool focused = m_hooks.focused();
            if (focused != m_focused) {
                m_focused = focused;
                m_menu->OnApplicationFocus(focused);
            }
        }
    }
    ~MenuController() override {
        if (m_menu) {
            // The menu is told while it, the hooks and the runtime reference are all still intact;
            // only afterwards are the members destroyed.
            m_menu->OnDisable();
        }
    }

    void Start() override {
        shell::MenuServices services;
        services.scheduler = &Loop().Scheduler();
        services.api = &m_runtime.Api();
        services.forms = &m_runtime.Forms();
        services.analytics = &m_runtime.GetAnalytics();
        services.device = m_runtime.Device();
        services.overlays = &m_runtime.Overlays();
        services.play_tap = &PlayTap;
        services.stop_tick = &StopTick;
        services.set_sound_state = [](bool on) { match::SoundManager::SetSoundStateMusic(on); };
        // Only looks the client up; the scene builder installed it when it made the runtime.
        services.socket = shell::RealtimeSocket::Find(Scenes());
        services.image_picker = &m_runtime.ImagePicker();
        services.facebook = &m_runtime.Facebook();
        services.screen = &m_runtime.GetScreen();
        // The profile screens and the Facebook sign-in take these over; until then they are noted.
        services.upload_image = [](const std::string&) {
            GameDefaults::MyLog("menu: profile picture upload requested");
        };
        services.facebook_login_process = [] { GameDefaults::MyLog("menu: Facebook sign-in requested"); };
        if (auto* watcher = shell::CheckInternet::Instance) {
            services.version_ui = watcher->VersionUI;
            services.under_maintenance_ui = watcher->UnderMaintanceUI;
            services.txt_under_maint_message = watcher->txtUnderMaintMesssage;
        }
        engine::SceneManager* scenes = &Scenes();
        // Captures the scene manager and not this controller, since loading another scene can
        // remove the controller while the call is still running. A failed load is logged and not
        // reported to the caller.
        services.load_scene = [scenes](int index) {
            if (const auto loaded = scenes->LoadScene(index); !loaded.Ok()) {
                GameDefaults::MyLog("menu: scene " + std::to_string(index) +
                                    " failed: " + loaded.ErrorMessage());
            }
        };
        // Has to be set before open_url and share, whose fallbacks each take a copy of it. It is
        // never empty from here on.
        services.copy_to_clipboard =
            m_hooks.copy_to_clipboard ? m_hooks.copy_to_clipboard : [](const std::string& text) {
                GameDefaults::MyLog("menu: no clipboard for \"" + text + "\"");
            };
        services.open_url = m_hooks.open_url ? m_hooks.open_url
                                             : OpenUrlOrCopy(services.copy_to_clipboard, services.overlays,
                                                             m_runtime.MainPost());
        services.share =
            m_hooks.share ? m_hooks.share : ShareStandIn(services.copy_to_clipboard, services.overlays);
        engine::MainLoop* loop = &Loop();
        services.quit = [loop] { loop->Quit(); };
        services.on_lobby_shown = m_hooks.lobby_shown;
        // The bundle is moved away here, so every service must be filled in above this line.
        m_menu = std::make_unique<shell::TitleScreen>(Root(), std::move(services), m_runtime.DeveloperMode());
        // The subsystems that work on the menu's panels, one attach each.
        m_menu->Attach<account::MobileLogin>();
        m_menu->Attach<online::OfflineChoices>();
        auto& lobby = m_menu->Attach<online::Lobby>();
        m_menu->Attach<tournaments::TournamentScreen>();
        auto& details = m_menu->Attach<tournaments::TournamentDetails>();
        auto& leaderboard = m_menu->Attach<tournaments::LeaderboardScreen>();
        m_menu->Attach<tournaments::LeaderboardController>();
        // These callbacks hold references to the attached lobby and leaderboard, so those must
        // live as long as the details screen can call them. They are wired before the menu starts,
        // so that nothing started there finds them empty.
        details.play_tournament = [&lobby](const std::string& id) { lobby.PlayTournament(id); };
        details.open_leaderboard = [&leaderboard](const std::string& id, int winners) {
            leaderboard.Show(id, winners);
        };
        m_menu->Start();
    }

    shell::TitleScreen* Menu() { return m_menu.get(); }

private:
    MenuRuntime& m_runtime;
    MenuHooks m_hooks;
    // The last states reported to the menu. They begin as running and focused, so a window that
    // opens without focus causes one OnApplicationFocus(false) on the first polled frame.
    bool m_paused = false;
    bool m_focused = true;
    std::unique_ptr<shell::TitleScreen> m_menu;
};

} // namespace

MenuRuntime::MenuRuntime(std::function<void()> keep_awake)
    : m_analytics([](const std::string& line) { GameDefaults::MyLog(line); })
    , m_facebook({[this] {
                      // The overlays are tested at call time because the pointer stays null until
                      // Configure sets it, long after this lambda is made.
                      if (m_overlays) {
                          m_overlays->HudHide();
                      }
                  },
                  [](const std::string& line) { GameDefaults::MyLog(line); }})
    , m_screen(std::move(keep_awake)) {
    // Made in the constructor so that MainPost works before Configure; work posted that early is
    // dropped, as no dispatcher is set yet.
    m_post_box = std::make_shared<PostBox>();
}

// Shared by the runtime and every function MainPost has handed out, so the box stays valid after
// the runtime is gone. The mutex guards `main`; null means that work is dropped.
struct MenuRuntime::PostBox {
    std::mutex mutex;
    engine::Dispatcher* main = nullptr;
};

// The function captures the box and not the runtime. It holds the lock while posting, so the
// destructor cannot clear the dispatcher between the check and the use.
std::function<void(std::function<void()>)> MenuRuntime::MainPost() const {
    return [box = m_post_box](std::function<void()> work) {
        const std::lock_guard lock(box->mutex);
        if (box->main != nullptr) {
            box->main->Post(std::move(work));
        }
    };
}

MenuRuntime::~MenuRuntime() {
    {
        // The box is closed first, so late work from other threads is dropped from here on. The
        // API client goes before the HTTP client it refers to.
        const std::lock_guard lock(m_post_box->mutex);
        m_post_box->main = nullptr;
    }
    m_api.reset();
    m_http.reset(); // no completion runs after this
    // Only a store this runtime opened is closed. The log and the store are detached here, before
    // the members that own them are destroyed; a store the program opened itself is left running.
    if (m_own_session_store) {
        GameDefaults::UseLog(nullptr);
        shell::SecurePrefs::Shutdown();
    }
}

void MenuRuntime::OpenSessionStore(const engine::Config& config) {
    // The address and the store are checked separately: a program that set only the address still
    // gets a store here, and one that opened its own store keeps it along with its log.
    if (GameDefaults::APIURL().empty()) {
        if (const auto applied = shell::ShellServices::ApplyConfig(config); !applied.Ok()) {
            GameDefaults::MyLog("menu: build settings: " + applied.ErrorMessage());
        }
    }
    if (shell::SecurePrefs::initiated()) {
        return;
    }
    // If the log file cannot be opened, m_log stays null and the store is opened without a log.
    if (auto log = engine::Log::ToFile(shell::ShellServices::DefaultFolder() / "vexo.log"); log.Ok()) {
        m_log = std::move(*log);
    }
    m_prefs = shell::ShellServices::OpenSessionStore(m_log.get());
    m_own_session_store = true;
}

void MenuRuntime::Configure() {
    const engine::DeviceInfo info = engine::ReadDeviceInfo();
    m_device = {info.unique_id, info.name, info.model, info.os, info.processor, info.memory_mb};
    // If the configuration cannot be read, these settings keep their defaults and the store is not
    // opened here, but the forms and clients below are still made.
    shell::api::FormSettings settings;
    if (auto config = engine::Config::Load(engine::Config::StandardSources()); config.Ok()) {
        OpenSessionStore(*config);
        settings.developer_mode = config->GetBool("developer_mode", false).ValueOr(false);
        settings.platform = config->GetString("platform", "Android").ValueOr("Android");
        (void)m_analytics.Start(config->GetString("analytics.id", "").ValueOr(""));
    } else {
        GameDefaults::MyLog("menu: configuration unreadable: " + config.ErrorMessage());
    }
    // Read after OpenSessionStore, which may be what makes the stored session available.
    settings.session_data = GameDefaults::SESSION_DATA();
    m_forms = std::make_unique<shell::api::ApiForms>(settings);

    engine::MainLoop* loop = &Loop();
    {
        const std::lock_guard lock(m_post_box->mutex);
        m_post_box->main = &loop->GetDispatcher();
    }
    // Uses the loop directly and not the post box; the destructor ends the HTTP client instead,
    // which stops its completions.
    auto post = [loop](std::function<void()> fn) { loop->GetDispatcher().Post(std::move(fn)); };
    net::HttpSettings http_settings;
    // The client logs from its own thread: the lines go to the debug log on the main one.
    http_settings.log = [post](net::LogLevel, const std::string& line) {
        post([line] { GameDefaults::MyLog(line); });
    };
    m_http = std::make_unique<net::HttpClient>(post, std::move(http_settings));
    m_overlays = &shell::OverlayService::Install(Scenes());
    // The hooks read the address and session values when called, so a sign-in after this point is
    // seen without making a new client. The HTTP client and overlays must already exist, as both
    // are passed in here.
    m_api = std::make_unique<shell::api::ApiClient>(
        *m_http,
        shell::api::ApiClientHooks{
            [] { return GameDefaults::APIURL(); },
            [] {
                return std::vector<std::string>{GameDefaults::AUTH_KEY(), GameDefaults::SESSION_DATA()};
            },
            [](const std::string& line) { GameDefaults::MyLog(line); }},
        m_overlays);
}

engine::SceneBuilder MenuScene::Builder(MenuHooks hooks) {
    // Runs on every visit to the menu, so the hooks are copied into each controller and kept for
    // the next one.
    return [hooks = std::move(hooks)](engine::Scene& scene) -> engine::Result<void> {
        shell::MenuLayout::Build(scene.Root());
        engine::SceneManager& scenes = scene.Manager();
        // Comes before the runtime is made, because Configure fetches the overlays and passes them
        // to the API client.
        if (!shell::QorHud::Instance) {
            // A program that did not install the overlays gets them with its first menu.
            shell::ShellServices::InstallOverlays(scenes, MenuScene::Sounds());
        }
        MenuRuntime* runtime = scenes.FindPersistent<MenuRuntime>();
        // Everything in this block happens once, on the first menu; later visits find the runtime
        // and skip it. Wiring the update button outside it would add another handler per visit, so
        // by the third menu one press would act three times.
        if (!runtime) {
            runtime = &scenes.AddPersistent<MenuRuntime>(hooks.keep_awake);
            runtime->Configure();
            (void)MenuScene::AppSocket(scenes);
            // The update notice lives across scenes; its button acts on whichever menu is live.
            if (shell::CheckInternet::Instance && shell::CheckInternet::Instance->btnUpdate) {
                shell::CheckInternet::Instance->btnUpdate->AddOnClick([] {
                    if (shell::TitleScreen::Instance) {
                        shell::TitleScreen::Instance->Action_Download_new_version();
                    }
                });
            }
        }
        scene.AddController<MenuController>(*runtime, hooks);
        return engine::Ok();
    };
}

net::ISocketIoClient& MenuScene::AppSocket(engine::SceneManager& scenes) {
    // An installed client wins, so repeated calls from the menu and the tables share one
    // connection, and a test's client is never replaced.
    if (net::ISocketIoClient* installed = shell::RealtimeSocket::Find(scenes)) {
        return *installed;
    }
    engine::MainLoop* loop = &scenes.Loop();
    auto post = [loop](std::function<void()> fn) { loop->GetDispatcher().Post(std::move(fn)); };
    net::SocketIoSettings settings;
    // The client logs from its own thread: the lines go to the debug log on the main one.
    settings.log = [post](net::LogLevel, const std::string& line) {
        post([line] { GameDefaults::MyLog(line); });
    };
    return shell::RealtimeSocket::Install(scenes, std::make_unique<net::SocketIoClient>(post, settings))
        .Client();
}

shell::OverlaySounds MenuScene::Sounds() {
    return shell::OverlaySounds{&PlayTap, &StopTick};
}

engine::Result<void> MenuScene::Build(engine::Scene& scene) {
    // With empty hooks nothing is polled, clipboard copies are only logged, and links and sharing
    // use the fallbacks above.
    return Builder({})(scene);
}

} // namespace vexo::app
