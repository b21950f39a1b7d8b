// The menu's creation, activation and the rest of its start: the socket client, the image
// picker, the Facebook manager, the lobby's lists, the settings panel, the screen and the
// server clock.
#include "MenuHarness.h"
#include "engine/Dropdown.h"
#include "engine/Toggle.h"

#include <algorithm>
#include <optional>

namespace vexo::testing {
namespace {

using shell::GameDefaults;
using shell::TitleScreen;

// Adds helpers that read a dropdown's options by node name and count socket events by event name.
// The fake socket keeps accepted and dropped events in separate lists, so a test has to pick the
// counter that fits the connection's state at that moment.
class MenuStartUp : public MenuHarness {
protected:
    std::vector<std::string> Options(const char* name) {
        return root->FindAs<engine::Dropdown>(name)->Options();
    }
    // Counts what was accepted while connected; a request made too early shows up in DroppedEmits
    // instead.
    int Emits(const std::string& name) const {
        int n = 0;
        for (const auto& emitted : socket.Sent()) {
            n += emitted.name == name ? 1 : 0;
        }
        return n;
    }
    int DroppedEmits(const std::string& name) const {
        return static_cast<int>(std::count(socket.Dropped().begin(), socket.Dropped().end(), name));
    }
};

TEST_F(MenuStartUp, WithoutASocketClientTheSplashLoadsAndNothingStarts) {
    // With a token stored, a start that went on would send the sign-in, so the empty request list
    // below proves that it stopped earlier.
    GameDefaults::AUTH_KEY("stored-token");
    StartMenuWith(false, nullptr);
    EXPECT_EQ(loaded_scenes, std::vector<int>{0});
    EXPECT_TRUE(http.sent.empty()) << "no sign-in and no version check";
    // The abandoned menu must not leave itself behind as the shared instance or as a listener.
    EXPECT_EQ(TitleScreen::Instance, nullptr);
    EXPECT_EQ(picker.ListenerCount(), 0u);
    EXPECT_EQ(facebook.LoginListenerCount(), 0u);
    EXPECT_EQ(facebook.InitCalls(), 0);
}

TEST_F(MenuStartUp, ConnectsAnIdleClientToTheConfiguredAddressButLeavesALiveOneAlone) {
    StartMenu();
    EXPECT_EQ(socket.Url(), "https://api.test/");
    EXPECT_EQ(socket.State(), net::ConnectionState::Connecting);

    TearDownMenu();
    // Brings the client up before the menu exists, at an address that differs from the configured
    // one, so a reconnect by the menu would change the URL.
    socket.Connect("ws://earlier/");
    socket.SimulateConnect("sid-1");
    StartMenu();
    EXPECT_EQ(socket.Url(), "ws://earlier/") << "a live connection is not started over";
    EXPECT_EQ(socket.SessionId(), "sid-1");
}

TEST_F(MenuStartUp, ThePickedImageGoesToTheUploadAndAFailureWarns) {
    StartMenu();
    ASSERT_EQ(picker.ListenerCount(), 1u);
    picker.Complete("/pictures/me.png");
    EXPECT_EQ(uploads, std::vector<std::string>{"/pictures/me.png"});
    EXPECT_TRUE(warnings.empty());

    // Raised by hand, so the check below shows that a failed pick takes the loader down.
    hud_shown = true;
    picker.Fail("cancelled by the player");
    // The warning is a fixed text; the reason given by the picker does not appear in it.
    EXPECT_EQ(warnings, std::vector<std::string>{"Error...! / Failed to pick an image."});
    EXPECT_FALSE(hud_shown);

    // A menu that is gone hears nothing of the picker.
    TearDownMenu();
    EXPECT_EQ(picker.ListenerCount(), 0u);
    picker.Complete("/pictures/late.png");
    EXPECT_EQ(uploads.size(), 1u);
}

TEST_F(MenuStartUp, TheFirstFrameStopsTheTickAndFillsTheLobbyLists) {
    StartMenu();
    EXPECT_EQ(tick_stops, 1);
    // Fees are rupees, and say so.
    const auto rupees = [](std::vector<int> fees) {
        std::vector<std::string> texts;
        for (const int fee : fees) {
            texts.push_back("\u20b9" + std::to_string(fee));
        }
        return texts;
    };
    const auto table = rupees({10, 20, 50, 100, 150, 200, 300, 500, 1000, 1500, 2000, 3000});
    const auto rooms = rupees({20, 50, 100, 150, 200, 300, 500, 1000, 1500, 2000, 3000});
    EXPECT_EQ(Options("dropdownMoneyAmount"), table);
    EXPECT_EQ(Options("dropdownCreateAmount"), rooms);
    EXPECT_EQ(Options("dropdownMoneyPlayer"), std::vector<std::string>{"1 TO 1"});
    EXPECT_EQ(Options("dropdownCreatePlayer"), std::vector<std::string>{"2"});
    EXPECT_EQ(root->FindAs<engine::Dropdown>("dropdownMoneyAmount")->CaptionText(), "\u20b910");
    // The counter and timer lists are filled when their panels open.
    EXPECT_TRUE(Options("dropdownCounterAmount").empty());
    EXPECT_TRUE(Options("dropdownTimerModeAmount").empty());

    // Filling again replaces the options instead of adding to them.
    menu->AddValuesInDropDown();
    EXPECT_EQ(Options("dropdownMoneyAmount").size(), 12u);
    EXPECT_EQ(Options("dropdownCreateAmount").size(), 11u);
    EXPECT_EQ(Options("dropdownMoneyPlayer").size(), 1u);
}

TEST_F(MenuStartUp, CheckSettingsShowsTheStoredSwitches) {
    struct Case {
        const char* name;
        std::optional<int> sound; // "SoundStateMusic" in the plain store, none when missing
        bool vibration;
        bool notification;
        bool sound_on;
        const char* caption;
    };
    // A missing sound entry counts as on, and so does any stored number other than 0. The sound
    // column is what the store holds, sound_on is what the menu has to make of it.
    const Case cases[] = {
        {"fresh install", std::nullopt, false, false, true, "Sound: On"},
        {"sound off, vibration on", 0, true, false, false, "Sound: Off"},
        {"sound on, notifications on", 1, false, true, true, "Sound: On"},
        {"any value but 0 is on", 7, true, true, true, "Sound: On"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDownMenu();
        sound_states.clear();
        // The fresh install writes nothing, so the key is really missing; it runs first, before
        // another case stores a value.
        if (c.sound) {
            ASSERT_TRUE(SecurePrefs::Store()->SetInt(TitleScreen::kSoundStateKey, *c.sound));
        }
        GameDefaults::VIBRATION(c.vibration);
        GameDefaults::NOTIFICATION(c.notification);
        StartMenu();
        int notified = 0;
        // Attached after the start, so the counter sees only what CheckSettings does. It has to
        // stay at 0: a change action on the notification switch sends a request to the server, and
        // merely showing the settings must not do that.
        menu->TglNotification->AddOnValueChanged([&](bool) { ++notified; });
        menu->TglVibration->AddOnValueChanged([&](bool) { ++notified; });
        menu->CheckSettings();

        EXPECT_EQ(menu->IsSound, c.sound_on);
        EXPECT_EQ(TextOf("SoundText"), c.caption);
        EXPECT_EQ(ButtonNode("Sound")->GetColor(), c.sound_on ? menu->Sound_ON.color : menu->Sound_OFF.color);
        ASSERT_FALSE(sound_states.empty());
        EXPECT_EQ(sound_states.back(), c.sound_on) << "the sound player follows the stored switch";
        EXPECT_EQ(menu->TglVibration->IsOn(), c.vibration);
        EXPECT_EQ(menu->TglNotification->IsOn(), c.notification);
        EXPECT_EQ(notified, 0) << "setting the switches does not run their change actions";
    }
}

TEST_F(MenuStartUp, TheLastStepRunsAfterTheSignInAnswer) {
    GameDefaults::AUTH_KEY("stored-token");
    // The socket is connected beforehand so that the clock request is accepted and counted by
    // Emits instead of being dropped.
    socket.Connect("ws://earlier/");
    socket.SimulateConnect();
    StartMenu();
    // The zeros show that the step waits: with a token stored, neither Facebook, the screen nor
    // the clock is touched until the sign-in is answered.
    EXPECT_EQ(facebook.InitCalls(), 0);
    EXPECT_EQ(screen.KeepAwakeRequests(), 0);
    EXPECT_EQ(Emits("srever_time"), 0);

    Answer("auto-login", Ok(Record(true, "stored-token")));
    EXPECT_EQ(facebook.InitCalls(), 1);
    EXPECT_TRUE(facebook.SdkInitialised());
    EXPECT_EQ(screen.KeepAwakeRequests(), 1);
    EXPECT_EQ(Sent("app_version"), 1);
    ASSERT_EQ(Emits("srever_time"), 1);
    // The clock request has no arguments and carries an empty object.
    EXPECT_EQ(socket.Sent().back().payload, net::Json::object());
}

TEST_F(MenuStartUp, WithoutATokenTheClockRequestIsMadeEvenBeforeTheConnection) {
    // Without a token there is no sign-in answer to wait for, so the last step runs as part of the
    // start.
    StartMenu();
    EXPECT_EQ(facebook.InitCalls(), 1);
    EXPECT_EQ(screen.KeepAwakeRequests(), 1);
    // The client is still connecting: it drops the request (the "join" answer brings the clock).
    EXPECT_EQ(DroppedEmits("srever_time"), 1);
}

TEST_F(MenuStartUp, ComingBackToTheForegroundAsksForTheClockAgain) {
    GameDefaults::AUTH_KEY("stored-token");
    socket.Connect("ws://earlier/");
    socket.SimulateConnect();
    StartMenu();
    Answer("auto-login", Ok(Record(true, "stored-token")));
    AnswerVersion();
    // The first request comes from the start, which makes the second one below the work of the
    // return.
    ASSERT_EQ(Emits("srever_time"), 1);
    menu->OnApplicationPause(true);
    // Ten seconds is well below the absence that reloads the scene, so the menu carries on and
    // just asks for the time again.
    Run(10);
    menu->OnApplicationPause(false);
    EXPECT_EQ(Emits("srever_time"), 2);
    EXPECT_TRUE(loaded_scenes.empty());
}

TEST_F(MenuStartUp, FacebookLoginsReachTheMenuOnlyWhileItIsActive) {
    StartMenu();
    ASSERT_EQ(facebook.LoginListenerCount(), 1u);

    // Raised by hand, since no login button was pressed that would have shown the loader.
    hud_shown = true;
    facebook.FBLoginCallBack({.cancelled = true});
    EXPECT_EQ(facebook_sign_ins, 0);
    EXPECT_FALSE(hud_shown) << "a cancelled login takes the loader down";

    // A login with a user id sets the manager's state and then starts the menu's own sign-in once.
    facebook.FBLoginCallBack({.user_id = "fb-42"});
    EXPECT_EQ(facebook.MyId, "fb-42");
    EXPECT_TRUE(facebook.IsLoggedIn);
    EXPECT_EQ(facebook_sign_ins, 1);

    // Disabling removes the listener, so the same login repeated below leaves the count at 1.
    menu->OnDisable();
    EXPECT_EQ(facebook.LoginListenerCount(), 0u);
    facebook.FBLoginCallBack({.user_id = "fb-42"});
    EXPECT_EQ(facebook_sign_ins, 1);
}

TEST_F(MenuStartUp, ALoginWithoutAUserDoesNotStartTheSignIn) {
    StartMenu();
    hud_shown = true;
    // Not cancelled, yet without a user id: it is treated as no login, and the loader still has to
    // go.
    facebook.FBLoginCallBack({.user_id = ""});
    EXPECT_FALSE(facebook.IsLoggedIn);
    EXPECT_FALSE(hud_shown);
    EXPECT_EQ(facebook_sign_ins, 0);
}

TEST_F(MenuStartUp, SocketEventsOfTheMenu) {
    const std::size_t before = socket.HandlerCount();
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    EXPECT_EQ(socket.HandlerCount(), before + 3);

    socket.SimulateConnect("sid-7");
    EXPECT_EQ(RegisterCalls(), 1) << "a connection with a token registers the session";
    menu->ISRegistred = true;
    socket.Push("broadcast_count", net::Json::array({net::Json{{"count", 57}}}));
    EXPECT_EQ(TextOf("txtOnlinePlayerCount"), "57 players online");
    socket.SimulateDisconnect();
    EXPECT_FALSE(menu->ISRegistred);
    socket.SimulateConnect("sid-8");
    EXPECT_EQ(RegisterCalls(), 2) << "the next connection registers again";

    menu->OnDisable();
    EXPECT_EQ(socket.HandlerCount(), before);
    socket.SimulateDisconnect();
    socket.SimulateConnect("sid-9");
    EXPECT_EQ(RegisterCalls(), 2);
}

// Registration needs a token and a session that is not registered yet. The first connection fails
// the first condition, the second one fails the other.
TEST_F(MenuStartUp, ARegisteredOrSignedOutConnectionDoesNotRegister) {
    StartMenu();
    socket.SimulateConnect("sid-1");
    EXPECT_EQ(RegisterCalls(), 0) << "no token";
    socket.SimulateDisconnect();
    // Stored only after the start, so what stops the second connection is the flag and not a
    // missing token.
    GameDefaults::AUTH_KEY("tok");
    menu->ISRegistred = true;
    // Connect raises "connect" without a disconnect in between: still registered.
    socket.SimulateConnect("sid-2");
    EXPECT_EQ(RegisterCalls(), 0);
}

TEST_F(MenuStartUp, DeleteSessionLogsFacebookOut) {
    // Has to come before the start, because that is when the manager takes over the login state of
    // the SDK.
    facebook.SetSdkLoggedIn(true);
    StartMenu();
    ASSERT_TRUE(facebook.IsLoggedIn) << "Init copied the SDK's state";
    EXPECT_EQ(facebook.ProfileRequests(), 1) << "a logged-in SDK asks for the profile";
    menu->DeleteSession();
    EXPECT_EQ(facebook.LogOutCalls(), 1);
    // Both the manager's own flag and the SDK's state have to be cleared.
    EXPECT_FALSE(facebook.IsLoggedIn);
    EXPECT_FALSE(facebook.SdkLoggedIn());
}

TEST_F(MenuStartUp, TheSettingsPanelOpensAndClosesWithTheTap) {
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "stored-token")));
    // The steps above may have tapped already, so the test counts from here.
    const int before = taps;
    ButtonNode("btnSettings")->Click();
    EXPECT_TRUE(Active("SettingsUI"));
    ButtonNode("btnSettingsClose")->Click();
    EXPECT_FALSE(Active("SettingsUI"));
    EXPECT_EQ(taps, before + 2);
}

TEST_F(MenuStartUp, TheSoundButtonFlipsTheSoundPlayer) {
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "stored-token")));
    ButtonNode("btnSettings")->Click();
    // Cleared after the panel has opened, so the list holds just the two flips.
    sound_states.clear();
    const int before = taps;
    // Sound starts as on, so the first click turns it off and the second turns it back on.
    ButtonNode("Sound")->Click();
    EXPECT_FALSE(menu->IsSound);
    EXPECT_EQ(TextOf("SoundText"), "Sound: Off");
    ButtonNode("Sound")->Click();
    EXPECT_TRUE(menu->IsSound);
    EXPECT_EQ(TextOf("SoundText"), "Sound: On");
    EXPECT_EQ(sound_states, (std::vector<bool>{false, true}));
    EXPECT_EQ(taps, before + 2);
}

TEST_F(MenuStartUp, TheSwitchesStoreTheirStateAndNotificationsTellTheServer) {
    GameDefaults::AUTH_KEY("stored-token");
    StartMenu();
    Answer("auto-login", Ok(Record(true, "stored-token")));
    AnswerVersion();
    // With no request left open, whatever is pending later was caused by a switch.
    ASSERT_TRUE(http.pending.empty());

    // SetIsOn runs the change actions, unlike the silent update in CheckSettings, and this is what
    // stores the state.
    menu->TglVibration->SetIsOn(true);
    EXPECT_TRUE(GameDefaults::VIBRATION());
    EXPECT_TRUE(http.pending.empty()) << "vibration is only stored";

    struct Case {
        bool on;
        const char* sent;
        const char* body;
    };
    // On comes before off so that each step is a real change. The first update is accepted and the
    // second refused. The state travels as the capitalised word "True" or "False".
    const Case cases[] = {
        {true, "True", R"({"status":1,"message":"","data":{}})"},
        {false, "False", R"({"status":0,"message":"no","data":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        menu->TglNotification->SetIsOn(c.on);
        EXPECT_EQ(GameDefaults::NOTIFICATION(), c.on);
        EXPECT_TRUE(hud_shown);
        const auto& request = LastSent("complete-profile");
        EXPECT_EQ(FakeHttp::FieldNames(request), (std::vector<std::string>{"token", "push_status"}));
        EXPECT_EQ(FakeHttp::Field(request, "push_status"), c.sent);
        Answer("complete-profile", c.body);
        EXPECT_FALSE(hud_shown) << "the loader goes whatever the answer";
        // The switch is stored before the answer arrives and is not rolled back, so after the
        // refusal the stored value is still the player's choice.
        EXPECT_EQ(GameDefaults::NOTIFICATION(), c.on) << "a refused update keeps the switch";
    }
}

} // namespace
} // namespace vexo::testing
