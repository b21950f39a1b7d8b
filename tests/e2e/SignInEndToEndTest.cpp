// Sign-in against the reference back end: the real menu, sign-in flow, HTTP client and
// session store, driven headless. Waits of the game run on the manual clock; answers of the
// server arrive in real time through the dispatcher.
#include "DevServer.h"
#include "account/MobileLogin.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "engine/PreferenceStore.h"
#include "net/HttpClient.h"
#include "shell/GameDefaults.h"
#include "shell/MenuLayout.h"
#include "shell/SecurePrefs.h"
#include "shell/TitleScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace vexo::testing {
namespace {

using namespace std::chrono_literals;
using shell::GameDefaults;
namespace fs = std::filesystem;

// One run of the client: its own main loop on the manual clock, the real HTTP client, and the
// session store in `store_dir`, which a later run may open again (a restart).
class Client {
public:
    Client(const fs::path& store_dir, const std::string& api_base, bool developer_mode = false)
        : m_http([this](std::function<void()> fn) { m_loop.GetDispatcher().Post(std::move(fn)); })
    {
        m_store = engine::PreferenceStore::Open(store_dir / engine::PreferenceStore::kFileName);
        (void)shell::SecurePrefs::Init(*m_store, "e2e-device", store_dir / shell::SecurePrefs::kSecretFileName);
        GameDefaults::UseSettings({api_base, api_base, "e2e-dev-access"});
        m_forms = std::make_unique<shell::api::ApiForms>(shell::api::FormSettings{developer_mode, "e2e-dev-access"});
        m_api = std::make_unique<shell::api::ApiClient>(
            m_http, shell::api::ApiClientHooks{[] { return GameDefaults::APIURL(); },
                                               [] { return std::vector<std::string>{GameDefaults::AUTH_KEY()}; },
                                               [this](const std::string& line) { log.push_back(line); }});
        root.SetSize({1080, 1920});
        shell::MenuLayout::Build(root);
        m_version = overlays.Add<engine::Node>("VersionUI");
        m_version->SetActive(false);
        m_maintenance = overlays.Add<engine::Node>("UnderMaintanceUI");
        m_maintenance->SetActive(false);
        shell::MenuServices services;
        services.scheduler = &m_loop.Scheduler();
        services.api = m_api.get();
        services.forms = m_forms.get();
        services.analytics = &analytics;
        services.device = {"e2e-device", "host", "pc", "Linux", "cpu", 2048};
        services.show_hud = [this](const std::string&) { hud = true; };
        services.hide_hud = [this] { hud = false; };
        services.version_ui = m_version;
        services.under_maintenance_ui = m_maintenance;
        services.load_scene = [this](int index) { scenes.push_back(index); };
        services.on_lobby_shown = [this] { lobby_at = std::chrono::steady_clock::now(); };
        menu = std::make_unique<shell::TitleScreen>(root, std::move(services), developer_mode);
        login = std::make_unique<account::MobileLogin>(*menu);
    }
    ~Client()
    {
        login.reset();
        menu.reset();
        shell::SecurePrefs::Shutdown();
    }

    void Start()
    {
        menu->Start();
        m_loop.RunFrame();
    }
    // Runs frames (one manual-clock frame each) until `done` holds or the real-time budget ends.
    bool Until(const std::function<bool()>& done, std::chrono::milliseconds budget = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + budget;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            m_loop.Advance(1.0 / 60.0);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void Run(double seconds) { m_loop.Advance(seconds); }
    bool Active(const char* name) { return root.Find(name)->ActiveInHierarchy(); }
    float Y(const char* name) { return root.Find(name)->LocalPosition().y; }
    engine::Button* Button(const char* name) { return root.FindAs<engine::Button>(name); }
    engine::InputField* Input(const char* name) { return root.FindAs<engine::InputField>(name); }
    std::string TextOf(const char* name) { return root.FindAs<engine::Text>(name)->GetText(); }
    bool VersionNotice() const { return m_version->ActiveSelf(); }
    bool MaintenanceNotice() const { return m_maintenance->ActiveSelf(); }

    engine::Node root{"menu"};
    engine::Node overlays{"overlays"};
    platform::Analytics analytics;
    std::unique_ptr<shell::TitleScreen> menu;
    std::unique_ptr<account::MobileLogin> login;
    std::vector<std::string> log;
    std::vector<int> scenes;
    bool hud = false;
    std::optional<std::chrono::steady_clock::time_point> lobby_at;

private:
    engine::ManualClock m_clock;
    engine::MainLoop m_loop{m_clock};
    net::HttpClient m_http;
    std::unique_ptr<engine::PreferenceStore> m_store;
    std::unique_ptr<shell::api::ApiForms> m_forms;
    std::unique_ptr<shell::api::ApiClient> m_api;
    engine::Node* m_version = nullptr;
    engine::Node* m_maintenance = nullptr;
};

class SignInEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_store_dir = fs::temp_directory_path() /
                      ("vexo-e2e-client-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_store_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_store_dir, ec);
    }
    const fs::path& StoreDir() const { return m_store_dir; }

    // Signs a new number in through the panels, completing the profile; ends in the lobby.
    static void SignInThroughThePanels(Client& client, DevServer& server, const std::string& mobile)
    {
        client.Start();
        ASSERT_TRUE(client.Until([&] { return client.Y("TitleUI") == 0; })) << "title screen";
        client.Button("btnMobileLogin")->Click();
        client.Input("EnterMobileNumber")->SetText(mobile);
        client.Button("btnSendOtp")->Click();
        ASSERT_TRUE(client.Until([&] { return root_x(client, "enterOtpUI") == 0; })) << server.Output();
        const std::string code = server.WaitForOtp(mobile);
        ASSERT_EQ(code.size(), 6u) << server.Output();
        client.Input("EnterOtp")->SetText(code);
        client.Button("btnVerifyOtp")->Click();
        ASSERT_TRUE(client.Until([&] { return root_x(client, "signupUpdateProfile") == 0; })) << server.Output();
        client.Input("EnterUsername")->SetText("player_" + mobile.substr(mobile.size() - 4));
        client.Button("btnUpdateProfile")->Click();
        ASSERT_TRUE(client.Until([&] { return client.Active("LobbyUI"); })) << server.Output();
    }
    static float root_x(Client& client, const char* name) { return client.root.Find(name)->LocalPosition().x; }

private:
    fs::path m_store_dir;
};

TEST_F(SignInEndToEnd, FirstSignInThenRestartWithTheStoredToken)
{
    DevServer server({"--demo-balance", "250"});
    ASSERT_TRUE(server.Started()) << server.Output();
    {
        Client client(StoreDir(), server.ApiBase());
        SignInThroughThePanels(client, server, "9811112222");
        EXPECT_EQ(client.TextOf("txtLobbyName"), "player_2222");
        EXPECT_EQ(client.TextOf("txtLobbyWallet"), "250.00");
        EXPECT_EQ(client.TextOf("txtLobbyWinnings"), "0.00");
        EXPECT_FALSE(GameDefaults::AUTH_KEY().empty());
        for (const auto& line : client.log) {
            EXPECT_EQ(line.find(GameDefaults::AUTH_KEY()), std::string::npos) << line;
        }
    }
    // A restart: the stored token signs in without the title screen.
    Client again(StoreDir(), server.ApiBase());
    const auto started = std::chrono::steady_clock::now();
    again.Start();
    ASSERT_TRUE(again.Until([&] { return again.Active("LobbyUI"); })) << server.Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(*again.lobby_at - started);
    std::printf("[ figure ] stored token to lobby shown: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took.count(), 1000);
    EXPECT_EQ(again.Y("TitleUI"), shell::TitleScreen::kTitleHiddenY);
    EXPECT_EQ(again.TextOf("txtLobbyWallet"), "250.00");
}

TEST_F(SignInEndToEnd, RefusedTokenIsForgottenAndTheTitleShows)
{
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    Client client(StoreDir(), server.ApiBase());
    GameDefaults::AUTH_KEY("a-token-this-server-never-issued");
    client.Start();
    ASSERT_TRUE(client.Until([&] { return client.Y("TitleUI") == 0; })) << server.Output();
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_FALSE(client.Active("LobbyUI"));
    EXPECT_FALSE(client.hud);
}

TEST_F(SignInEndToEnd, VersionNoticeAndMaintenance)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool developer_mode;
        bool update;
        bool maintenance;
    };
    const Case cases[] = {
        {"version 9", {"--app-version", "9"}, false, true, false},
        {"version 8", {"--app-version", "8"}, false, false, false},
        {"maintenance", {"--maintenance", "Y"}, false, false, true},
        {"maintenance in developer mode", {"--maintenance", "Y"}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevServer server(c.args);
        ASSERT_TRUE(server.Started()) << server.Output();
        Client client(StoreDir(), server.ApiBase(), c.developer_mode);
        client.Start();
        ASSERT_TRUE(client.Until([&] {
            return std::any_of(client.log.begin(), client.log.end(),
                               [](const std::string& l) { return l.find("answer app_version") != std::string::npos; });
        }));
        client.Run(0.1);
        EXPECT_EQ(client.VersionNotice(), c.update);
        EXPECT_EQ(client.MaintenanceNotice(), c.maintenance);
    }
}

TEST_F(SignInEndToEnd, WrongPasswordShowsTheServersMessage)
{
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    Client client(StoreDir(), server.ApiBase());
    client.Start();
    client.Button("btnMobileLogin")->Click();
    client.Input("EnterMobileNumber")->SetText("9822223333");
    client.Button("btnSendOtp")->Click();
    const std::string code = server.WaitForOtp("9822223333");
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(client.Until([&] { return client.root.Find("enterOtpUI")->LocalPosition().x == 0; }));
    client.Input("EnterOtp")->SetText(code == "000000" ? "111111" : "000000");
    client.Button("btnVerifyOtp")->Click();
    ASSERT_TRUE(client.Until([&] { return !client.TextOf("infoOtpText").empty(); })) << server.Output();
    EXPECT_EQ(client.TextOf("infoOtpText"), "Invalid OTP");
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
}

} // namespace
} // namespace vexo::testing
