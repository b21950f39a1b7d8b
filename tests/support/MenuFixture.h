// The menu scene on the manual clock with a fake HTTP layer: the real layout and menu
// controller with the subsystems a suite attaches, the session state in a temporary store, and
// recorders for the overlays, scene loads and opened addresses.
#pragma once

#include "../shell/FakeHttp.h"
#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/InputField.h"
#include "engine/MainLoop.h"
#include "engine/PreferenceStore.h"
#include "engine/Text.h"
#include "platform/Analytics.h"
#include "platform/FaceBookManager.h"
#include "platform/ImagePicker.h"
#include "platform/Screen.h"
#include "shell/GameDefaults.h"
#include "shell/MenuLayout.h"
#include "shell/SecurePrefs.h"
#include "shell/TitleScreen.h"
#include "shell/api/ApiClient.h"
#include "support/FakeSocketIoClient.h"
#include "support/RecordingOverlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>

namespace vexo::testing {

inline constexpr const char* kBase = "https://api.test/api/";

// Everything runs on the test's thread. Time moves only when the test advances the loop, and a
// request stays open until the test answers it, so a suite controls the exact order of events. A
// test calls StartMenu itself, after preparing whatever stored state it needs.
class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path() /
                ("vexo-menu-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        // The folder has to exist before the store opens its file in it.
        std::filesystem::create_directories(m_dir);
        m_store = engine::PreferenceStore::Open(m_dir / engine::PreferenceStore::kFileName);
        // SecurePrefs is given the store by reference, which ties its use to the life of m_store.
        ASSERT_TRUE(
            SecurePrefs::Init(*m_store, "device-test", m_dir / shell::SecurePrefs::kSecretFileName).Ok());
        shell::GameDefaults::UseSettings({kBase, "https://api.test/", "dev-access-secret"});
    }
    void TearDown() override {
        // The menu goes first, while the store, the services and the recorders still exist.
        // Several recorders are declared after the menu, so plain member destruction would end
        // them before it. SecurePrefs follows, and only then the store it uses.
        menu.reset();
        shell::SecurePrefs::Shutdown();
        m_store.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    using SecurePrefs = shell::SecurePrefs;

    // The subsystems of the suite, attached before the menu starts.
    virtual void AttachParts(shell::TitleScreen& /*menu*/) {}

    // Builds the menu scene and starts it, as the scene's activation does.
    void StartMenu(bool developer_mode = false) { StartMenuWith(developer_mode, &socket); }

    // The same with the socket client the app provides, or none.
    void StartMenuWith(bool developer_mode, net::ISocketIoClient* socket_client) {
        // Replaces the forms and, below, the client that a running menu points to. End an earlier
        // menu with TearDownMenu before starting another.
        forms = std::make_unique<shell::api::ApiForms>(
            shell::api::FormSettings{developer_mode, "dev-access-secret", "Android"});
        // The hooks are called when needed, so the token is the one in GameDefaults at that moment
        // and not the one from when the menu was built.
        api = std::make_unique<shell::api::ApiClient>(
            http,
            shell::api::ApiClientHooks{
                [] { return std::string(kBase); },
                [] {
                    return std::vector<std::string>{shell::GameDefaults::AUTH_KEY(), "dev-access-secret"};
                },
                [this](const std::string& line) { log.push_back(line); }},
            &recorder);
        root = std::make_unique<engine::Node>("menu");
        root->SetSize({1080, 1920});
        shell::MenuLayout::Build(*root);
        overlays = std::make_unique<engine::Node>("overlays");
        // Both panels start hidden, so a test that finds one active knows the menu has shown it.
        auto* version = overlays->Add<engine::Node>("VersionUI");
        version->SetActive(false);
        auto* maintenance = overlays->Add<engine::Node>("UnderMaintanceUI");
        maintenance->SetActive(false);
        auto* note = maintenance->Add<engine::Text>("txtUnderMaintMesssage");

        shell::MenuServices services;
        // The services carry plain pointers to members of this fixture, which keeps ownership; the
        // menu must not outlive them.
        services.scheduler = &loop.Scheduler();
        services.api = api.get();
        services.forms = forms.get();
        services.analytics = &analytics;
        services.device = {"device-test", "desk", "pc", "Linux", "cpu", 4096};
        services.overlays = &recorder;
        services.version_ui = version;
        services.under_maintenance_ui = maintenance;
        services.txt_under_maint_message = note;
        // Records the scene index without loading anything. The callbacks below work the same way,
        // so a test reads what the menu asked for from the lists and counters.
        services.load_scene = [this](int index) { loaded_scenes.push_back(index); };
        services.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
        services.share = [this](const std::string& title, const std::string& text,
                                const std::string& subject) {
            shares.push_back({title, text, subject});
        };
        services.copy_to_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
        services.quit = [this] { quit = true; };
        services.play_tap = [this] { ++taps; };
        services.stop_tick = [this] { ++tick_stops; };
        services.set_sound_state = [this](bool on) { sound_states.push_back(on); };
        services.upload_image = [this](const std::string& path) { uploads.push_back(path); };
        services.facebook_login_process = [this] { ++facebook_sign_ins; };
        services.socket = socket_client;
        services.image_picker = &picker;
        services.facebook = &facebook;
        services.screen = &screen;
        menu = std::make_unique<shell::TitleScreen>(*root, std::move(services), developer_mode);
        // The parts are attached between construction and Start, so they are in place when the
        // menu's start-up code runs.
        AttachParts(*menu);
        menu->Start();
        // Two frames let work that Start puts off to a following frame happen before the test
        // looks at the menu.
        loop.RunFrame();
        loop.RunFrame();
    }

    // Ends the menu (as a scene change does) so a test can start another one.
    void TearDownMenu() {
        // The menu is destroyed before the stored values are deleted, so it cannot react to them
        // or write them again. The store itself stays open for the next menu.
        menu.reset();
        shell::GameDefaults::DeleteAll();
    }

    void Run(double seconds) { loop.Advance(seconds); }

    // The open request for `path`, answered with `body`; fails the test when the oldest open
    // request is another one.
    void Answer(const std::string& path, const std::string& body) {
        // ASSERT leaves only this helper, not the calling test, but it keeps front() from being
        // used on an empty list.
        ASSERT_FALSE(http.pending.empty()) << "no request open for " << path;
        // Requests have to be answered in the order they were sent, so an unexpected extra request
        // fails here with its path instead of taking the wrong body.
        ASSERT_EQ(FakeHttp::PathOf(http.pending.front().request, kBase), path);
        http.Answer(body);
        // One frame gives the menu the chance to act on the answer before the test goes on.
        loop.RunFrame();
    }
    // `extra` is pasted straight after the value, so it has to begin with a comma: ,"a":1 gives
    // "data":{"value":8,"a":1}. With the defaults the data is {"value":8}.
    void AnswerVersion(int value = 8, const std::string& extra = "") {
        Answer("app_version",
               R"({"status":1,"message":"","data":{"value":)" + std::to_string(value) + extra + "}}");
    }
    // Counts every request sent to the path since the fixture was made, answered or still open.
    int Sent(const std::string& path) const {
        int n = 0;
        for (const auto& r : http.sent) {
            n += FakeHttp::PathOf(r, kBase) == path ? 1 : 0;
        }
        return n;
    }
    const net::HttpRequest& LastSent(const std::string& path) const {
        // Searches from the back, so the newest of several requests to the same path is returned.
        // The reference points into http.sent; copy what is needed before causing more requests.
        for (auto it = http.sent.rbegin(); it != http.sent.rend(); ++it) {
            if (FakeHttp::PathOf(*it, kBase) == path) {
                return *it;
            }
        }
        // A static object gives the function something valid to refer to after it has reported the
        // failure, so the test goes on with an empty request and does not crash.
        static net::HttpRequest none;
        ADD_FAILURE() << "nothing sent to " << path;
        return none;
    }
    // Session registrations asked of the socket client: "join" emits, taken or dropped.
    int RegisterCalls() const {
        // Adds both lists because an emit made without a connection lands in Dropped and not in
        // Sent. Clearing the sent list on the socket lowers this count.
        int n = static_cast<int>(std::count(socket.Dropped().begin(), socket.Dropped().end(), "join"));
        for (const auto& emitted : socket.Sent()) {
            n += emitted.name == "join" ? 1 : 0;
        }
        return n;
    }
    // A node that does not exist counts as not active, so a misspelled name passes a check for
    // false. The helpers below need the node to exist, as they use the result of the search
    // directly.
    bool Active(const char* name) { return root->Find(name) && root->Find(name)->ActiveInHierarchy(); }
    float X(const char* name) { return root->Find(name)->LocalPosition().x; }
    float Y(const char* name) { return root->Find(name)->LocalPosition().y; }
    engine::Text* TextNode(const char* name) { return root->FindAs<engine::Text>(name); }
    std::string TextOf(const char* name) { return TextNode(name)->GetText(); }
    engine::Button* ButtonNode(const char* name) { return root->FindAs<engine::Button>(name); }
    engine::InputField* InputNode(const char* name) { return root->FindAs<engine::InputField>(name); }

    // A user record as the server sends it, with a fixed player. Only the token and the
    // isProfileComplete flag vary; the wallets are strings while the match counts are numbers.
    static std::string Record(bool complete, const std::string& token = "tok-1") {
        return R"({"token":")" + token +
               R"(","id":"7","name":"Ravi","username":"ravi_7","email":"","mobileno":"9876543210",)"
               R"("profilepic":"","referral_code":"AB12CD34","main_wallet":"100.00","win_wallet":"12.50",)"
               R"("total_match":3,"total_win":1,"otp_verified":true,"email_verified":false,"isNameValid":true,)"
               R"("isAddressValid":false,"isProfileComplete":)" +
               (complete ? "true" : "false") + R"(,"facebook_id":""})";
    }
    // Wraps `data` in a successful reply without quoting it, so it has to be JSON already:
    // Ok("{}") gives {"status":1,"message":"ok","data":{}}.
    static std::string Ok(const std::string& data, const std::string& message = "ok") {
        return R"({"status":1,"message":")" + message + R"(","data":)" + data + "}";
    }

    // The order of these members matters: the loop is built on the clock, and the recorder on the
    // loop's scheduler.
    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    RecordingOverlays recorder{loop.Scheduler()};
    FakeHttp http;
    platform::Analytics analytics;
    net::FakeSocketIoClient socket;
    platform::StandInImagePicker picker;
    // The callback captures only `this`, so it may name hud_shown although that member is declared
    // further down; it must not run before the fixture is fully built.
    platform::FaceBookManager facebook{{[this] { hud_shown = false; }, {}}};
    platform::Screen screen;
    std::unique_ptr<shell::api::ApiForms> forms;
    std::unique_ptr<shell::api::ApiClient> api;
    std::unique_ptr<engine::Node> root;
    std::unique_ptr<engine::Node> overlays;
    std::unique_ptr<shell::TitleScreen> menu;

    std::vector<std::string> log;
    // This and the other references are second names for the recorder's own fields, so tests and
    // recorder share one value. The recorder has to be declared before them.
    std::vector<std::string>& toasts = recorder.toasts;
    std::vector<int> loaded_scenes;
    std::vector<std::string> opened_urls;
    // Each share sheet opened: title, text, subject.
    std::vector<std::array<std::string, 3>> shares;
    std::vector<std::string> clipboard;
    std::string& hud_text = recorder.hud_text;
    bool& hud_shown = recorder.hud_shown;
    bool quit = false;
    int taps = 0;
    int tick_stops = 0;
    int facebook_sign_ins = 0;
    std::vector<bool> sound_states;
    std::vector<std::string>& warnings = recorder.warnings;
    std::vector<std::string> uploads;

private:
    std::filesystem::path m_dir;
    std::unique_ptr<engine::PreferenceStore> m_store;
};

} // namespace vexo::testing
