// The realtime session and the lobby against the reference back end: the real menu, socket
// client, HTTP client and session store, driven headless, with other players as bare socket
// peers. Waits of the game run on the manual clock; answers arrive in real time.
#include "DevServer.h"
#include "MenuClient.h"
#include "RealtimePeer.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

namespace vexo::testing {
namespace {

constexpr const char* kFixedOtp = "424242";

// "http://127.0.0.1:PORT/api/" -> "ws://127.0.0.1:PORT".
std::string SocketUrlOf(const std::string& api_base) {
    std::string url = "ws://" + api_base.substr(std::string("http://").size());
    return url.substr(0, url.find('/', 5));
}

std::string PortOf(const std::string& api_base) {
    const std::string host_port = SocketUrlOf(api_base).substr(5);
    return host_port.substr(host_port.rfind(':') + 1);
}

class LobbyEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_root = fs::temp_directory_path() /
                 ("vexo-e2e-lobby-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // A store folder of its own for each client of a test.
    fs::path StoreDir(const std::string& name) {
        fs::path dir = m_root / name;
        fs::create_directories(dir);
        return dir;
    }
    static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--fixed-otp", kFixedOtp};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    static std::unique_ptr<Client> ClientFor(const fs::path& store, DevServer& server) {
        return std::make_unique<Client>(store, server.ApiBase(), false, SocketUrlOf(server.ApiBase()));
    }

    // Signs a new number in through the panels, completing the profile; ends in the lobby with the
    // session registered on the realtime server.
    static void SignIn(Client& client, DevServer& server, const std::string& mobile) {
        client.Start();
        ASSERT_TRUE(client.Until([&] { return client.Y("TitleUI") == 0; })) << "title screen";
        client.Button("btnMobileLogin")->Click();
        client.Input("EnterMobileNumber")->SetText(mobile);
        client.Button("btnSendOtp")->Click();
        ASSERT_TRUE(client.Until([&] { return client.X("enterOtpUI") == 0; })) << server.Output();
        client.Input("EnterOtp")->SetText(kFixedOtp);
        client.Button("btnVerifyOtp")->Click();
        ASSERT_TRUE(client.Until([&] { return client.X("signupUpdateProfile") == 0; })) << server.Output();
        client.Input("EnterUsername")->SetText("player_" + mobile.substr(mobile.size() - 4));
        client.Button("btnUpdateProfile")->Click();
        ASSERT_TRUE(client.Until([&] { return client.Active("LobbyUI"); })) << server.Output();
        ASSERT_TRUE(client.Until([&] { return client.Menu() && client.Menu()->ISRegistred; }, 10s))
            << server.Output();
    }

private:
    fs::path m_root;
};

TEST_F(LobbyEndToEnd, SignInRegistersTheSessionAndAnotherPlayerChangesTheCount) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    auto client = ClientFor(StoreDir("a"), server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110001"));
    ASSERT_TRUE(client->Until([&] { return client->TextOf("txtOnlinePlayerCount").find('1') != std::string::npos; }))
        << client->TextOf("txtOnlinePlayerCount");

    const std::string token = SignInOverApi(server.ApiBase(), "9811110002", kFixedOtp);
    ASSERT_FALSE(token.empty()) << server.Output();
    {
        RealtimePeer peer(SocketUrlOf(server.ApiBase()));
        ASSERT_TRUE(peer.Connected());
        const net::Json joined = peer.Ask("join", {{"token", token}});
        ASSERT_TRUE(joined.is_object()) << server.Output();
        EXPECT_EQ(joined.value("status", -1), 1);
        ASSERT_TRUE(client->Until([&] { return client->TextOf("txtOnlinePlayerCount").find('2') != std::string::npos; }))
            << client->TextOf("txtOnlinePlayerCount");
        peer.Close();
    }
    EXPECT_TRUE(client->Until([&] { return client->TextOf("txtOnlinePlayerCount").find('1') != std::string::npos; }))
        << "the count falls back when the other player leaves: " << client->TextOf("txtOnlinePlayerCount");
}

TEST_F(LobbyEndToEnd, JoinRefusedByTheServerEndsTheSession) {
    auto server = std::make_unique<DevServer>(ServerArgs());
    ASSERT_TRUE(server->Started()) << server->Output();
    const std::string port = PortOf(server->ApiBase());
    auto client = ClientFor(StoreDir("a"), *server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, *server, "9811110003"));

    // The back end comes back on the same address without the session it handed out: the
    // socket reconnects, registers again, and the refused "join" ends the session.
    server.reset();
    server = std::make_unique<DevServer>(ServerArgs({"--port", port}));
    ASSERT_TRUE(server->Started()) << server->Output();
    ASSERT_TRUE(client->Until([&] { return client->Scene() == 0; }, 15s))
        << server->Output() << "socket state " << static_cast<int>(client->Realtime().State()) << " registered "
        << (client->Menu() && client->Menu()->ISRegistred);
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    client->Run(1.5);
    ASSERT_TRUE(client->Until([&] { return client->Scene() == 1 && client->Y("TitleUI") == 0; }));
    EXPECT_FALSE(client->Active("LobbyUI"));
}

} // namespace
} // namespace vexo::testing
