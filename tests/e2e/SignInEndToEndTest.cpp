// Sign-in against the reference back end: the real menu, sign-in flow, HTTP client and
// session store, driven headless. Waits of the game run on the manual clock; answers of the
// server arrive in real time through the dispatcher.
#include "DevServer.h"
#include "MenuClient.h"
#include "engine/Dropdown.h"
#include "engine/Toggle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::testing {
namespace {

// gtest builds a new fixture object for each test, so the folder lives as long as one test.
// Clients made one after the other in the same test are given the same path, and that is what
// turns the second one into a restart of the first.
class SignInEndToEnd : public ::testing::Test {
protected:
    const fs::path& StoreDir() const { return m_store.Path(); }

private:
    ScratchFolder m_store{"vexo-e2e-client-"};
};

TEST_F(SignInEndToEnd, FirstSignInThenRestartWithTheStoredToken) {
    DevServer server({"--demo-balance", "250"});
    ASSERT_TRUE(server.Started()) << server.Output();
    {
        // The inner block ends this client before the next one opens the same folder, so the
        // second can know the token only from what was stored.
        Client client(StoreDir(), server.ApiBase());
        SignInThroughThePanels(client, server, "9811112222");
        // The expected name carries the last four digits of the mobile number, 9811112222 giving
        // player_2222, so the two literals must change together.
        EXPECT_EQ(client.TextOf("txtLobbyName"), "player_2222");
        EXPECT_EQ(client.TextOf("txtLobbyWallet"), "\u20b9250.00");
        EXPECT_EQ(client.TextOf("txtLobbyWinnings"), "\u20b90.00");
        EXPECT_FALSE(GameDefaults::AUTH_KEY().empty());
        // The whole list is compared, so an extra event, a missing one or another order fails the
        // test.
        EXPECT_EQ(client.Analytics().EventNames(),
                  (std::vector<std::string>{"log in Attempt", "log in Attempt failed"}));
    }
    // A restart: the stored token signs in without the title screen.
    Client again(StoreDir(), server.ApiBase());
    again.Start();
    ASSERT_TRUE(again.Until([&] { return again.Active("LobbyUI"); })) << server.Output();
    EXPECT_EQ(again.Y("TitleUI"), shell::TitleScreen::kTitleHiddenY);
    EXPECT_EQ(again.TextOf("txtLobbyWallet"), "\u20b9250.00");

    // The lobby's entries: the offline choices, a placeholder for what is still to come, and the
    // tournament list.
    again.Button("btnPlayOffline")->Click();
    EXPECT_TRUE(again.Active("UILevelSelection"));
    again.Button("btnWallet")->Click();
    EXPECT_TRUE(again.Active("ComingSoonUI"));
    again.Button("btnComingSoonClose")->Click();
    again.Button("btnTournaments")->Click();
    EXPECT_TRUE(again.Active("TournamentScreen"));
    // Opening the tournaments must not bring back the placeholder that was closed two steps
    // earlier.
    EXPECT_FALSE(again.Active("ComingSoonUI"));
}

TEST_F(SignInEndToEnd, StartWithTheStoredTokenFillsTheListsAndRunsTheLastStartUpStep) {
    DevServer server({"--demo-balance", "40"});
    ASSERT_TRUE(server.Started()) << server.Output();
    {
        Client client(StoreDir(), server.ApiBase());
        SignInThroughThePanels(client, server, "9833334444");
    }
    Client again(StoreDir(), server.ApiBase());
    again.Start();
    // Checked straight after Start, with no wait: the connection attempt must already be under way
    // while the sign-in answer is still to come.
    ASSERT_EQ(again.Socket().State(), net::ConnectionState::Connecting);
    EXPECT_EQ(again.Socket().Url(), server.ApiBase());
    // The test itself reports the connection, with a session id of its own, and only then waits
    // for the lobby.
    again.Socket().SimulateConnect("e2e-sid");
    ASSERT_TRUE(again.Until([&] { return again.Active("LobbyUI"); })) << server.Output();
    // An active lobby does not prove that start-up has finished, so the SDK's initialisation gets
    // its own wait before anything below is checked.
    ASSERT_TRUE(again.Until([&] { return again.Runtime().Facebook().InitCalls() > 0; }));

    // The deduced return type is a value, so each call hands back a copy of the list. The
    // temporary lives until the end of the statement, long enough for front() and back() in the
    // checks. The name must belong to a Dropdown, because the result of the cast is used directly.
    auto options = [&](const char* name) {
        return dynamic_cast<engine::Dropdown*>(again.Find(name))->Options();
    };
    EXPECT_EQ(options("dropdownMoneyAmount").size(), 12u);
    EXPECT_EQ(options("dropdownMoneyAmount").back(), "\u20b93000");
    EXPECT_EQ(options("dropdownCreateAmount").size(), 11u);
    EXPECT_EQ(options("dropdownCreateAmount").front(), "\u20b920");
    EXPECT_EQ(options("dropdownMoneyPlayer"), std::vector<std::string>{"1 TO 1"});
    EXPECT_EQ(options("dropdownCreatePlayer"), std::vector<std::string>{"2"});

    EXPECT_TRUE(again.Runtime().Facebook().SdkInitialised());
    EXPECT_EQ(again.Runtime().GetScreen().KeepAwakeRequests(), 1);
    int clock_requests = 0;
    for (const auto& emitted : again.Socket().Sent()) {
        // The spelling is that of the emitted event and has to stay as it is here; a corrected
        // name would match nothing and leave the count at 0.
        if (emitted.name == "srever_time") {
            ++clock_requests;
            // The request carries an empty object, which is not equal to a JSON null.
            EXPECT_EQ(emitted.payload, net::Json::object());
        }
    }
    EXPECT_EQ(clock_requests, 1);
    // A fresh session store shows sound on and both switches off.
    EXPECT_EQ(again.TextOf("SoundText"), "Sound: On");
    EXPECT_FALSE(dynamic_cast<engine::Toggle*>(again.Find("TglVibration"))->IsOn());
    EXPECT_FALSE(dynamic_cast<engine::Toggle*>(again.Find("TglNotification"))->IsOn());
}

TEST_F(SignInEndToEnd, RefusedTokenIsForgottenAndTheTitleShows) {
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    Client client(StoreDir(), server.ApiBase());
    // Set before Start, so that start-up finds a token to present and the server has one to
    // refuse.
    GameDefaults::AUTH_KEY("a-token-this-server-never-issued");
    client.Start();
    // A y of 0 is the title panel in view; when sign-in succeeds it rests at kTitleHiddenY
    // instead.
    ASSERT_TRUE(client.Until([&] { return client.Y("TitleUI") == 0; })) << server.Output();
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_FALSE(client.Active("LobbyUI"));
    EXPECT_FALSE(client.Hud());
}

TEST_F(SignInEndToEnd, VersionNoticeAndMaintenance) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool developer_mode;
        bool update;
        bool maintenance;
    };
    // Together the rows fix the rules: 9 counts as newer than the client and 8 does not, and
    // developer mode suppresses the maintenance notice for the same server answer. The cases share
    // one store folder, but none of them signs in, so no token passes from one to the next.
    const Case cases[] = {
        {"version 9",
         {"--app-version", "9", "--apk-link", "https://updates.example/vexo.pkg"},
         false,
         true,
         false},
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
        // The server offers the Paytm button: once it shows, the answer has been applied.
        ASSERT_TRUE(client.Until([&] { return client.Find("payTMButton")->ActiveSelf(); }))
            << server.Output();
        // Both notices are checked in every case. An expected false would also hold before the
        // answer arrived, which is why the wait above has to come first.
        EXPECT_EQ(client.VersionNotice(), c.update);
        EXPECT_EQ(client.MaintenanceNotice(), c.maintenance);
        if (c.update) {
            EXPECT_EQ(client.Menu()->New_version_Link, "https://updates.example/vexo.pkg");
            client.Button("btnUpdate")->Click();
            // Comparing the whole list also proves that one click opens the link exactly once.
            EXPECT_EQ(client.opened_urls, std::vector<std::string>{"https://updates.example/vexo.pkg"});
        }
    }
}

TEST_F(SignInEndToEnd, WrongPasswordShowsTheServersMessage) {
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    Client client(StoreDir(), server.ApiBase());
    client.Start();
    client.Button("btnMobileLogin")->Click();
    client.Input("EnterMobileNumber")->SetText("9822223333");
    client.Button("btnSendOtp")->Click();
    const std::string code = server.WaitForOtp("9822223333");
    // An empty string means no code was obtained; without this stop the test would go on to enter
    // a wrong code for the wrong reason.
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(client.Until([&] { return client.X("enterOtpUI") == 0; }));
    // Picks a code that is sure to differ from the real one: 000000 is answered with 111111, and
    // any other, say 483920, with 000000.
    client.Input("EnterOtp")->SetText(code == "000000" ? "111111" : "000000");
    client.Button("btnVerifyOtp")->Click();
    // The info text is empty until the refusal comes back, so any text at all ends the wait and
    // the exact wording is checked afterwards.
    ASSERT_TRUE(client.Until([&] { return !client.TextOf("infoOtpText").empty(); })) << server.Output();
    EXPECT_EQ(client.TextOf("infoOtpText"), "Invalid OTP");
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
}

// A socket that takes connections and never answers.
class SilentServer {
public:
    // The address is zero-initialised, so bind asks for port 0 and the system picks a free one,
    // which getsockname then writes back into the same structure. The base URL is set only when
    // all three calls succeed; otherwise it stays empty. Since accept is never called, the system
    // completes connections into the backlog and requests sent on them get no reply.
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/";
        }
    }
    ~SilentServer() { ::close(m_fd); }
    const std::string& ApiBase() const { return m_base; }

private:
    int m_fd = -1;
    std::string m_base;
};

TEST_F(SignInEndToEnd, ServerThatNeverAnswersLeavesTheLoaderFor20sThenFailed) {
    // Declared before the client and therefore destroyed after it, so the socket stays open for as
    // long as the client may use it.
    SilentServer server;
    ASSERT_FALSE(server.ApiBase().empty());
    Client client(StoreDir(), server.ApiBase());
    GameDefaults::AUTH_KEY("stored-token");
    client.Start();
    ASSERT_TRUE(client.Hud());
    EXPECT_EQ(client.HudMessage(), "Loading...");
    // The checks bracket the limit on the manual clock: still loading at 19.9 s, failed by 20.1 s,
    // and the message gone by 21.1 s.
    client.Run(19.9);
    EXPECT_TRUE(client.Hud());
    EXPECT_EQ(client.HudMessage(), "Loading...");
    client.Run(0.2);
    EXPECT_TRUE(client.Hud());
    EXPECT_EQ(client.HudMessage(), "Failed");
    client.Run(1.0);
    EXPECT_FALSE(client.Hud());
    EXPECT_FALSE(client.Active("LobbyUI"));
}

TEST_F(SignInEndToEnd, BackKeyOpensTheExitQuestionOnce) {
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    Client client(StoreDir(), server.ApiBase());
    client.Start();
    client.PressBack();
    client.Run(0.05);
    EXPECT_TRUE(client.Active("ExitUI"));
    // The second press must leave the open question alone, neither closing it nor stacking
    // another: a single No is enough to dismiss it below.
    client.PressBack();
    client.Run(0.05);
    EXPECT_TRUE(client.Active("ExitUI"));
    client.Button("btnExitNo")->Click();
    EXPECT_FALSE(client.Active("ExitUI"));
}

TEST_F(SignInEndToEnd, QuittingOnTheCompletionPanelAsksAgainNextTime) {
    DevServer server;
    ASSERT_TRUE(server.Started()) << server.Output();
    {
        Client client(StoreDir(), server.ApiBase());
        client.Start();
        client.Run(0.6);
        client.Button("btnMobileLogin")->Click();
        client.Input("EnterMobileNumber")->SetText("9855556666");
        client.Button("btnSendOtp")->Click();
        ASSERT_TRUE(client.Until([&] { return client.X("enterOtpUI") == 0; })) << server.Output();
        client.Input("EnterOtp")->SetText(server.WaitForOtp("9855556666"));
        client.Button("btnVerifyOtp")->Click();
        // The block ends here with the code accepted but no user name sent, which is the state the
        // next client has to pick up.
        ASSERT_TRUE(client.Until([&] { return client.X("signupUpdateProfile") == 0; })) << server.Output();
    }
    Client again(StoreDir(), server.ApiBase());
    again.Start();
    // The stored token leads back to the completion panel and not into the lobby, without a new
    // code being asked for.
    ASSERT_TRUE(again.Until([&] { return again.X("signupUpdateProfile") == 0; })) << server.Output();
    EXPECT_TRUE(again.Active("canvas"));
    EXPECT_FALSE(again.Active("LobbyUI"));
    EXPECT_FALSE(again.Hud());
}

TEST_F(SignInEndToEnd, SessionRefusedInTheLobbyStartsOverAtTheTitleScreen) {
    // Held by pointer so that the server can be ended and replaced while the client keeps running.
    auto server = std::make_unique<DevServer>();
    ASSERT_TRUE(server->Started()) << server->Output();
    Client client(StoreDir(), server->ApiBase());
    client.Start();
    client.Run(0.6);
    client.Button("btnMobileLogin")->Click();
    client.Input("EnterMobileNumber")->SetText("9866667777");
    client.Button("btnSendOtp")->Click();
    ASSERT_TRUE(client.Until([&] { return client.X("enterOtpUI") == 0; }));
    client.Input("EnterOtp")->SetText(server->WaitForOtp("9866667777"));
    client.Button("btnVerifyOtp")->Click();
    ASSERT_TRUE(client.Until([&] { return client.X("signupUpdateProfile") == 0; }));
    // Gives the store a user name, so the later check for an empty one shows an erasure.
    client.Input("EnterUsername")->SetText("gone_77");
    client.Button("btnUpdateProfile")->Click();
    ASSERT_TRUE(client.Until([&] { return client.Active("LobbyUI"); }));

    // The back end loses its data: the session it handed out is unknown now.
    server.reset();
    server = std::make_unique<DevServer>();
    ASSERT_TRUE(server->Started());
    // The replacement has its own base address, so the running client must be pointed at it before
    // the next request.
    GameDefaults::UseSettings({server->ApiBase(), server->ApiBase(), "e2e-dev-access"});
    // Counts calls of the success callback; a refused session must never reach it, so it has to be
    // 0 once the splash, scene 0, is loaded.
    int joined = 0;
    client.Menu()->CustomAutoLogin([&] { ++joined; });
    ASSERT_TRUE(client.Until([&] { return client.Scene() == 0; })) << server->Output();
    EXPECT_EQ(joined, 0);
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    EXPECT_TRUE(GameDefaults::USERNAME().empty()) << "the whole store is erased";
    // The splash brings the menu back, at the title screen.
    client.Run(1.5);
    // The scene is tested first, so the title panel is looked up only once the menu, scene 1, is
    // the current scene again.
    ASSERT_TRUE(client.Until([&] { return client.Scene() == 1 && client.Y("TitleUI") == 0; }));
    EXPECT_FALSE(client.Active("LobbyUI"));
}

} // namespace
} // namespace vexo::testing
