// The whole game headless, signed in with a stored token against a local API: a window
// minimised for more than a minute of frame-clock time starts over at the splash when it
// comes back; a shorter absence only re-checks the version and the server clock.
#include "SignedInApp.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "engine/PreferenceStore.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"
#include "shell/QorHud.h"
#include "shell/RealtimeSocket.h"
#include "shell/SecurePrefs.h"
#include "shell/ShellServices.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace vexo::app {
namespace {

using shell::GameDefaults;
namespace fs = std::filesystem;

// The raw literals join into one JSON object. Its token is the one StartSignedIn stores as
// AUTH_KEY.
constexpr const char* kRecord =
    R"({"token":"tok-bg","id":"7","name":"Ravi","username":"ravi_7","email":"","mobileno":"9876543210",)"
    R"("profilepic":"","referral_code":"AB12CD34","main_wallet":"100.00","win_wallet":"12.50",)"
    R"("total_match":3,"total_win":1,"otp_verified":true,"email_verified":false,"isNameValid":true,)"
    R"("isAddressValid":false,"isProfileComplete":true,"facebook_id":""})";

// Runs the app's real scenes in a HeadlessRunner. The tests move the frame clock with Advance,
// then look at three traces of a return: the active scene, the HTTP requests counted by the local
// API and the events sent on the fake socket.
class ReturnFromBackgroundTest : public testing_support::SignedInApp {
protected:
    // The runner is built but not started, so a test can still change the stored token or an API
    // answer before Start reads them.
    void SetUp() override {
        Prepare(kRecord, "vexo-app-background-");
        runner = std::make_unique<HeadlessRunner>([this](App& app) {
            InstallServices(app);
            RegisterGameScenes(app);
        });
    }

    // The scene index alone is not enough: a signed-out player is in scene 1 too, so the lobby
    // node must also exist and be active.
    bool InLobby() {
        engine::Node* lobby = runner->Find("LobbyUI");
        return runner->GetApp().Scenes().ActiveBuildIndex() == 1 && lobby && lobby->ActiveInHierarchy();
    }
    // The signed-in player in the lobby, its first version check answered.
    void StartSignedIn() {
        GameDefaults::AUTH_KEY("tok-bg");
        ASSERT_TRUE(runner->Start(1));
        // Waiting for the first version check fixes the count at 1, so a later count of 2 means
        // exactly one more check.
        ASSERT_TRUE(Until([this] { return InLobby() && api.Count("app_version") == 1; }));
        m_socket->SimulateConnect();
    }
    // Counts since the start of the test, so the tests take a number before the absence and
    // compare with it afterwards.
    int ClockRequests() const {
        const auto& sent = m_socket->Sent();
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [](const auto& e) { return e.name == "srever_time"; }));
    }
    // False as well when there is no HUD, when it is hidden or when it has no message.
    bool LoaderShows(const char* text) {
        auto* hud = shell::QorHud::Instance;
        return hud && hud->IsShowing() && hud->HudMessage && hud->HudMessage->GetText() == text;
    }
};

TEST_F(ReturnFromBackgroundTest, MinimisedOverAMinuteStartsOverAtTheSplash) {
    StartSignedIn();
    runner->SetPaused(true);
    // One second over the minute; the next test stays one second under it with 59.
    runner->Advance(61);
    EXPECT_EQ(runner->GetApp().Scenes().ActiveBuildIndex(), 1) << "nothing happens while away";
    runner->SetPaused(false);
    EXPECT_TRUE(LoaderShows("Loading..."));
    ASSERT_TRUE(runner->RunUntilScene(0, 120)) << "back at the splash";
    // The splash brings the menu again, which signs in with the stored token.
    ASSERT_TRUE(Until([this] { return InLobby(); }, std::chrono::seconds(10)));
    // One sign-in from StartSignedIn and one from the restart.
    EXPECT_EQ(api.Count("auto-login"), 2);
}

TEST_F(ReturnFromBackgroundTest, MinimisedUnderAMinuteOnlyChecksTheVersionAndClockAgain) {
    StartSignedIn();
    const int clock_requests = ClockRequests();
    runner->SetPaused(true);
    runner->Advance(59);
    runner->SetPaused(false);
    // The clock request is recorded in memory by the fake socket, so it can be checked at once.
    // The version check goes over HTTP to the server's thread, so the next line has to wait for
    // it.
    EXPECT_EQ(ClockRequests(), clock_requests + 1);
    ASSERT_TRUE(Until([this] { return api.Count("app_version") == 2; }));
    // Gives a restart time to show itself before the test says there was none.
    runner->Advance(3);
    EXPECT_TRUE(InLobby()) << "no restart";
    EXPECT_FALSE(LoaderShows("Loading..."));
    EXPECT_EQ(api.Count("auto-login"), 1);
}

TEST_F(ReturnFromBackgroundTest, AFocusGainedBeforeTheRestoreStillCountsTheWholeAbsence) {
    StartSignedIn();
    runner->GetApp().SetFocused(false);
    runner->GetApp().SetPaused(true);
    // Lets the app take in the lost focus and the pause before the long absence starts.
    runner->Step(2);
    runner->Advance(61);
    // Some window managers hand the focus back before they report the restore.
    runner->GetApp().SetFocused(true);
    runner->GetApp().SetPaused(false);
    EXPECT_TRUE(runner->RunUntilScene(0, 120));
}

TEST_F(ReturnFromBackgroundTest, AMinimiseAndRestoreBetweenTwoFramesIsNotLost) {
    StartSignedIn();
    const int clock_requests = ClockRequests();
    // No frame runs between the two calls, so an app that only compared its state from frame to
    // frame would see no change.
    runner->GetApp().SetPaused(true);
    runner->GetApp().SetPaused(false);
    runner->Step(3);
    EXPECT_EQ(ClockRequests(), clock_requests + 1);
    EXPECT_TRUE(Until([this] { return api.Count("app_version") == 2; }));
}

TEST_F(ReturnFromBackgroundTest, FocusAloneNeverRestarts) {
    StartSignedIn();
    runner->SetFocused(false);
    // Twice the limit for a minimised window, so an absence counted from the lost focus would
    // restart the app here.
    runner->Advance(120);
    runner->SetFocused(true);
    runner->Advance(3);
    EXPECT_TRUE(InLobby());
    EXPECT_EQ(api.Count("auto-login"), 1);
}

TEST_F(ReturnFromBackgroundTest, SignedOutTheAppIgnoresTheBackground) {
    // Set before Start, so that the first sign-in is already refused.
    api.Answer("auto-login", R"({"status":0,"message":"invalid","data":{}})");
    GameDefaults::AUTH_KEY("tok-refused");
    ASSERT_TRUE(runner->Start(1));
    // The emptied key shows that the app has dealt with the refusal, not just sent the request.
    ASSERT_TRUE(Until([this] { return api.Count("auto-login") == 1 && GameDefaults::AUTH_KEY().empty(); }));
    ASSERT_TRUE(Until([this] { return api.Count("app_version") == 1; }));
    runner->SetPaused(true);
    runner->Advance(61);
    runner->SetPaused(false);
    runner->Advance(3);
    EXPECT_EQ(runner->GetApp().Scenes().ActiveBuildIndex(), 1);
    EXPECT_EQ(api.Count("app_version"), 1) << "no version check without a session";
}

} // namespace
} // namespace vexo::app
