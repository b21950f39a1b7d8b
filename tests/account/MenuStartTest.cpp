/*
 * These tests run the menu against a fake HTTP layer and check what a player would see: which
 * panels are active, the loader, the toasts, the stored defaults and the requested scenes. A test
 * stores a token, or leaves it out, before StartMenu(), because the start decides from it whether
 * auto-login is sent. Answer() then feeds a reply to the named request, and Run() moves time on
 * for slides and delayed calls. After a successful sign-in a version request is open too, so the
 * session tests settle it with AnswerVersion() before going on.
 */
#include "MenuHarness.h"
#include "shell/Constant.h"

#include <algorithm>

namespace vexo::testing {
namespace {

using shell::GameDefaults;

class MenuStart : public MenuHarness {};

// With no token stored the version request goes out at once, as a GET without fields. The half
// second gives the title time to reach y = 0, its shown position.
TEST_F(MenuStart, WithoutTokenShowsTheTitleScreenAndChecksTheVersion) {
    StartMenu();
    EXPECT_EQ(Sent("auto-login"), 0);
    EXPECT_EQ(Sent("app_version"), 1);
    EXPECT_TRUE(LastSent("app_version").fields.empty());
    EXPECT_EQ(LastSent("app_version").method, net::HttpMethod::Get);
    Run(0.5);
    EXPECT_FLOAT_EQ(Y("TitleUI"), 0);
    EXPECT_TRUE(Active("UI_18"));
    EXPECT_FALSE(Active("LobbyUI"));
}

TEST_F(MenuStart, StoredTokenAndCompleteProfileLandInTheLobbyWithoutTheTitle) {
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    ASSERT_EQ(Sent("auto-login"), 1);
    EXPECT_EQ(FakeHttp::FieldNames(LastSent("auto-login")), std::vector<std::string>{"token"});
    EXPECT_EQ(FakeHttp::Field(LastSent("auto-login"), "token"), "stored-token");
    EXPECT_TRUE(hud_shown);
    EXPECT_EQ(hud_text, "Loading...");

    Answer("auto-login", Ok(Record(true, "stored-token")));
    EXPECT_TRUE(Active("LobbyUI"));
    EXPECT_FALSE(hud_shown);
    EXPECT_EQ(TextOf("txtLobbyName"), "ravi_7");
    EXPECT_EQ(TextOf("txtLobbyWallet"), "\u20b9100.00");
    EXPECT_EQ(TextOf("txtLobbyWinnings"), "\u20b912.50");
    EXPECT_FLOAT_EQ(GameDefaults::WALLET(), 100.0f);
    EXPECT_EQ(GameDefaults::USERID(), "7");
    // The two runs bracket a delay counted from the sign-in answer: nothing is registered at 1.9
    // s, and exactly one call has been made by 2.1 s.
    Run(1.9);
    EXPECT_EQ(RegisterCalls(), 0);
    Run(0.2);
    EXPECT_EQ(RegisterCalls(), 1);
    EXPECT_FLOAT_EQ(Y("TitleUI"), shell::TitleScreen::kTitleHiddenY) << "the title screen never showed";
    // The version check runs after the sign-in.
    EXPECT_EQ(Sent("app_version"), 1);
}

// The sign-in itself succeeds here; only the false passed to Record() differs from the lobby case,
// and it sends the player to the completion panel instead.
TEST_F(MenuStart, IncompleteProfileShowsTheCompletionPanelWithoutTheLoader) {
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    Answer("auto-login", Ok(Record(false, "stored-token")));
    Run(0.5);
    EXPECT_FLOAT_EQ(X("signupUpdateProfile"), 0);
    EXPECT_TRUE(Active("canvas"));
    EXPECT_FALSE(Active("LobbyUI"));
    EXPECT_FALSE(hud_shown);
    EXPECT_EQ(RegisterCalls(), 0);
}

TEST_F(MenuStart, RefusedOrMissingAnswers) {
    struct Case {
        const char* name;
        // When true the request fails without a reply, and `body` is not used.
        bool fail_transport;
        const char* body;
        bool token_kept;
        // A server that cannot be reached is named in a toast; "Play offline" stays at hand.
        bool unreachable_toast;
    };
    // A refusal by the server drops the token, whether the status comes as a number or as text. A
    // network failure keeps it, since it says nothing about the token, so an outage does not sign
    // the player out.
    const Case cases[] = {
        {"status 3", false, R"({"status":3,"message":"Session expired","data":{}})", false, false},
        {"status 0 as text", false, R"({"status":"0","message":"no","data":{}})", false, false},
        {"network failure", true, "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh menu. The token is stored again because an earlier row may have
        // erased it, and the fake is replaced before StartMenu() so that Answer() meets only this
        // row's requests.
        TearDownMenu();
        GameDefaults::AUTH_KEY("stored-token");
        http = FakeHttp();
        StartMenu();
        if (c.fail_transport) {
            http.Fail();
            loop.RunFrame();
        } else {
            Answer("auto-login", c.body);
        }
        Run(0.5);
        EXPECT_EQ(GameDefaults::AUTH_KEY().empty(), !c.token_kept);
        EXPECT_FLOAT_EQ(Y("TitleUI"), 0);
        EXPECT_FALSE(Active("LobbyUI"));
        EXPECT_FALSE(hud_shown);
        const bool toasted = std::count(toasts.begin(), toasts.end(), shell::Constant::serverUnreachable) > 0;
        EXPECT_EQ(toasted, c.unreachable_toast);
        EXPECT_TRUE(Active("btnTitlePlayOffline"));
        // The toasts outlive the rebuilt menu, so without this a toast from one row would count in
        // the next.
        toasts.clear();
    }
}

// A body that is not JSON counts neither as success nor as refusal: the token stays and the loader
// is left up.
TEST_F(MenuStart, UnreadableAnswerLeavesTheLoaderToItsWatchdog) {
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    Answer("auto-login", "<html>bad gateway</html>");
    EXPECT_TRUE(hud_shown);
    EXPECT_FALSE(Active("LobbyUI"));
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "stored-token");
}

TEST_F(MenuStart, RawAnswersAreLoggedWithSecretsMasked) {
    GameDefaults::AUTH_KEY("stored-token-abc");
    StartMenu(/*developer_mode=*/true);
    Answer("auto-login", Ok(Record(true, "stored-token-abc")));
    // The player's name from the record proves that the answer reached the log. Without it the two
    // checks for secrets would also pass on an empty log.
    bool answer_logged = false;
    for (const auto& line : log) {
        EXPECT_EQ(line.find("stored-token-abc"), std::string::npos) << line;
        EXPECT_EQ(line.find("dev-access-secret"), std::string::npos) << line;
        answer_logged = answer_logged || line.find("ravi_7") != std::string::npos;
    }
    EXPECT_TRUE(answer_logged);
}

struct VersionCase {
    const char* name;
    std::string data;
    bool developer_mode;
    bool update_notice;
    bool maintenance_notice;
};

class VersionCheck : public MenuHarness {};

TEST_F(VersionCheck, NoticesByVersionMaintenanceAndDeveloperMode) {
    // The notice depends on difference, not order: 8 matches, while both 9 and the older "7" raise
    // it. The value may be a number or text. Developer mode suppresses the maintenance notice for
    // the same "Y" that shows it otherwise.
    const VersionCase cases[] = {
        {"same version", R"({"value":8})", false, false, false},
        {"newer", R"({"value":9})", false, true, false},
        {"older", R"({"value":"7"})", false, true, false},
        {"maintenance", R"({"value":8,"undermaintenance":"Y","note":"Back at noon"})", false, false, true},
        {"maintenance in developer mode", R"({"value":8,"undermaintenance":"Y"})", true, false, false},
        {"no maintenance", R"({"value":8,"undermaintenance":"N"})", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDownMenu();
        http = FakeHttp();
        StartMenu(c.developer_mode);
        Answer("app_version", Ok(c.data));
        EXPECT_EQ(overlays->Find("VersionUI")->ActiveSelf(), c.update_notice);
        EXPECT_EQ(overlays->Find("UnderMaintanceUI")->ActiveSelf(), c.maintenance_notice);
        if (c.maintenance_notice) {
            EXPECT_EQ(overlays->FindAs<engine::Text>("txtUnderMaintMesssage")->GetText(), "Back at noon");
        }
    }
}

TEST_F(VersionCheck, ContactsButtonsTimerAndPackageAddress) {
    StartMenu();
    // The two raw strings join into one JSON object. The button flags are 1 and 0 so that both
    // outcomes are seen in one answer.
    Answer("app_version",
           Ok(R"({"value":8,"apk_link":"https://x/app.pkg","whatsapp_no":"+91 99","contact_email":"help@x",)"
              R"("isPayTMButton":1,"isNetBankingButton":0,"timerModeSeconds":420})"));
    EXPECT_EQ(menu->New_version_Link, "https://x/app.pkg");
    EXPECT_EQ(GameDefaults::WHATSUPNO(), "+91 99");
    EXPECT_EQ(GameDefaults::CONTACTEMAIL(), "help@x");
    EXPECT_EQ(TextOf("txtContactNo"), "+91 99");
    EXPECT_EQ(TextOf("txtCOntactEmail"), "help@x");
    EXPECT_TRUE(ButtonNode("payTMButton")->ActiveSelf());
    EXPECT_FALSE(ButtonNode("netBankingButton")->ActiveSelf());
    EXPECT_EQ(GameDefaults::TimerModeTime, 420);

    menu->Action_Download_new_version();
    EXPECT_EQ(opened_urls, std::vector<std::string>{"https://x/app.pkg"});
}

TEST_F(VersionCheck, FailureKeepsEverythingAsItWas) {
    StartMenu();
    // The button is switched on by hand so that a change would show. The refused answer carries
    // value 9, which in a successful one would raise the update notice.
    ButtonNode("payTMButton")->SetActive(true);
    Answer("app_version", R"({"status":0,"message":"down","data":{"value":9}})");
    EXPECT_FALSE(overlays->Find("VersionUI")->ActiveSelf());
    EXPECT_TRUE(ButtonNode("payTMButton")->ActiveSelf());
}

class MenuSession : public MenuHarness {};

TEST_F(MenuSession, CustomAutoLoginByStatus) {
    GameDefaults::AUTH_KEY("tk");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "tk")));
    AnswerVersion();

    int ran = 0;
    menu->CustomAutoLogin([&] { ++ran; });
    EXPECT_FALSE(hud_shown) << "the session check shows no loader";
    Answer("auto-login", Ok(Record(true, "tk")));
    EXPECT_EQ(ran, 1);

    // Status 0 drops the action but keeps the session: no scene is loaded. Status 3 below ends it,
    // erasing the store and loading scene 0.
    menu->CustomAutoLogin([&] { ++ran; });
    Answer("auto-login", R"({"status":0,"message":"x","data":{}})");
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(loaded_scenes.empty());

    menu->CustomAutoLogin([&] { ++ran; });
    Answer("auto-login", R"({"status":3,"message":"expired","data":{}})");
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loaded_scenes, std::vector<int>{0});
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_TRUE(GameDefaults::USERID().empty()) << "the whole store is erased";
    EXPECT_FALSE(Active("LobbyUI"));
}

TEST_F(MenuSession, RefreshDataRereadsTheRecord) {
    GameDefaults::AUTH_KEY("tk");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "tk")));
    AnswerVersion();
    menu->RefreshData();
    EXPECT_TRUE(hud_shown);
    // One amount comes as text and the other as a number; both are shown with two decimals, 55.5
    // as 55.50 and 3 as 3.00. A record with a facebook_id hides the change-password button.
    Answer("auto-login", Ok(R"({"token":"tk","main_wallet":"55.5","win_wallet":3,"facebook_id":"fb-1"})"));
    EXPECT_EQ(TextOf("txtLobbyWallet"), "\u20b955.50");
    EXPECT_EQ(TextOf("txtLobbyWinnings"), "\u20b93.00");
    EXPECT_FALSE(ButtonNode("btnchangepws")->ActiveSelf());
    EXPECT_FALSE(hud_shown);

    menu->RefreshData();
    Answer("auto-login", R"({"status":0,"message":"x","data":{}})");
    EXPECT_TRUE(hud_shown) << "left to the loader's watchdog";
    EXPECT_EQ(TextOf("txtLobbyWallet"), "\u20b955.50");
}

TEST_F(MenuSession, BackKeyOpensTheExitQuestionOnce) {
    StartMenu();
    menu->OnBackKey();
    EXPECT_TRUE(Active("ExitUI"));
    // A second press leaves the question open rather than toggling it.
    menu->OnBackKey();
    EXPECT_TRUE(Active("ExitUI"));
    ButtonNode("btnExitNo")->Click();
    EXPECT_FALSE(Active("ExitUI"));
    menu->OnBackKey();
    ButtonNode("btnExitYes")->Click();
    EXPECT_TRUE(quit);
}

TEST_F(MenuSession, LobbyEntries) {
    GameDefaults::AUTH_KEY("tk");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "tk")));
    // "Play offline" belongs to the offline choices, which attach to it themselves: the menu
    // alone neither taps nor offers a placeholder.
    ButtonNode("btnPlayOffline")->Click();
    EXPECT_FALSE(Active("ComingSoonUI"));
    EXPECT_EQ(taps, 0);
    ButtonNode("btnTournaments")->Click();
    EXPECT_TRUE(Active("ComingSoonUI"));
    ButtonNode("btnComingSoonClose")->Click();
    EXPECT_FALSE(Active("ComingSoonUI"));
    ButtonNode("btnMyAccount")->Click();
    EXPECT_TRUE(Active("MyAccountUI"));
    ButtonNode("btnMyAccountClose")->Click();
    EXPECT_FALSE(Active("MyAccountUI"));
    // The four are the tournaments entry, its close button, the account entry and its close
    // button; the offline click added none.
    EXPECT_EQ(taps, 4) << "every action plays the tap sound";
}

TEST_F(MenuSession, ReturnFromTheBackground) {
    GameDefaults::AUTH_KEY("tk");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "tk")));
    AnswerVersion();
    Run(1);

    menu->OnApplicationPause(true);
    // 59 s away keeps the scene and 61 s reloads it, so the limit lies between them. The second
    // absence begins with a loss of focus and ends with a resume, which shows that either signal
    // can start the count.
    Run(59);
    menu->OnApplicationPause(false);
    EXPECT_TRUE(loaded_scenes.empty());
    EXPECT_EQ(Sent("app_version"), 2) << "a return re-checks the version";
    AnswerVersion();

    menu->OnApplicationFocus(false);
    Run(61);
    menu->OnApplicationPause(false);
    EXPECT_EQ(loaded_scenes, std::vector<int>{0});
    EXPECT_TRUE(hud_shown);
    EXPECT_EQ(menu->ExitTime, 0);
}

TEST_F(MenuSession, BackgroundWithoutTokenDoesNothing) {
    StartMenu();
    Run(1);
    menu->OnApplicationPause(true);
    // Twice the time that reloads a signed-in menu, yet without a token there is neither a reload
    // nor a second version check; the one counted is from the start.
    Run(120);
    menu->OnApplicationPause(false);
    EXPECT_TRUE(loaded_scenes.empty());
    EXPECT_EQ(Sent("app_version"), 1);
}

} // namespace
} // namespace vexo::testing
