// The lobby's contact panel, logging out and the end of a refused session: what is opened or
// shared, what is erased, and what the next start shows.
#include "MenuHarness.h"
#include "engine/Image.h"
#include "engine/Toggle.h"

namespace vexo::testing {
namespace {

using shell::GameDefaults;
using shell::TitleScreen;

// The defaulted equality lets the mail test compare the whole recorded vector in one check, so a
// second share or a changed subject fails it as well.
struct Shared {
    std::string title;
    std::string text;
    std::string subject;
    friend bool operator==(const Shared&, const Shared&) = default;
};

// A test calls StartInLobby first, because the helpers below read the images and hooks it
// installs, then presses buttons and ends with the two Expect helpers. ExpectSessionGone wants
// exactly one Facebook logout, cache clear and scene load, and StartInLobby resets none of those
// counts, so it suits one logout per test.
class SettingsContactLogout : public MenuHarness {
protected:
    // A signed-in player in the lobby, registered on a live connection, with settings away from
    // their defaults, a Facebook sign-in, a stored picture and two images showing it.
    void StartInLobby(const std::string& version_extra = "") {
        facebook.SetSdkLoggedIn(true);
        // The stored key has to be in place before StartMenu: it is what makes the menu send the
        // auto-login answered below. Without a key no such request goes out, as
        // ExpectNextStartShowsTheTitle checks.
        GameDefaults::AUTH_KEY("tok-1");
        GameDefaults::VIBRATION(true);
        GameDefaults::NOTIFICATION(true);
        // Zero means sound off, the opposite of what a start with an erased store shows.
        ASSERT_TRUE(SecurePrefs::Store()->SetInt(TitleScreen::kSoundStateKey, 0));
        socket.Connect("ws://earlier/");
        // The socket is already connected when the menu starts, so the join can be sent and
        // acknowledged without a further SimulateConnect.
        socket.SimulateConnect("sid-1");
        StartMenu();
        Answer("auto-login", Ok(Record(true, "tok-1")));
        AnswerVersion(8, version_extra);
        Run(2.1); // the registration that follows the sign-in
        ASSERT_TRUE(socket.AckLast(
            "join", net::Json::array({net::Json{{"status", 1}, {"server_time", "1000"}, {"joined", 0}}})));
        ASSERT_TRUE(menu->ISRegistred);
        GameDefaults::PROFILEPIC("http://api.test/pics/7.png");
        lobby_picture = root->Add<engine::Image>("imgLobbyPicture", "pics/mine");
        profile_picture = root->Add<engine::Image>("imgProfilePicture", "pics/mine");
        // The menu reaches pictures in two ways, the ProfilePics list and the single ProfileImage.
        // One image goes into each, so that a reset which misses either shows up.
        menu->ProfilePics = {lobby_picture};
        menu->ProfileImage = profile_picture;
        menu->docs = "pics/document";
        menu->Services().share = [this](const std::string& title, const std::string& text,
                                        const std::string& subject) {
            shared.push_back({title, text, subject});
        };
        menu->Services().clear_download_cache = [this] { ++cache_clears; };
        // Starting up may leave loader calls and taps behind. Clearing them here lets the tests
        // state exact counts for their own presses.
        recorder.hud_calls.clear();
        taps = 0;
    }
    // Accounts for two taps, so one more button pressed by a test brings the count to 3.
    void OpenContact() {
        ButtonNode("btnMyAccount")->Click();
        ASSERT_TRUE(ButtonNode("btnContactUs")->Click());
    }
    // What logout and a refused session both leave behind.
    void ExpectSessionGone() {
        EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
        EXPECT_TRUE(GameDefaults::USERID().empty()) << "the whole store is erased";
        EXPECT_TRUE(GameDefaults::PROFILEPIC().empty());
        EXPECT_FALSE(GameDefaults::VIBRATION());
        EXPECT_FALSE(GameDefaults::NOTIFICATION());
        // The fallback of -1 tells an erased key from a stored one: the 0 written by StartInLobby
        // would come back as 0, so -1 proves that the key itself is gone.
        EXPECT_EQ(SecurePrefs::Store()->GetInt(TitleScreen::kSoundStateKey, -1), -1) << "sound is on again";
        EXPECT_FALSE(menu->ISRegistred);
        EXPECT_FALSE(Active("LobbyUI"));
        EXPECT_FALSE(Active("SettingsUI"));
        EXPECT_EQ(facebook.LogOutCalls(), 1);
        EXPECT_FALSE(facebook.IsLoggedIn);
        EXPECT_EQ(cache_clears, 1);
        EXPECT_EQ(lobby_picture->Sprite(), menu->DefalutProfile);
        EXPECT_EQ(profile_picture->Sprite(), menu->DefalutProfile);
        EXPECT_EQ(menu->docs, menu->DefalutProfile);
        // Comparing the whole list also rejects a second load, or one made earlier during
        // StartInLobby.
        EXPECT_EQ(loaded_scenes, std::vector<int>{0});
    }
    // The menu of the next start, after the splash: the title screen, sound on, switches off.
    void ExpectNextStartShowsTheTitle() {
        // The old menu goes before the recorders are emptied and the new one is built, so the
        // sound states and requests checked below come from the new start alone.
        menu.reset();
        sound_states.clear();
        http = FakeHttp();
        StartMenu();
        Run(0.5);
        EXPECT_EQ(Sent("auto-login"), 0);
        EXPECT_FLOAT_EQ(Y("TitleUI"), 0);
        EXPECT_TRUE(Active("UI_18"));
        EXPECT_FALSE(Active("LobbyUI"));
        EXPECT_TRUE(menu->IsSound);
        EXPECT_EQ(TextOf("SoundText"), "Sound: On");
        // Must stop here on an empty list, since back() on an empty vector is undefined.
        ASSERT_FALSE(sound_states.empty());
        EXPECT_TRUE(sound_states.back());
        EXPECT_FALSE(menu->TglVibration->IsOn());
        EXPECT_FALSE(menu->TglNotification->IsOn());
    }

    // Both pointers refer to nodes added under root and are set again by each StartInLobby.
    engine::Image* lobby_picture = nullptr;
    engine::Image* profile_picture = nullptr;
    std::vector<Shared> shared;
    int cache_clears = 0;
};

TEST_F(SettingsContactLogout, TheContactPanelOpensFromTheAccountPanelAndCloses) {
    StartInLobby();
    OpenContact();
    EXPECT_TRUE(Active("ContactUSUI"));
    EXPECT_FALSE(Active("ComingSoonUI"));
    ButtonNode("btnContactClose")->Click();
    EXPECT_FALSE(Active("ContactUSUI"));
    EXPECT_EQ(taps, 3) << "account, contact, close";
}

TEST_F(SettingsContactLogout, TheChatOpensWithTheSupportNumberWithoutSpaces) {
    struct Case {
        const char* name;
        const char* version_extra; // what the version check said
        const char* url;
    };
    const Case cases[] = {
        {"digits only", R"(,"whatsapp_no":"9876543210")", "whatsapp://send?phone=9876543210&text=[hello]"},
        {"with spaces", R"(,"whatsapp_no":"+91 98765 43210")",
         "whatsapp://send?phone=+919876543210&text=[hello]"},
        {"no number known", "", "whatsapp://send?phone=&text=[hello]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number arrives with the version answer during a start, so each case needs a new
        // menu. The URL list is emptied too, because the check expects a single entry.
        TearDownMenu();
        opened_urls.clear();
        StartInLobby(c.version_extra);
        OpenContact();
        ButtonNode("btnMakeCall")->Click();
        // In the second case the 15 characters of the number become 13: both spaces go and the
        // leading plus stays. With no number the chat still opens, with an empty phone value.
        EXPECT_EQ(opened_urls, std::vector<std::string>{c.url});
        EXPECT_EQ(taps, 3);
    }
}

TEST_F(SettingsContactLogout, TheTelegramChannelIsTheConfiguredAddress) {
    GameDefaults::UseSettings({kBase, "http://api.test/", "dev-access-secret", "", "https://t.me/vexo_test"});
    StartInLobby();
    OpenContact();
    ButtonNode("btnTelegram")->Click();
    EXPECT_EQ(opened_urls, std::vector<std::string>{"https://t.me/vexo_test"});

    // Changed while the menu is running, so the next press shows that the channel is looked up at
    // the tap and not kept from the start.
    GameDefaults::UseSettings({kBase, "http://api.test/", "dev-access-secret"});
    ButtonNode("btnTelegram")->Click();
    EXPECT_EQ(opened_urls.size(), 1u) << "no channel configured, nothing opens";
}

TEST_F(SettingsContactLogout, TheMailGoesThroughTheShareSheet) {
    struct Case {
        const char* name;
        const char* version_extra;
        const char* text;
    };
    const Case cases[] = {
        {"address from the version check", R"(,"contact_email":"care@vexo.test")",
         "Vexo Vadu care@vexo.test"},
        {"no address from the server", "", "Vexo Vadu help@vexo.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDownMenu();
        // The fourth setting is the fallback address. It is set in both cases, so the first also
        // proves that the server's address wins over it.
        GameDefaults::UseSettings({kBase, "http://api.test/", "dev-access-secret", "help@vexo.test", ""});
        shared.clear();
        StartInLobby(c.version_extra);
        OpenContact();
        ButtonNode("btnMakeEmail")->Click();
        EXPECT_EQ(shared, (std::vector<Shared>{{"Reach US", c.text, " "}}));
        EXPECT_EQ(taps, 3);
    }

    // A platform without a share sheet: nothing happens but the tap.
    menu->Services().share = nullptr;
    ButtonNode("btnMakeEmail")->Click();
    // The last case left the count at 3, and this press makes it 4.
    EXPECT_EQ(taps, 4);
}

TEST_F(SettingsContactLogout, LogoutClosesTheConnectionAndErasesTheSession) {
    StartInLobby();
    ButtonNode("btnSettings")->Click();
    ASSERT_TRUE(ButtonNode("btnLogOut")->Click());
    ASSERT_EQ(Sent("logout"), 1) << "the server is told to end the session";
    // The store is already erased at this point, so the request must have taken its token before
    // the erasure.
    EXPECT_EQ(FakeHttp::Field(LastSent("logout"), "token"), "tok-1");
    EXPECT_EQ(socket.State(), net::ConnectionState::Closed);
    EXPECT_TRUE(socket.SessionId().empty());
    // The logout request has not been answered yet, so the loader closes without waiting for the
    // server.
    EXPECT_EQ(recorder.hud_calls, (std::vector<std::string>{"show Loading...", "hide"}));
    EXPECT_EQ(taps, 2) << "settings, logout";
    ExpectSessionGone();

    // No registration on the closed connection, and the next start connects again.
    const std::size_t emits = socket.Sent().size();
    ExpectNextStartShowsTheTitle();
    // An unchanged count means that the new start sent no join.
    EXPECT_EQ(socket.Sent().size(), emits);
    EXPECT_EQ(socket.State(), net::ConnectionState::Connecting);
}

TEST_F(SettingsContactLogout, LogoutEndsTheSessionHereWhenTheServerCannotBeReached) {
    StartInLobby();
    ButtonNode("btnSettings")->Click();
    ButtonNode("btnLogOut")->Click();
    ASSERT_EQ(Sent("logout"), 1);
    ExpectSessionGone();
    // The answer that never came, or a failure that comes late, changes nothing.
    while (http.Fail()) {
    }
    // Runs a frame so that work the failures may have queued on the loop is done before the
    // checks.
    loop.RunFrame();
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_EQ(loaded_scenes, std::vector<int>{0});
}

TEST_F(SettingsContactLogout, LogoutWorksWhileTheConnectionIsStillBeingMade) {
    StartInLobby();
    socket.SimulateDisconnect();
    socket.Connect("ws://earlier/");
    // SimulateConnect is left out after the second Connect, which holds the socket in this state.
    ASSERT_EQ(socket.State(), net::ConnectionState::Connecting);
    ButtonNode("btnSettings")->Click();
    ButtonNode("btnLogOut")->Click();
    EXPECT_EQ(socket.State(), net::ConnectionState::Closed);
    EXPECT_FALSE(hud_shown);
    ExpectSessionGone();
    ExpectNextStartShowsTheTitle();
    EXPECT_EQ(socket.State(), net::ConnectionState::Connecting);
}

TEST_F(SettingsContactLogout, ARefusedSessionErasesTheSameButKeepsTheConnection) {
    StartInLobby();
    // Opening the settings first gives the check that SettingsUI is closed something to prove.
    ButtonNode("btnSettings")->Click();
    menu->DeleteSession();
    ExpectSessionGone();
    // Here lies the difference from the logout button, which leaves the socket Closed.
    EXPECT_EQ(socket.State(), net::ConnectionState::Connected);
    EXPECT_TRUE(recorder.hud_calls.empty()) << "no loader of its own";
    Run(0.3);
    EXPECT_FLOAT_EQ(Y("TitleUI"), 0);
    ExpectNextStartShowsTheTitle();
}

} // namespace
} // namespace vexo::testing
