// One run of the real client's menu, headless, for the end-to-end suites and the start-up
// benchmark.
#pragma once

#include "DevServer.h"
#include "app/vexo/MenuScene.h"
#include "app/vexo/OnlineTables.h"
#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/Input.h"
#include "engine/InputField.h"
#include "engine/MainLoop.h"
#include "engine/PreferenceStore.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "online/OnLineGameManager.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/RealtimeSocket.h"
#include "shell/SecurePrefs.h"
#include "shell/Splash.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vexo::testing {

using namespace std::chrono_literals;
using shell::GameDefaults;
namespace fs = std::filesystem;

// A folder of its own for one test, removed with everything in it when the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        std::random_device random;
        m_path = fs::temp_directory_path() /
                 (prefix + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// One run of the client: the scene manager with the objects that live across scenes (loader,
// connectivity watcher, toasts, the socket client), the splash and the real menu scene, on a
// main loop driven by the manual clock. The session store lives in `store_dir`, which a later
// run may open again (a restart). Given a `socket_url`, the client talks to that realtime
// server with the real socket client; without one it gets a recording fake.
class Client {
public:
    Client(const fs::path& store_dir, const std::string& api_base, bool developer_mode = false,
           const std::string& socket_url = {}) {
        ::setenv("VEXO_DEVELOPER_MODE", developer_mode ? "true" : "false", 1);
        m_store = engine::PreferenceStore::Open(store_dir / engine::PreferenceStore::kFileName);
        (void)shell::SecurePrefs::Init(*m_store, "e2e-device",
                                       store_dir / shell::SecurePrefs::kSecretFileName);
        GameDefaults::UseSettings({api_base, socket_url.empty() ? api_base : socket_url, "e2e-dev-access"});
        m_loop.OnFrame(m_lifetime.Token(), [this](const engine::FrameInfo& frame) {
            const float dt = static_cast<float>(engine::ToSeconds(frame.delta));
            m_scenes.Update(dt);
            m_tweens.Update(dt);
            m_scenes.PersistentRoot().UpdateTree(dt);
        });
        m_scenes.AddPersistent<shell::QorHud>();
        m_scenes.AddPersistent<shell::CheckInternet>(
            shell::OverlaySounds{}, [] { return engine::Reachability::ViaLocalAreaNetwork; });
        m_scenes.AddPersistent<shell::ToastMessage>();
        m_scenes.AddPersistent<shell::WarningScreen>();
        if (socket_url.empty()) {
            auto socket = std::make_unique<net::FakeSocketIoClient>();
            m_socket = socket.get();
            shell::RealtimeSocket::Install(m_scenes, std::move(socket));
        } else {
            engine::MainLoop* loop = &m_loop;
            auto post = [loop](std::function<void()> fn) { loop->GetDispatcher().Post(std::move(fn)); };
            net::SocketIoSettings settings;
            settings.reconnect_first_delay = 200ms;
            settings.reconnect_max_delay = 1s;
            settings.log = [post](net::LogLevel, const std::string& line) {
                post([line] { GameDefaults::MyLog(line); });
            };
            shell::RealtimeSocket::Install(m_scenes, std::make_unique<net::SocketIoClient>(post, settings));
        }
        m_scenes.Register(0, "splash", &shell::Splash::Build);
        app::MenuHooks hooks;
        hooks.lobby_shown = [this] { lobby_at = std::chrono::steady_clock::now(); };
        hooks.back_pressed = [this] { return std::exchange(m_back, false); };
        hooks.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
        hooks.copy_to_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
        hooks.share = [this](const std::string&, const std::string& text, const std::string&) {
            shared.push_back(text);
        };
        m_scenes.Register(1, "menu", app::MenuScene::Builder(hooks));
        // The online tables, with the keys this run presses and the outcomes kept.
        app::InstallOnlineTables(
            m_scenes, {nullptr,
                       [this](engine::KeyCode key) {
                           return key == engine::KeyCode::Back && std::exchange(m_table_back, false);
                       },
                       [this](const online::TableOutcome& outcome) { outcomes.push_back(outcome); }});
    }
    ~Client() {
        m_scenes.Shutdown();
        shell::SecurePrefs::Shutdown();
        ::unsetenv("VEXO_DEVELOPER_MODE");
    }

    // Loads the menu directly (the splash's own 1 s wait is not part of what is measured).
    void Start(int scene = 1) {
        (void)m_scenes.LoadScene(scene);
        m_loop.RunFrame();
        m_loop.RunFrame();
    }
    // Runs frames (one manual-clock frame each) until `done` holds or the real-time budget ends.
    bool Until(const std::function<bool()>& done, std::chrono::milliseconds budget = 30s) {
        const auto end = std::chrono::steady_clock::now() + budget;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            m_loop.Advance(1.0 / 60.0);
            std::this_thread::sleep_for(100us);
        }
        return true;
    }
    // The same with frames paced at 60 a second of real time, as the window runs them.
    bool UntilPaced(const std::function<bool()>& done, std::chrono::milliseconds budget = 30s) {
        const auto end = std::chrono::steady_clock::now() + budget;
        while (!done()) {
            const auto frame_end = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
            if (frame_end > end) {
                return false;
            }
            m_loop.Advance(1.0 / 60.0);
            std::this_thread::sleep_until(frame_end);
        }
        return true;
    }
    void Run(double seconds) { m_loop.Advance(seconds); }
    void PressBack() { m_back = true; }
    // The Back key of the table scene, released in the next frame.
    void PressTableBack() { m_table_back = true; }
    int Scene() const { return m_scenes.ActiveBuildIndex(); }
    engine::Node& Root() { return m_scenes.ActiveScene()->Root(); }
    engine::Node* Find(const char* name) {
        engine::Node* node = Root().Find(name);
        return node ? node : m_scenes.PersistentRoot().Find(name);
    }
    bool Active(const char* name) { return Find(name) && Find(name)->ActiveInHierarchy(); }
    float X(const char* name) { return Find(name)->LocalPosition().x; }
    float Y(const char* name) { return Find(name)->LocalPosition().y; }
    engine::Button* Button(const char* name) { return dynamic_cast<engine::Button*>(Find(name)); }
    engine::InputField* Input(const char* name) { return dynamic_cast<engine::InputField*>(Find(name)); }
    std::string TextOf(const char* name) { return dynamic_cast<engine::Text*>(Find(name))->GetText(); }
    bool Hud() const { return shell::QorHud::Instance && shell::QorHud::Instance->IsShowing(); }
    std::string HudMessage() const { return shell::QorHud::Instance->HudMessage->GetText(); }
    bool VersionNotice() const { return shell::CheckInternet::Instance->VersionUI->ActiveSelf(); }
    bool MaintenanceNotice() const { return shell::CheckInternet::Instance->UnderMaintanceUI->ActiveSelf(); }
    const platform::Analytics& Analytics() {
        return m_scenes.FindPersistent<app::MenuRuntime>()->GetAnalytics();
    }
    app::MenuRuntime& Runtime() { return *m_scenes.FindPersistent<app::MenuRuntime>(); }
    net::FakeSocketIoClient& Socket() { return *m_socket; }
    // The socket client the menu uses, fake or real.
    net::ISocketIoClient& Realtime() { return *shell::RealtimeSocket::Find(m_scenes); }

    shell::TitleScreen* Menu() const { return shell::TitleScreen::Instance; }

    std::optional<std::chrono::steady_clock::time_point> lobby_at;
    std::vector<std::string> opened_urls;
    std::vector<std::string> clipboard;
    std::vector<std::string> shared;
    std::vector<online::TableOutcome> outcomes;

private:
    engine::ManualClock m_clock;
    engine::MainLoop m_loop{m_clock};
    engine::TweenManager m_tweens;
    engine::SceneManager m_scenes{m_loop, m_tweens};
    std::unique_ptr<engine::PreferenceStore> m_store;
    net::FakeSocketIoClient* m_socket = nullptr;
    bool m_back = false;
    bool m_table_back = false;
    engine::Lifetime m_lifetime;
};

// Signs a new number in through the panels and completes the profile; ends in the lobby. The
// code is `otp`, or the one the server prints when that is empty.
inline void SignInThroughThePanels(Client& client, DevServer& server, const std::string& mobile,
                                   const std::string& otp = {}) {
    client.Start();
    ASSERT_TRUE(client.Until([&] { return client.Y("TitleUI") == 0; })) << "title screen";
    client.Button("btnMobileLogin")->Click();
    client.Input("EnterMobileNumber")->SetText(mobile);
    client.Button("btnSendOtp")->Click();
    ASSERT_TRUE(client.Until([&] { return client.X("enterOtpUI") == 0; })) << server.Output();
    const std::string code = otp.empty() ? server.WaitForOtp(mobile) : otp;
    ASSERT_EQ(code.size(), 6u) << server.Output();
    client.Input("EnterOtp")->SetText(code);
    client.Button("btnVerifyOtp")->Click();
    ASSERT_TRUE(client.Until([&] { return client.X("signupUpdateProfile") == 0; })) << server.Output();
    client.Input("EnterUsername")->SetText("player_" + mobile.substr(mobile.size() - 4));
    client.Button("btnUpdateProfile")->Click();
    ASSERT_TRUE(client.Until([&] { return client.Active("LobbyUI"); })) << server.Output();
}

} // namespace vexo::testing
