// Sign-in through the app object (headless runner, taps by node name, typed text) against the
// reference back end, drawn by the desktop renderer into PNG files at each step.
#include "DevServer.h"
#include "ScreenCanvas.h"
#include "SignInSteps.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/InputField.h"
#include "engine/Text.h"
#include "engine/PreferenceStore.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/SecurePrefs.h"
#include "shell/Splash.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace vexo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::GameDefaults;

// Gives each test a drawing canvas and a preference store in a folder of its own, so no stored
// session leaks from one test into the next.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_canvas.Ok()) << SDL_GetError();
        std::random_device random;
        // Process id plus a random number keeps test processes running side by side out of each
        // other's folders.
        m_store_dir = fs::temp_directory_path() /
                      ("vexo-screens-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_store_dir);
        m_store = engine::PreferenceStore::Open(m_store_dir / engine::PreferenceStore::kFileName);
        ASSERT_TRUE(
            shell::SecurePrefs::Init(*m_store, "screens", m_store_dir / shell::SecurePrefs::kSecretFileName)
                .Ok());
    }
    void TearDown() override {
        // Secure preferences were initialised on the store, so they are shut down before the store
        // is released, and the folder goes last.
        shell::SecurePrefs::Shutdown();
        m_store.reset();
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(m_store_dir, ec);
    }

    fs::path Save(app::desktop::SdlRenderer& draw, app::HeadlessRunner& runner, const char* name) {
        return m_canvas.Save(draw, runner.GetApp().DrawRoots(), name);
    }

    ScreenCanvas m_canvas;
    fs::path m_store_dir;
    std::unique_ptr<engine::PreferenceStore> m_store;
};

TEST_F(Screens, TitlePasswordPanelAndLobby) {
    DevServer server({"--demo-balance", "500"});
    ASSERT_TRUE(server.Started()) << server.Output();
    GameDefaults::UseSettings({server.ApiBase(), server.ApiBase(), ""});
    // Declared before the runner and so destroyed after it: the preloader set below keeps a
    // reference to this renderer.
    app::desktop::SdlRenderer draw(m_canvas.Renderer());
    app::HeadlessRunner runner(&RegisterMenuScenes);
    // Has to come before Start, or the first scene would load without its sprites prepared.
    PreloadInto(runner, draw);
    ASSERT_TRUE(runner.Start(1).Ok());
    runner.Advance(0.6);
    ASSERT_TRUE(runner.Find("TitleUI"));
    EXPECT_EQ(runner.Find("TitleUI")->LocalPosition().y, 0);
    // The size check proves only that a picture was written; how it looks is left to whoever opens
    // it.
    EXPECT_GT(fs::file_size(Save(draw, runner, "title.png")), 0u);

    // A failed ASSERT inside a helper returns from that helper alone; this wrapper makes it end
    // the test too.
    ASSERT_NO_FATAL_FAILURE(TypeTheCode(runner, server, "9833334444"));
    EXPECT_GT(fs::file_size(Save(draw, runner, "otp.png")), 0u);
    ASSERT_NO_FATAL_FAILURE(CompleteSignIn(runner, "asha_44"));
    // The back end answers in real time, so the lobby is waited for by condition, not by a fixed
    // advance.
    ASSERT_TRUE(Until(runner, [&] { return runner.Find("LobbyUI") != nullptr; }));
    runner.Advance(0.6);
    EXPECT_TRUE(runner.TextShows("asha_44"));
    // The rupee sign followed by the balance the server was started with, shown with two decimals.
    EXPECT_TRUE(runner.TextShows("\u20b9500.00"));
    EXPECT_GT(fs::file_size(Save(draw, runner, "lobby.png")), 0u);

    // The settings panel as the start left it on a fresh install.
    ASSERT_TRUE(runner.Tap("btnSettings"));
    runner.Advance(0.1);
    EXPECT_TRUE(runner.TextShows("Sound: On"));
    EXPECT_GT(fs::file_size(Save(draw, runner, "settings.png")), 0u);
}

// The lobby's panels against the back end's realtime server: the public table with its prize
// pool, and a private room just created.
TEST_F(Screens, LobbyPanels) {
    DevServer server({"--demo-balance", "500"});
    ASSERT_TRUE(server.Started()) << server.Output();
    const std::string base = server.ApiBase();
    const std::string socket_url = "ws://" + base.substr(7, base.find("/api/") - 7);
    GameDefaults::UseSettings({base, socket_url, ""});
    app::desktop::SdlRenderer draw(m_canvas.Renderer());
    app::HeadlessRunner runner(&RegisterMenuScenes);
    PreloadInto(runner, draw);
    ASSERT_TRUE(runner.Start(1).Ok());
    runner.Advance(0.6);
    ASSERT_NO_FATAL_FAILURE(TypeTheCode(runner, server, "9833335555"));
    ASSERT_NO_FATAL_FAILURE(CompleteSignIn(runner, "ravi_55"));
    // Reaching the lobby is not enough for the panels below, so the test also waits for this flag.
    // The instance is checked first because it may not be set yet.
    ASSERT_TRUE(Until(runner, [&] {
        return shell::TitleScreen::Instance && shell::TitleScreen::Instance->ISRegistred;
    })) << server.Output();
    runner.Advance(0.6);

    // The lobby's requests may still hold the loader over it on a busy machine: the tap is
    // tried until the button takes it.
    ASSERT_TRUE(Until(runner, [&] { return runner.Tap("btnPlayOnline"); })) << server.Output();
    runner.Advance(0.3);
    ASSERT_TRUE(runner.Tap("btnMultiWinner"));
    ASSERT_TRUE(runner.Tap("MultiPlayerToggels_1"));
    ASSERT_TRUE(runner.Tap("MultiWinnerToggels_1"));
    runner.Advance(0.2);
    EXPECT_GT(fs::file_size(Save(draw, runner, "lobby-public.png")), 0u);
    ASSERT_TRUE(runner.Tap("btnPricePool"));
    // The panel is polled for, since it need not be there as soon as the tap is taken.
    ASSERT_TRUE(Until(runner, [&] { return runner.Find("PricePoolUI") != nullptr; })) << server.Output();
    runner.Advance(0.2);
    EXPECT_GT(fs::file_size(Save(draw, runner, "lobby-prize-pool.png")), 0u);
    ASSERT_TRUE(runner.Tap("btnClosePricePool"));
    ASSERT_TRUE(runner.Tap("btnCloseRandomMoney"));

    ASSERT_TRUE(runner.Tap("btnPrivateRoom"));
    runner.Advance(0.3);
    ASSERT_TRUE(runner.Tap("btnPvtCreateOpen"));
    runner.Advance(0.3);
    EXPECT_GT(fs::file_size(Save(draw, runner, "lobby-create-room.png")), 0u);
    ASSERT_TRUE(runner.Tap("btnCreateRoom"));
    // The room is created by the server, so its panel is given time to appear.
    ASSERT_TRUE(Until(runner, [&] { return runner.Find("CreatedRoomUI") != nullptr; })) << server.Output();
    runner.Advance(0.6);
    EXPECT_GT(fs::file_size(Save(draw, runner, "lobby-room-created.png")), 0u);
    // A missing label gives an empty code, which fails the length check below instead of crashing
    // on a null node.
    const std::string code = runner.Find("txtCreatedRoomCode") != nullptr
                                 ? dynamic_cast<engine::Text*>(runner.Find("txtCreatedRoomCode"))->GetText()
                                 : "";
    EXPECT_EQ(code.size(), 10u) << code;
    ASSERT_TRUE(runner.Tap("btnCreatedRoomClose"));
    runner.Advance(0.3);
    // The test does not assume which panels remain after the close: the create panel is closed
    // only if it is still showing. A node can be found while inactive, hence both conditions.
    if (runner.Find("PvtCreateUI") != nullptr && runner.Find("PvtCreateUI")->ActiveInHierarchy()) {
        ASSERT_TRUE(runner.Tap("btnPvtCreateClose"));
        runner.Advance(0.3);
    }
    // The opposite case: the private room panel is opened again only when it is absent or hidden,
    // so that its join button can be tapped.
    if (runner.Find("PrivateRoomUI") == nullptr || !runner.Find("PrivateRoomUI")->ActiveInHierarchy()) {
        ASSERT_TRUE(runner.Tap("btnPrivateRoom"));
        runner.Advance(0.3);
    }
    ASSERT_TRUE(runner.Tap("btnPvtJoinOpen"));
    runner.Advance(0.3);
    ASSERT_TRUE(runner.Tap("inpjoinroom"));
    // Types the code read from the panel above; the test ends with the form filled in and does not
    // join the room.
    runner.Type(code);
    runner.Advance(0.2);
    EXPECT_GT(fs::file_size(Save(draw, runner, "lobby-join-room.png")), 0u);
}

// A restart with the stored token through the app object: the title screen never shows on
// the way to the lobby.
TEST_F(Screens, RestartWithTheStoredTokenSkipsTheTitleScreen) {
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    GameDefaults::UseSettings({server.ApiBase(), server.ApiBase(), ""});
    {
        // The inner scope destroys the first app before the second starts. Both use the fixture's
        // preference store, which is how the session survives the restart.
        app::HeadlessRunner first(&RegisterMenuScenes);
        ASSERT_TRUE(first.Start(1).Ok());
        first.Advance(0.6);
        ASSERT_TRUE(first.Tap("btnMobileLogin"));
        first.Advance(0.6);
        ASSERT_TRUE(first.Tap("EnterMobileNumber"));
        first.Type("9844445555");
        ASSERT_TRUE(first.Tap("btnSendOtp"));
        // A panel is in place once its x reaches 0; tapping its field waits for that.
        ASSERT_TRUE(Until(first, [&] { return first.Find("enterOtpUI")->LocalPosition().x == 0; }));
        ASSERT_TRUE(first.Tap("EnterOtp"));
        // The one-time code is taken from the running server, for this same mobile number.
        first.Type(server.WaitForOtp("9844445555"));
        ASSERT_TRUE(first.Tap("btnVerifyOtp"));
        ASSERT_TRUE(Until(first, [&] { return first.Find("signupUpdateProfile")->LocalPosition().x == 0; }));
        ASSERT_TRUE(first.Tap("EnterUsername"));
        first.Type("quick_55");
        ASSERT_TRUE(first.Tap("btnUpdateProfile"));
        ASSERT_TRUE(Until(first, [&] { return first.Find("LobbyUI") != nullptr; }));
    }
    app::HeadlessRunner again(&RegisterMenuScenes);
    ASSERT_TRUE(again.Start(1).Ok());
    bool title_seen = false;
    ASSERT_TRUE(Until(again, [&] {
        // Remembers across polls whether the title was ever below its hidden position, so even a
        // partial slide that is gone again by the time the lobby appears still counts as seen.
        title_seen =
            title_seen || again.Find("TitleUI")->LocalPosition().y < shell::TitleScreen::kTitleHiddenY;
        return again.Find("LobbyUI") != nullptr;
    })) << server.Output();
    EXPECT_FALSE(title_seen);
    // The name entered in the first run shows that the second one reached the lobby as the same
    // player.
    EXPECT_TRUE(again.TextShows("quick_55"));
}

} // namespace
} // namespace vexo::testing
