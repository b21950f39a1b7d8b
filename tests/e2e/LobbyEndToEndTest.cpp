// The realtime session and the lobby against the reference back end: the real menu, socket
// client, HTTP client and session store, driven headless, with other players as bare socket
// peers. Waits of the game run on the manual clock; answers arrive in real time.
#include "DevServer.h"
#include "MenuClient.h"
#include "RealtimePeer.h"
#include "TimeZones.h"
#include "engine/Dropdown.h"
#include "engine/Text.h"
#include "engine/Toggle.h"
#include "online/Lobby.h"
#include "online/OnLineGameManager.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <unistd.h>

namespace vexo::testing {
namespace {

// Used on both sides: ServerArgs hands it to the server and SignIn types it into the panel, so
// these tests need not wait for a printed code. It must stay six characters long, because
// SignInThroughThePanels asserts that length.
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

// Sets the process's time zone so that the local time of day is now `hours`:minutes, whatever
// the machine's clock says; the zone is put back when the object goes.
class LocalTimeOfDay {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not outlive a change of the variable. The zone belongs to the whole process, so it moves
    // local time for the client and the test alike until the destructor runs.
    LocalTimeOfDay(int hours, int minutes) {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
        }
        ::setenv("TZ", ZoneWhereItIsNow(hours, minutes).c_str(), 1);
        ::tzset();
    }
    // A variable that was not set is removed again rather than set to an empty text, since an
    // empty TZ does not mean the machine's own zone. The final tzset makes the C library take up
    // the restored value.
    ~LocalTimeOfDay() {
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty means TZ was not set at all, which differs from being set to an empty text.
    std::optional<std::string> m_saved;
};

// The tests declare the server before the client, so the client is destroyed first, while its back
// end still runs. Clients must not overlap within a test: the session store, the menu instance and
// the hand-over fields are process-wide, and a Client's destructor shuts the store down.
class LobbyEndToEnd : public ::testing::Test {
protected:
    // A store folder of its own for each client of a test.
    fs::path StoreDir(const std::string& name) {
        // The same name gives the same folder again, and an existing folder is no error, so a
        // later client can open what an earlier one stored. The root differs for each test, so "a"
        // in one test never meets "a" in another.
        fs::path dir = m_root.Path() / name;
        fs::create_directories(dir);
        return dir;
    }
    static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) {
        // The extra arguments go after the fixed code, so a test adds only what it needs, such as
        // a port or a starting balance.
        std::vector<std::string> args = {"--fixed-otp", kFixedOtp};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    static std::unique_ptr<Client> ClientFor(const fs::path& store, DevServer& server) {
        // The last argument matters: with a socket address Client installs the real socket client,
        // without one a recording fake that never reaches the server. The false keeps developer
        // mode off.
        return std::make_unique<Client>(store, server.ApiBase(), false, SocketUrlOf(server.ApiBase()));
    }

    // Signs a new number in through the panels, completing the profile; ends in the lobby with the
    // session registered on the realtime server.
    static void SignIn(Client& client, DevServer& server, const std::string& mobile) {
        // A fatal assertion leaves only the function it stands in. The wrapper here, and the one
        // each test puts around SignIn, pass the stop outwards, so nothing goes on with a client
        // that is not signed in.
        ASSERT_NO_FATAL_FAILURE(SignInThroughThePanels(client, server, mobile, kFixedOtp));
        // The visible lobby does not prove that the realtime registration was answered, so the
        // flag is awaited separately. Menu() is tested first because the instance may be null.
        ASSERT_TRUE(client.Until([&] { return client.Menu() && client.Menu()->ISRegistred; }, 30s))
            << server.Output();
    }

    static engine::Toggle* ToggleOf(Client& client, const char* name) {
        // Null when no node has the name or when the node is of another kind.
        return dynamic_cast<engine::Toggle*>(client.Find(name));
    }
    static engine::Dropdown* ListOf(Client& client, const char* name) {
        return dynamic_cast<engine::Dropdown*>(client.Find(name));
    }
    // The text alone is not enough: the canvas must also be showing, and the message must match
    // exactly.
    static bool Warned(const std::string& text) {
        return shell::WarningScreen::instance && shell::WarningScreen::instance->canvas->ActiveSelf() &&
               shell::WarningScreen::instance->warningText->GetText() == text;
    }
    // The table scene is up with its controller, which makes the join from the hand-over fields.
    static bool TableJoined(Client& client) {
        // The comparison covers both table scenes these tests reach, 3 for the public and private
        // tables and 5 for counter mode. The tests check the exact index themselves.
        return client.Scene() >= 3 && online::OnLineGameManager::Instance != nullptr;
    }
    // The hand-over fields as "name: value" lines.
    static std::string HandOver() {
        using shell::TitleScreen;
        const auto flag = [](bool on) { return std::string(on ? "True" : "False"); };
        // Indexed by the numeric value of GameMode, so the names must keep the order of the enum,
        // and a new mode needs its entry here.
        const char* modes[] = {"AIMODE", "LOCAL", "ONLINE", "PRIVATE", "TOURNAMENT", "COUNTERMODE"};
        // The fields are static, so they can be read after the menu scene has given way to the
        // table, and they also outlive the client that set them. The tests search for these lines
        // word for word, so a change of spelling here must be made there too.
        return std::string("GameMode: ") + modes[static_cast<int>(TitleScreen::GameMode)] + "\n" +
               "ISRandomJoin: " + flag(TitleScreen::ISRandomJoin) + "\n" +
               "ISCounerMode: " + flag(TitleScreen::ISCounerMode) + "\n" +
               "IsTimerMode: " + flag(TitleScreen::IsTimerMode) + "\n" +
               "RandomJoinPlayer: " + std::to_string(TitleScreen::RandomJoinPlayer) + "\n" +
               "RandomWinners: " + std::to_string(TitleScreen::RandomWinners) + "\n" +
               "RandomJoinAmount: " + std::to_string(TitleScreen::RandomJoinAmount) + "\n" +
               "RoomCode: " + TitleScreen::RoomCode + "\n";
    }

private:
    // Destroyed with the fixture, after the test body's clients and servers are gone, so no store
    // is still open when the folder is deleted.
    ScratchFolder m_root{"vexo-e2e-lobby-"};
};

// The client is the first player counted, so its label must go from 1 to 2 and back to 1 as a bare
// peer joins and leaves. Each step waits, because the new count arrives over the socket in real
// time.
TEST_F(LobbyEndToEnd, SignInRegistersTheSessionAndAnotherPlayerChangesTheCount) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    auto client = ClientFor(StoreDir("a"), server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110001"));
    ASSERT_TRUE(client->Until([&] {
        return client->TextOf("txtOnlinePlayerCount").find('1') != std::string::npos;
    })) << client->TextOf("txtOnlinePlayerCount");

    // The second player signs in over HTTP alone, which yields a token without a second Client in
    // the process. The token does not count as a player online until the peer sends it with
    // "join".
    const std::string token = SignInOverApi(server.ApiBase(), "9811110002", kFixedOtp);
    ASSERT_FALSE(token.empty()) << server.Output();
    {
        RealtimePeer peer(SocketUrlOf(server.ApiBase()));
        ASSERT_TRUE(peer.Connected());
        const net::Json joined = peer.Ask("join", {{"token", token}});
        ASSERT_TRUE(joined.is_object()) << server.Output();
        EXPECT_EQ(joined.value("status", -1), 1);
        ASSERT_TRUE(client->Until([&] {
            return client->TextOf("txtOnlinePlayerCount").find('2') != std::string::npos;
        })) << client->TextOf("txtOnlinePlayerCount");
        peer.Close();
    }
    EXPECT_TRUE(client->Until([&] {
        return client->TextOf("txtOnlinePlayerCount").find('1') != std::string::npos;
    })) << "the count falls back when the other player leaves: "
        << client->TextOf("txtOnlinePlayerCount");
}

TEST_F(LobbyEndToEnd, JoinRefusedByTheServerEndsTheSession) {
    auto server = std::make_unique<DevServer>(ServerArgs());
    ASSERT_TRUE(server->Started()) << server->Output();
    // Taken while the first server still exists, since its address goes with it.
    const std::string port = PortOf(server->ApiBase());
    auto client = ClientFor(StoreDir("a"), *server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, *server, "9811110003"));

    // The back end comes back on the same address without the session it handed out: the
    // socket reconnects, registers again, and the refused "join" ends the session.
    server.reset();
    // The old server has to be reset beforehand: an assignment alone would build the new one
    // first, while the old one still held the port. The new server gets a fresh data folder, which
    // is why it does not know the client's token.
    server = std::make_unique<DevServer>(ServerArgs({"--port", port}));
    ASSERT_TRUE(server->Started()) << server->Output();
    // Scene 0 is the splash, where the client lands once its session has ended.
    ASSERT_TRUE(client->Until([&] { return client->Scene() == 0; }, 30s))
        << server->Output() << "socket state " << static_cast<int>(client->Realtime().State())
        << " registered " << (client->Menu() && client->Menu()->ISRegistred);
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
    // Carries the manual clock past the splash's own wait of one second, so that the menu can
    // load.
    client->Run(1.5);
    ASSERT_TRUE(client->Until([&] { return client->Scene() == 1 && client->Y("TitleUI") == 0; }));
    EXPECT_FALSE(client->Active("LobbyUI"));
}

TEST_F(LobbyEndToEnd, PublicTableShowsTheServersPrizePoolAndHandsTheChoiceToTheTableScene) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    auto client = ClientFor(StoreDir("a"), server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110004"));

    client->Button("btnPlayOnline")->Click();
    ASSERT_TRUE(client->Until([&] { return client->Active("PlayWithMoneyUI"); }));
    client->Button("btnMultiWinner")->Click();
    ToggleOf(*client, "MultiPlayerToggels_1")->SetIsOn(true); // four players
    ToggleOf(*client, "MultiWinnerToggels_1")->SetIsOn(true); // three paid places
    ListOf(*client, "dropdownMoneyAmount")->SetValue(1);      // 20 rupees
    // No other player has chosen this table, so the expected count is 0. Waiting for the exact
    // text also makes sure the answer for the new choice has arrived.
    ASSERT_TRUE(client->Until([&] {
        return client->TextOf("txtOnlinePlayerPerAmount") == "Players available : 0";
    })) << client->TextOf("txtOnlinePlayerPerAmount");

    // 4 x 20 less the 10 % commission is 72, paid 50/30/20 with the rounding to the first place.
    client->Button("btnPricePool")->Click();
    ASSERT_TRUE(client->Until([&] { return client->Active("PricePoolUI"); })) << server.Output();
    // Of 72, half is 36, 30 % is 21.6 and 20 % is 14.4. Cut to whole rupees these make 36 + 21 +
    // 14 = 71, and the rupee left over lifts the first place to 37. The escape takes exactly four
    // hex digits, so the figures after it are plain text.
    EXPECT_EQ(client->TextOf("PricePoolText_0"), "\u20b937");
    EXPECT_EQ(client->TextOf("PricePoolText_1"), "\u20b921");
    EXPECT_EQ(client->TextOf("PricePoolText_2"), "\u20b914");
    client->Button("btnClosePricePool")->Click();

    client->Button("btnJoinRandomMoney")->Click();
    ASSERT_TRUE(client->Until([&] { return TableJoined(*client); })) << server.Output();
    EXPECT_EQ(client->Scene(), 3);
    const std::string handed = HandOver();
    for (const char* line : {"GameMode: ONLINE", "ISRandomJoin: True", "ISCounerMode: False",
                             "RandomJoinPlayer: 4", "RandomWinners: 3", "RandomJoinAmount: 20"}) {
        EXPECT_NE(handed.find(line), std::string::npos) << line << " in\n" << handed;
    }
}

// The client takes the first seat and a bare peer the second, which starts the game; only then is
// the client's leaving tested. The fee shows as the fall from 100.00 to 90.00.
TEST_F(LobbyEndToEnd, LeavingAStartedTableShowsTheFeeTakenInTheLobby) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    auto client = ClientFor(StoreDir("a"), server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110011"));
    EXPECT_EQ(client->TextOf("txtLobbyWallet"), "\u20b9100.00");

    client->Button("btnPlayOnline")->Click();
    ASSERT_TRUE(client->Until([&] { return client->Active("PlayWithMoneyUI"); }));
    client->Button("btnJoinRandomMoney")->Click(); // two players, one winner, 10 rupees
    ASSERT_TRUE(client->Until([&] { return TableJoined(*client); })) << server.Output();
    // The client must be seated before the peer asks for a table, so that the peer is the one who
    // fills it.
    ASSERT_TRUE(client->Until([&] { return online::OnLineGameManager::Instance->IsJoinSuccess; }, 30s))
        << server.Output();

    const std::string token = SignInOverApi(server.ApiBase(), "9811110012", kFixedOtp);
    ASSERT_FALSE(token.empty()) << server.Output();
    RealtimePeer peer(SocketUrlOf(server.ApiBase()));
    ASSERT_TRUE(peer.Connected());
    ASSERT_EQ(peer.Ask("join", {{"token", token}}).value("status", -1), 1);
    // The choice has to equal the client's own, two players, one winner and 10 rupees, for both to
    // be put at the same table.
    const net::Json seated =
        peer.Ask("joinPublicTabel",
                 {{"token", token}, {"no_of_players", "2"}, {"no_of_winners", "1"}, {"room_fee", "10"}});
    ASSERT_EQ(seated.value("status", -1), 1) << seated.dump();
    ASSERT_TRUE(client->Until([&] { return online::OnLineGameManager::Instance->ISGameStarted; }, 30s))
        << server.Output();

    // Back opens the exit dialog of a started table; leaving it returns to the menu, which reads
    // the balances again.
    client->PressTableBack();
    // PressTableBack only sets a flag, which the key hook clears when it is read. This frame lets
    // the table scene see the key.
    client->Run(1.0 / 60.0);
    ASSERT_TRUE(client->Until([&] { return client->Active("ExitYes"); }));
    client->Button("ExitYes")->Click();
    ASSERT_TRUE(client->Until([&] { return client->Scene() == 1 && client->Active("LobbyUI"); }, 30s))
        << server.Output();
    EXPECT_TRUE(client->Until([&] { return client->TextOf("txtLobbyWallet") == "\u20b990.00"; }, 30s))
        << client->TextOf("txtLobbyWallet");
    // Asks the server for its own record with the client's token, so the fee is proved to be
    // booked there and not merely shown in the label.
    const net::Json record = PostForm(server.ApiBase(), "auto-login", {{"token", GameDefaults::AUTH_KEY()}});
    EXPECT_EQ(record["data"].value("main_wallet", std::string{}), "90.00") << record.dump();
}

TEST_F(LobbyEndToEnd, ShortBalanceIsRefusedInTheLobby) {
    DevServer server(ServerArgs({"--demo-balance", "5"}));
    ASSERT_TRUE(server.Started()) << server.Output();
    auto client = ClientFor(StoreDir("a"), server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110005"));

    client->Button("btnPlayOnline")->Click();
    ASSERT_TRUE(client->Until([&] { return client->Active("PlayWithMoneyUI"); }));
    client->Button("btnJoinRandomMoney")->Click(); // the first fee, 10 rupees, against 5
    ASSERT_TRUE(client->Until([&] { return Warned("You dont have enough credit in main wallet."); }));
    EXPECT_EQ(shell::WarningScreen::instance->title->GetText(), "Alert");
    // Gives a wrongly started join three seconds of game time to show itself before the scene is
    // checked.
    client->Run(3.0);
    EXPECT_EQ(client->Scene(), 1) << "no table is joined";
    EXPECT_FALSE(shell::TitleScreen::ISRandomJoin);
}

TEST_F(LobbyEndToEnd, PrivateRoomCreatedByOnePlayerIsJoinedByCodeByAnother) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    std::string code;
    {
        // The creator lives in a block of its own, so it is shut down before the guest's client
        // takes over the process-wide state. Only the code is carried out of the block.
        auto creator = ClientFor(StoreDir("creator"), server);
        ASSERT_NO_FATAL_FAILURE(SignIn(*creator, server, "9811110006"));
        creator->Button("btnPrivateRoom")->Click();
        ASSERT_TRUE(creator->Until([&] { return creator->Active("PrivateRoomUI"); }));
        creator->Button("btnPvtCreateOpen")->Click();
        ASSERT_TRUE(creator->Until([&] { return creator->Active("PvtCreateUI"); }));
        ListOf(*creator, "dropdownCreateAmount")->SetValue(2); // 100 rupees, the whole demo balance
        creator->Button("btnCreateRoom")->Click();
        ASSERT_TRUE(creator->Until([&] { return creator->Active("CreatedRoomUI"); })) << server.Output();
        code = creator->TextOf("txtCreatedRoomCode");
        ASSERT_EQ(code.size(), 10u) << code;
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
        creator->Button("btnCreatedRoomCopy")->Click();
        ASSERT_FALSE(creator->clipboard.empty());
        EXPECT_EQ(creator->clipboard.back(), code);
        creator->Button("btnCreatedRoomShare")->Click();
        ASSERT_FALSE(creator->shared.empty());
        EXPECT_EQ(creator->shared.back(), "Join the room with " + code);
    }
    // The field is static and outlives the creator. Left as it was, it could satisfy the check at
    // the end without the guest having handed over any code.
    shell::TitleScreen::RoomCode.clear();

    auto guest = ClientFor(StoreDir("guest"), server);
    ASSERT_NO_FATAL_FAILURE(SignIn(*guest, server, "9811110007"));
    guest->Button("btnPrivateRoom")->Click();
    ASSERT_TRUE(guest->Until([&] { return guest->Active("PrivateRoomUI"); }));
    guest->Button("btnPvtJoinOpen")->Click();
    ASSERT_TRUE(guest->Until([&] { return guest->Active("PvtJoinUI"); }));
    guest->Input("inpjoinroom")->SetText(code);
    guest->Button("btnPvtJoinRoom")->Click();
    ASSERT_TRUE(guest->Until([&] { return TableJoined(*guest); })) << server.Output();
    EXPECT_EQ(guest->Scene(), 3);
    EXPECT_NE(HandOver().find("RoomCode: " + code), std::string::npos) << HandOver();
}

// The server starts before the zone is changed and keeps the environment it was given, so only the
// client's local time moves. One signed-in client tries both hours, which shows that the window is
// judged again at each click.
TEST_F(LobbyEndToEnd, CounterModeOpensOnlyInItsPlayWindowOfTheServersClock) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    auto client = ClientFor(StoreDir("a"), server);
    {
        // Four in the morning where the player is: closed.
        LocalTimeOfDay night(4, 0);
        ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110008"));
        client->Button("btnCounterMode")->Click();
        ASSERT_TRUE(client->Until([&] { return client->Active("TimingUI"); }));
        EXPECT_FALSE(client->Active("CounterModePlayerSelectionUI"));
        client->Button("btnTimingClose")->Click();
    }
    {
        // The night object is already gone, so this one saves the original zone and not the
        // night's. The two must not overlap.
        LocalTimeOfDay noon(12, 0);
        client->Button("btnCounterMode")->Click();
        ASSERT_TRUE(client->Until([&] { return client->Active("CounterModePlayerSelectionUI"); }));
        EXPECT_FALSE(client->Active("TimingUI"));
        client->Button("btnPlayCounter")->Click();
        ASSERT_TRUE(client->Until([&] { return TableJoined(*client); })) << server.Output();
    }
    // Counter mode has a table scene of its own, 5 instead of the 3 of the other tables.
    EXPECT_EQ(client->Scene(), 5);
    const std::string handed = HandOver();
    for (const char* line : {"GameMode: COUNTERMODE", "ISCounerMode: True", "IsTimerMode: False",
                             "RandomJoinPlayer: 2", "RandomWinners: 1", "RandomJoinAmount: 10"}) {
        EXPECT_NE(handed.find(line), std::string::npos) << line << " in\n" << handed;
    }
}

// A peer joins first and stays connected, so it sees the count rise to 2 with the client and fall
// to 1 at logout. The client's own state could not show that the server noticed.
TEST_F(LobbyEndToEnd, LogoutClosesTheConnectionAndTheNextStartShowsTheTitleScreen) {
    DevServer server(ServerArgs());
    ASSERT_TRUE(server.Started()) << server.Output();
    const std::string token = SignInOverApi(server.ApiBase(), "9811110010", kFixedOtp);
    ASSERT_FALSE(token.empty()) << server.Output();
    RealtimePeer watcher(SocketUrlOf(server.ApiBase()));
    ASSERT_TRUE(watcher.Connected());
    ASSERT_EQ(watcher.Ask("join", {{"token", token}}).value("status", -1), 1);

    // Kept in a variable because both runs open the same folder: the second stands for a restart
    // of the same installation.
    const fs::path store = StoreDir("a");
    {
        auto client = ClientFor(store, server);
        ASSERT_NO_FATAL_FAILURE(SignIn(*client, server, "9811110009"));
        ASSERT_TRUE(watcher.SawCount(2)) << server.Output();
        client->Button("btnSettings")->Click();
        client->Button("btnLogOut")->Click();
        ASSERT_TRUE(client->Until([&] { return client->Scene() == 0; }));
        // Closed, not waiting to reconnect: a logout must not bring the connection back by itself.
        EXPECT_EQ(client->Realtime().State(), net::ConnectionState::Closed);
        EXPECT_TRUE(watcher.SawCount(1)) << "the server saw the player go";
    }
    // The first client is destroyed by now, so its store is free to be opened again. A session
    // still kept on disk would show here as a lobby or a filled key.
    auto again = ClientFor(store, server);
    again->Start();
    ASSERT_TRUE(again->Until([&] { return again->Y("TitleUI") == 0; }));
    EXPECT_FALSE(again->Active("LobbyUI"));
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
}

} // namespace
} // namespace vexo::testing
