/*
 * Builds the menu scene and connects the menu to the engine, the network and the overlays. Build
 * lays out the nodes, then finds or creates a persistent runtime that holds the HTTP and API
 * clients, the forms and the device details, and adds a controller that refers to it. On Start the
 * controller packs these, with callbacks for the HUD, toasts, scene loading and quitting, into the
 * services handed to the menu. The runtime must be configured before the controller starts,
 * because Start dereferences what Configure creates.
 */
#include "account/MenuScene.h"

#include "account/MobileLogin.h"
#include "engine/Config.h"
#include "engine/Device.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/MenuLayout.h"
#include "shell/QorHud.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"

namespace vexo::account {
namespace {

using shell::GameDefaults;

// The menu controller as a scene controller: it owns the menu and its sign-in flow.
class MenuController : public engine::SceneController {
public:
    // The runtime is borrowed, not owned: it persists across scenes and has to outlive the
    // controller.
    explicit MenuController(MenuRuntime& runtime)
        : m_runtime(runtime)
    {
    }
    ~MenuController() override
    {
        // The sign-in flow was built on a reference to the menu, so it goes first. The menu is
        // then disabled while still whole; it is null if Start never ran.
        m_login.reset();
        if (m_menu) {
            m_menu->OnDisable();
        }
    }

    void Start() override
    {
        shell::MenuServices services;
        services.scheduler = &Loop().Scheduler();
        services.api = &m_runtime.Api();
        services.forms = &m_runtime.Forms();
        services.analytics = &m_runtime.GetAnalytics();
        services.device = m_runtime.Device();
        // The HUD is looked up on every call, not captured, so the menu may outlive it or start
        // before it. With no HUD the request is dropped.
        services.show_hud = [](const std::string& text) {
            if (shell::QorHud::Instance) {
                shell::QorHud::Instance->ShowHud(text);
            }
        };
        services.hide_hud = [] {
            if (shell::QorHud::Instance) {
                shell::QorHud::Instance->HudHide();
            }
        };
        services.toast = [](const std::string& text) { shell::ToastMessage::Show(text); };
        // Unlike the HUD, the watcher is read once, here. If there is none at this point, the
        // three fields keep their defaults for the life of this menu.
        if (auto* watcher = shell::CheckInternet::Instance) {
            services.version_ui = watcher->VersionUI;
            services.under_maintenance_ui = watcher->UnderMaintanceUI;
            services.txt_under_maint_message = watcher->txtUnderMaintMesssage;
        }
        // The callback captures the scene manager, not this controller, so it does not depend on a
        // controller that a scene change may destroy. A failed load is only logged; the menu gets
        // no result back.
        engine::SceneManager* scenes = &Scenes();
        services.load_scene = [scenes](int index) {
            if (const auto loaded = scenes->LoadScene(index); !loaded.Ok()) {
                GameDefaults::MyLog("menu: scene " + std::to_string(index) + " failed: " + loaded.ErrorMessage());
            }
        };
        services.open_url = [](const std::string& url) {
            if (const auto opened = engine::OpenUrl(url); !opened.Ok()) {
                GameDefaults::MyLog("menu: cannot open " + url + ": " + opened.ErrorMessage());
            }
        };
        engine::MainLoop* loop = &Loop();
        services.quit = [loop] { loop->Quit(); };
        // The realtime session joins here once the socket client is wired into the menu.
        services.register_socket = [] { GameDefaults::MyLog("menu: realtime session registration requested"); };
        // The services are moved into the menu and must not be used afterwards. The sign-in flow
        // needs the menu to exist, and is attached before Start so that it is in place when the
        // menu begins to run.
        m_menu = std::make_unique<shell::TitleScreen>(Root(), std::move(services), m_runtime.DeveloperMode());
        m_login = std::make_unique<MobileLogin>(*m_menu);
        m_menu->Start();
    }

    shell::TitleScreen* Menu() { return m_menu.get(); }

private:
    MenuRuntime& m_runtime;
    std::unique_ptr<shell::TitleScreen> m_menu;
    std::unique_ptr<MobileLogin> m_login;
};

} // namespace

MenuRuntime::MenuRuntime() = default;
MenuRuntime::~MenuRuntime() = default;

void MenuRuntime::Configure()
{
    shell::api::FormSettings settings;
    // An unreadable configuration does not stop the menu: it is logged and the form settings keep
    // their defaults. In a readable one, developer mode falls back to false and the platform to
    // "Android".
    if (auto config = engine::Config::Load(engine::Config::StandardSources()); config.Ok()) {
        settings.developer_mode = config->GetBool("developer_mode", false).ValueOr(false);
        settings.platform = config->GetString("platform", "Android").ValueOr("Android");
    } else {
        GameDefaults::MyLog("menu: configuration unreadable: " + config.ErrorMessage());
    }
    settings.session_data = GameDefaults::SESSION_DATA();
    m_forms = std::make_unique<shell::api::ApiForms>(settings);

    engine::MainLoop* loop = &Loop();
    // The client hands its work to this function, which posts it to the main loop's dispatcher
    // instead of running it in place.
    m_http = std::make_unique<net::HttpClient>(
        [loop](std::function<void()> fn) { loop->GetDispatcher().Post(std::move(fn)); });
    // The hooks read the address and the session values each time they are called, so a token
    // stored after sign-in is seen without rebuilding the client. The client refers to *m_http,
    // which must therefore be created first.
    m_api = std::make_unique<shell::api::ApiClient>(
        *m_http, shell::api::ApiClientHooks{
                     [] { return GameDefaults::APIURL(); },
                     [] { return std::vector<std::string>{GameDefaults::AUTH_KEY(), GameDefaults::SESSION_DATA()}; },
                     [](const std::string& line) { GameDefaults::MyLog(line); }});
    const engine::DeviceInfo info = engine::ReadDeviceInfo();
    // The fields are filled by position, so this order must follow the declaration of the device
    // type.
    m_device = {info.unique_id, info.name, info.model, info.os, info.processor, info.memory_mb};
}

engine::Result<void> MenuScene::Build(engine::Scene& scene)
{
    shell::MenuLayout::Build(scene.Root());
    engine::SceneManager& scenes = scene.Manager();
    // The first build creates and configures the runtime; later ones reuse it with its clients.
    // The configuration is therefore read once, and reloading the menu does not pick up a change
    // to it.
    MenuRuntime* runtime = scenes.FindPersistent<MenuRuntime>();
    if (!runtime) {
        runtime = &scenes.AddPersistent<MenuRuntime>();
        runtime->Configure();
    }
    scene.AddController<MenuController>(*runtime);
    return engine::Ok();
}

} // namespace vexo::account
