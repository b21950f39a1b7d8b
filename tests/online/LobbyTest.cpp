// The lobby's online choices on the real menu layout, with the fake socket client as the game
// server and the fake API answering the session check that runs before every online step.
#include "online/Lobby.h"

#include "engine/Dropdown.h"
#include "engine/Toggle.h"
#include "shell/GameDefaults.h"
#include "support/MenuFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using vexo::engine::Dropdown;
using vexo::engine::Toggle;
using vexo::net::Json;
using vexo::online::Lobby;
using vexo::shell::GameDefaults;
using vexo::shell::TitleScreen;

// Walks the menu by button name and checks what each online choice leaves behind: the static
// TitleScreen and Lobby fields, the stored defaults, the messages on the fake socket and the
// recorder lists. A typical test signs in, sets the balance, opens a panel, sets its toggles and
// fee, and clicks the step. Join, create and play steps then wait for the session check, so their
// effects appear after Confirm, while prize pools and player counts go straight to the socket. One
// test often runs a table of cases, and since the statics outlive a menu, each case must set or
// clear whatever it compares.
class LobbyTest : public vexo::testing::MenuFixture {
protected:
    // The fields are static and would carry over from the test before. The zeros, the empty
    // strings and AIMODE also serve as "not written yet" marks: a join has to replace them, and a
    // refused step has to leave them. This runs once per test, not once per SignIn, so the cases
    // inside a loop still share the statics.
    void SetUp() override {
        MenuFixture::SetUp();
        TitleScreen::GameMode = TitleScreen::GAMEMODE::AIMODE;
        TitleScreen::NoOfPlayer = 2;
        TitleScreen::NoOfWinners = 1;
        TitleScreen::pvtNoOfPlayer = 2;
        TitleScreen::LocalColor = 0;
        TitleScreen::RoomCode.clear();
        TitleScreen::ISRandomJoin = false;
        TitleScreen::ISCounerMode = false;
        TitleScreen::IsTimerMode = false;
        TitleScreen::RandomJoinPlayer = 0;
        TitleScreen::RandomWinners = 0;
        TitleScreen::RandomJoinAmount = 0;
        TitleScreen::TournamentID.clear();
        Lobby::BatAmount = 0;
    }

    // Keeps a pointer to the attached lobby so that a test can call it directly where no button
    // leads to the method. The component belongs to the menu, so the pointer is good for the menu
    // it was last attached to.
    void AttachParts(TitleScreen& m) override { lobby = &m.Attach<Lobby>(); }

    // A signed-in player in the lobby, the realtime connection up, the recorders emptied.
    void SignIn(bool developer_mode = false) {
        // The order matters: the key is stored before the menu starts, the start-up session check
        // and version check are answered next, and the socket connects last. The recorders are
        // emptied after all that.
        GameDefaults::AUTH_KEY("tk");
        StartMenu(developer_mode);
        Answer("auto-login", Ok(Record(true, "tk")));
        AnswerVersion();
        socket.SimulateConnect();
        // Tests compare whole lists and exact counts, such as one "app_version" request after a
        // click, so the start-up traffic has to go. The lists warnings, toasts and loaded_scenes
        // are not emptied here; a test that signs in repeatedly clears those itself.
        socket.ClearSent();
        recorder.hud_calls.clear();
        analytics.Clear();
        taps = 0;
        http.sent.clear();
    }
    void Credit(float wallet, float winnings) {
        // Both amounts are written outright, not added, so a second call replaces the first. Call
        // it before opening a mode panel, which shows the balance as it opens.
        GameDefaults::WALLET(wallet);
        GameDefaults::WINAMOUNT(winnings);
    }
    // The session check that an online step starts.
    void Confirm() { Answer("auto-login", Ok(Record(true, "tk"))); }
    void Click(const char* name) {
        // An ASSERT in a helper returns from the helper and not from the test. It keeps the next
        // line from using a null node, but the calling test goes on and may report further
        // failures that follow from this one.
        ASSERT_NE(ButtonNode(name), nullptr) << name;
        EXPECT_TRUE(ButtonNode(name)->Click()) << name << " is not on screen";
    }
    // The private rooms' panel, whose opening checks the version.
    void OpenPrivateRooms() {
        Click("btnPrivateRoom");
        AnswerVersion();
    }
    // Tests use the result without a null check, so a name must match the layout exactly,
    // including spellings such as "Toggels".
    Toggle* ToggleNode(const std::string& name) { return root->FindAs<Toggle>(name); }
    Dropdown* List(const char* name) { return root->FindAs<Dropdown>(name); }
    void ChooseFee(const char* list, int fee) {
        Dropdown* dropdown = List(list);
        const auto& options = dropdown->Options();
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i] == "\u20b9" + std::to_string(fee)) {
                dropdown->SetValue(static_cast<int>(i));
                return;
            }
        }
        ADD_FAILURE() << fee << " is not offered by " << list;
    }
    // Searches from the newest message back, so an earlier one of the same name is passed over.
    // The pointer leads into the fake socket's own record: read it before more is sent or the
    // record is cleared. Null means that nothing of that name was sent since the last clear.
    const vexo::net::FakeSocketIoClient::Emitted* LastEmit(const std::string& name) {
        for (auto it = socket.Sent().rbegin(); it != socket.Sent().rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }
    // Numbers travel as text: "2" passes and 2 fails. Naming the key makes the failure easier to
    // read than a mismatch of two whole payloads.
    static void ExpectAllStrings(const Json& payload) {
        ASSERT_TRUE(payload.is_object());
        for (const auto& [key, value] : payload.items()) {
            EXPECT_TRUE(value.is_string()) << key << " is sent as " << value.dump();
        }
    }

    Lobby* lobby = nullptr;
};

// The public join: which side and toggles give which table size and paid places.
TEST_F(LobbyTest, PublicJoinSendsTheChosenSizes) {
    struct Case {
        const char* name;
        bool multi;
        const char* players_toggle;
        const char* winners_toggle; // nullptr: as the panel leaves it
        int players;
        int winners;
    };
    // The single side pays one place whatever the size. On the multi side 4 players may have 2 or
    // 3 places, while 3 players always give 2, so the last row names no winners toggle. It also
    // follows rows that chose 4 players, which shows that the earlier choice does not linger.
    const Case cases[] = {
        {"single side, first size", false, "SinglePlayerToggels_0", nullptr, 2, 1},
        {"single side, second size", false, "SinglePlayerToggels_1", nullptr, 3, 1},
        {"single side, third size", false, "SinglePlayerToggels_2", nullptr, 4, 1},
        {"multi side, 4 players 3 places", true, "MultiPlayerToggels_1", "MultiWinnerToggels_1", 4, 3},
        {"multi side, 4 players 2 places", true, "MultiPlayerToggels_1", "MultiWinnerToggels_0", 4, 2},
        {"multi side, 3 players", true, "MultiPlayerToggels_0", nullptr, 3, 2},
    };
    // One menu serves all the rows, because loading a scene is recorded here and the menu stays
    // usable. The lists compared as a whole are emptied at the top of each pass.
    SignIn();
    Credit(100, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaded_scenes.clear();
        recorder.hud_calls.clear();
        Click("btnPlayOnline");
        ASSERT_TRUE(Active("PlayWithMoneyUI"));
        if (c.multi) {
            // The single side needs no click, since the panel opens on it.
            Click("btnMultiWinner");
        }
        ToggleNode(c.players_toggle)->SetIsOn(true);
        if (c.winners_toggle) {
            ToggleNode(c.winners_toggle)->SetIsOn(true);
        }
        ToggleNode("MoneyColorToggles_2")->SetIsOn(true);
        ChooseFee("dropdownMoneyAmount", 50);
        Click("btnJoinRandomMoney");
        EXPECT_TRUE(loaded_scenes.empty()) << "nothing happens before the session is confirmed";
        Confirm();
        EXPECT_EQ(TitleScreen::RandomJoinPlayer, c.players);
        EXPECT_EQ(TitleScreen::RandomWinners, c.winners);
        EXPECT_EQ(TitleScreen::RandomJoinAmount, 50);
        EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::ONLINE);
        EXPECT_TRUE(TitleScreen::ISRandomJoin);
        EXPECT_FALSE(TitleScreen::ISCounerMode);
        EXPECT_FALSE(TitleScreen::IsTimerMode);
        // The digit at the end of "MoneyColorToggles_2" is the colour index. It has to reach both
        // the running choice and the stored last colour.
        EXPECT_EQ(TitleScreen::LocalColor, 2);
        EXPECT_EQ(GameDefaults::LASTCOLOR(), 2);
        EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
        // Scene 3 is the table for public and private rooms. The counter and timer modes load 5, a
        // tournament loads 4, and an ended session goes back to 0.
        EXPECT_EQ(loaded_scenes, std::vector<int>{3});
    }
}

// The analytics call reports the fee and size as they stood before the join wrote its own.
TEST_F(LobbyTest, PublicJoinReportsTheChoiceBeforeItsStep) {
    SignIn();
    Credit(500, 0);
    // The old values 4 and 300 differ on purpose from what the panel will choose, 2 players at 20.
    // Had the join written its fields first, the event would carry 2 and 20, and the two orders
    // could be told apart.
    TitleScreen::NoOfPlayer = 4;
    Lobby::BatAmount = 300;
    Click("btnPlayOnline");
    ChooseFee("dropdownMoneyAmount", 20);
    Click("btnJoinRandomMoney");
    Confirm();
    ASSERT_EQ(analytics.Events().size(), 1u);
    EXPECT_EQ(analytics.Events()[0].name, "Play with friends");
    // A vector of pairs, so the order of the parameters is compared along with their values.
    const std::vector<std::pair<std::string, std::string>> reported{{"Bet amount", "300"},
                                                                    {"playercount", "4"}};
    EXPECT_EQ(analytics.Events()[0].parameters, reported);
    EXPECT_EQ(TitleScreen::NoOfPlayer, 2);
    EXPECT_EQ(Lobby::BatAmount, 20);
}

// Three players leave room for two paid places, so going back to three must both lock the place
// toggles and undo a three-place choice made while four was on. The test takes that path: 3
// players, 4 players with 3 places, then 3 players again.
TEST_F(LobbyTest, ThreePlayersForceTwoPlacesAndLockThem) {
    SignIn();
    Click("btnPlayOnline");
    Click("btnMultiWinner");
    Toggle* three = ToggleNode("MultiPlayerToggels_0");
    Toggle* four = ToggleNode("MultiPlayerToggels_1");
    Toggle* two_places = ToggleNode("MultiWinnerToggels_0");
    Toggle* three_places = ToggleNode("MultiWinnerToggels_1");
    EXPECT_FALSE(two_places->Interactable()) << "the panel opens on 3 players";
    EXPECT_FALSE(three_places->Interactable());

    four->SetIsOn(true);
    EXPECT_TRUE(two_places->IsOn());
    EXPECT_TRUE(two_places->Interactable());
    EXPECT_TRUE(three_places->Interactable());
    three_places->SetIsOn(true);

    three->SetIsOn(true);
    // The two sizes exclude each other, and so do the two place toggles: turning one on has to
    // turn its neighbour off without a second call.
    EXPECT_FALSE(four->IsOn());
    EXPECT_TRUE(two_places->IsOn());
    EXPECT_FALSE(three_places->IsOn());
    EXPECT_FALSE(two_places->Interactable());
    EXPECT_FALSE(three_places->Interactable());
    EXPECT_FALSE(three_places->OnTap({})) << "a locked place toggle ignores taps";
}

// The chosen size is the toggle that can't be tapped, and its neighbours can. Choosing the third
// size therefore frees the first and locks the third, and opening the panel again must bring back
// the first arrangement.
TEST_F(LobbyTest, OpeningThePublicPanelResetsTheToggles) {
    SignIn();
    Click("btnPlayOnline");
    ToggleNode("SinglePlayerToggels_2")->SetIsOn(true);
    EXPECT_TRUE(ToggleNode("SinglePlayerToggels_0")->Interactable())
        << "a size left behind can be chosen again";
    EXPECT_FALSE(ToggleNode("SinglePlayerToggels_2")->Interactable());
    Click("btnCloseRandomMoney");
    EXPECT_FALSE(Active("PlayWithMoneyUI"));

    Click("btnPlayOnline");
    EXPECT_TRUE(ToggleNode("SinglePlayerToggels_0")->IsOn());
    EXPECT_FALSE(ToggleNode("SinglePlayerToggels_0")->Interactable());
    EXPECT_TRUE(ToggleNode("SinglePlayerToggels_1")->Interactable());
    EXPECT_TRUE(ToggleNode("SinglePlayerToggels_2")->Interactable());
    // The multi side is hidden at this point but still has to be ready, with its first size, 3
    // players, as the chosen one.
    EXPECT_FALSE(ToggleNode("MultiPlayerToggels_0")->Interactable());
    EXPECT_TRUE(ToggleNode("MultiPlayerToggels_1")->Interactable());
    EXPECT_TRUE(Active("SingleWinnerPanel"));
    EXPECT_FALSE(Active("MultiWinnerPanel"));
    EXPECT_EQ(List("dropdownMoneyAmount")->Value(), 0);
}

// Winnings plus deposit against the fee, in every mode that checks it.
TEST_F(LobbyTest, WalletCheckComparesTheSumWithTheFee) {
    struct Case {
        const char* name;
        const char* open;
        const char* list;
        const char* play;
        int fee;
        float wallet;
        float winnings;
        bool accepted;
        int scene;
    };
    // Each refused row lies half a rupee under its fee and each accepted row exactly on it: 2000 +
    // 999.5 = 2999.5 fails against 3000, and 2000 + 1000 passes. The balance is put in the wallet,
    // in the winnings or split over both, so a check that read just one of them would fail. Halves
    // are exact in a float, so rounding plays no part.
    const Case cases[] = {
        {"public, half a rupee short", "btnPlayOnline", "dropdownMoneyAmount", "btnJoinRandomMoney", 3000,
         2000, 999.5f, false, 3},
        {"public, exactly the fee", "btnPlayOnline", "dropdownMoneyAmount", "btnJoinRandomMoney", 3000, 2000,
         1000, true, 3},
        {"counter, half a rupee short", "btnCounterMode", "dropdownCounterAmount", "btnPlayCounter", 3000, 0,
         2999.5f, false, 5},
        {"counter, exactly the fee", "btnCounterMode", "dropdownCounterAmount", "btnPlayCounter", 3000, 3000,
         0, true, 5},
        {"timer, short", "btnTimerMode", "dropdownTimerModeAmount", "btnPlayTimer", 10, 9.5f, 0, false, 5},
        {"timer, exactly the fee", "btnTimerMode", "dropdownTimerModeAmount", "btnPlayTimer", 10, 5, 5, true,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignIn(/*developer_mode=*/true); // no play-time window
        Credit(c.wallet, c.winnings);
        Click(c.open);
        ChooseFee(c.list, c.fee);
        Click(c.play);
        Confirm();
        if (c.accepted) {
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(loaded_scenes, std::vector<int>{c.scene});
            EXPECT_EQ(TitleScreen::RandomJoinAmount, c.fee);
        } else {
            // A refusal shows the same sentence as a warning and as a toast, and it comes before
            // the loading display, so there is nothing to hide afterwards.
            EXPECT_EQ(warnings,
                      std::vector<std::string>{"Alert / You dont have enough credit in main wallet."});
            EXPECT_EQ(toasts, std::vector<std::string>{"You dont have enough credit in main wallet."});
            EXPECT_TRUE(loaded_scenes.empty());
            EXPECT_TRUE(recorder.hud_calls.empty());
        }
        // Each row starts a menu of its own, so this one goes first. The three lists are emptied
        // by hand, or the warning of a refused row would fail the accepted row after it.
        TearDownMenu();
        warnings.clear();
        toasts.clear();
        loaded_scenes.clear();
    }
}

TEST_F(LobbyTest, CounterAndTimerPlaySetTheirFlags) {
    struct Case {
        const char* name;
        const char* open;
        const char* colour;
        const char* play;
        bool counter;
        const char* event;
    };
    const Case cases[] = {
        {"counter", "btnCounterMode", "CounterColorToggles_3", "btnPlayCounter", true, "level_start"},
        {"timer", "btnTimerMode", "TimerModeColorToggles_1", "btnPlayTimer", false, "Tmer Mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignIn(/*developer_mode=*/true);
        Credit(1000, 0);
        // Everything starts out wrong: 4 players and 3 places where the modes use 2 and 1, and the
        // flag of the other mode set. Play has to set its own flag and also clear the other one to
        // pass.
        TitleScreen::NoOfPlayer = 4;
        TitleScreen::NoOfWinners = 3;
        TitleScreen::IsTimerMode = c.counter;
        TitleScreen::ISCounerMode = !c.counter;
        Click(c.open);
        ToggleNode(c.colour)->SetIsOn(true);
        ChooseFee(c.counter ? "dropdownCounterAmount" : "dropdownTimerModeAmount", 100);
        Click(c.play);
        Confirm();
        // Both modes share this GameMode value and scene 5, so the two flags are what tells them
        // apart.
        EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::COUNTERMODE);
        EXPECT_EQ(TitleScreen::ISCounerMode, c.counter);
        EXPECT_EQ(TitleScreen::IsTimerMode, !c.counter);
        EXPECT_EQ(TitleScreen::NoOfPlayer, 2);
        EXPECT_EQ(TitleScreen::NoOfWinners, 1);
        EXPECT_EQ(TitleScreen::RandomJoinPlayer, 2);
        EXPECT_EQ(TitleScreen::RandomWinners, 1);
        EXPECT_EQ(TitleScreen::RandomJoinAmount, 100);
        // Takes the last character of the toggle's name as the expected colour:
        // "CounterColorToggles_3" gives '3' - '0' = 3. This works while the suffix is a single
        // digit.
        EXPECT_EQ(TitleScreen::LocalColor, c.colour[std::string(c.colour).size() - 1] - '0');
        EXPECT_EQ(GameDefaults::LASTCOLOR(), TitleScreen::LocalColor);
        ASSERT_EQ(analytics.EventNames(), std::vector<std::string>{c.event});
        EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
        EXPECT_EQ(loaded_scenes, std::vector<int>{5});
        TearDownMenu();
        loaded_scenes.clear();
    }
}

// The counter and timer modes against the local time of day of the server's clock.
class LobbyTimeTest : public LobbyTest {
protected:
    // The zone is set for the whole process, so TearDown has to put it back. In a POSIX TZ string
    // the sign is reversed: "-5:30" means ahead of UTC. The offset in LocalTime must match it.
    void SetUp() override {
        LobbyTest::SetUp();
        // The text is copied because the pointer from getenv may not outlive the setenv below.
        if (const char* tz = std::getenv("TZ")) {
            m_old_tz = tz;
        }
        // Five and a half hours east of UTC: the window is read in local time, not in UTC.
        ::setenv("TZ", "IST-5:30", 1);
        ::tzset();
    }
    // Restores the zone for later tests in the same process. The second tzset is needed for the C
    // library to take up the restored value.
    void TearDown() override {
        if (m_old_tz) {
            ::setenv("TZ", m_old_tz->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        LobbyTest::TearDown();
    }
    // A moment of 2026-12-23 whose local time of day is h:m:s.
    static std::chrono::system_clock::time_point LocalTime(int h, int m, int s) {
        constexpr long long kDayStartUtc = 1797984000; // 2026-12-23 00:00:00 UTC
        // Subtracting the offset turns a local time into UTC. For 04:00:00 that is 1797984000 +
        // 14400 - 19800 = 1797978600, which is 22:30 UTC on the day before. Code that read the
        // hour in UTC would see 22:30 and find the modes open, so the closed rows catch it.
        constexpr long long kOffset = 5 * 3600 + 30 * 60;
        return std::chrono::system_clock::time_point{
            std::chrono::seconds{kDayStartUtc + h * 3600 + m * 60 + s - kOffset}};
    }

private:
    // Empty means that TZ was not set at all, which is different from set to an empty text;
    // TearDown removes the variable in the first case and restores it in the second.
    std::optional<std::string> m_old_tz;
};

TEST_F(LobbyTimeTest, PlayWindowOfTheCounterAndTimerModes) {
    struct Case {
        const char* name;
        int h, m, s;
        bool developer_mode;
        bool open;
    };
    // The rows sit on both sides of each limit, and the limits themselves are closed: 05:00:00 is
    // shut and 05:00:01 open, 02:59:59 is open and 03:00:00 shut. Around midnight 23:59:59 and
    // 00:00:00 are both shut, with play open again at 00:00:01. Developer mode skips the window,
    // as the last row shows at 04:00:00.
    const Case cases[] = {
        {"04:00:00", 4, 0, 0, false, false},
        {"05:00:00", 5, 0, 0, false, false},
        {"05:00:01", 5, 0, 1, false, true},
        {"12:30:00", 12, 30, 0, false, true},
        {"23:59:58", 23, 59, 58, false, true},
        {"23:59:59", 23, 59, 59, false, false},
        {"00:00:00", 0, 0, 0, false, false},
        {"00:00:01", 0, 0, 1, false, true},
        {"02:59:59", 2, 59, 59, false, true},
        {"03:00:00", 3, 0, 0, false, false},
        {"04:00:00, developer mode", 4, 0, 0, true, true},
    };
    for (const char* open_button : {"btnCounterMode", "btnTimerMode"}) {
        const bool counter = std::string(open_button) == "btnCounterMode";
        const char* panel = counter ? "CounterModePlayerSelectionUI" : "TimerModePlayerSelectionUI";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(open_button) + " at " + c.name);
            SignIn(c.developer_mode);
            // Comes after SignIn because the time is set on the menu that was just started, and
            // right before the click that reads it.
            menu->serverdateTime = LocalTime(c.h, c.m, c.s);
            Click(open_button);
            EXPECT_EQ(Active(panel), c.open);
            // Exactly one of the two appears, and it does so at once: both checks stand before the
            // version request is answered. That request goes out in the closed hours too.
            EXPECT_EQ(Active("TimingUI"), !c.open);
            EXPECT_EQ(taps, 1);
            EXPECT_EQ(Sent("app_version"), c.developer_mode ? 0 : 1)
                << "the version check runs outside developer mode";
            if (!c.developer_mode) {
                AnswerVersion();
            }
            TearDownMenu();
        }
    }
}

TEST_F(LobbyTimeTest, TimingNoticeCloses) {
    SignIn();
    // 04:00 falls in the closed stretch, so the notice opens in place of the panel. Closing the
    // notice must not let the player through to the mode.
    menu->serverdateTime = LocalTime(4, 0, 0);
    Click("btnTimerMode");
    ASSERT_TRUE(Active("TimingUI"));
    Click("btnTimingClose");
    EXPECT_FALSE(Active("TimingUI"));
    EXPECT_FALSE(Active("TimerModePlayerSelectionUI"));
}

// What the lobby's choices look like: the winner tab in use stands out from the other, each
// timed mode says in a line what it is, and Settings dims the lobby as every dialog does.
TEST_F(LobbyTest, TheLobbyShowsItsChoicesPlainly) {
    SignIn(/*developer_mode=*/true);
    // A tab stands out when the other does not share its colour.
    const auto chosen = [&](const std::string& tab) {
        const char* other = tab == "btnSingleWinner" ? "btnMultiWinner" : "btnSingleWinner";
        return ButtonNode(tab.c_str())->GetColor() != ButtonNode(other)->GetColor();
    };
    struct Step {
        const char* click;
        const char* stands_out;
    };
    // The steps build on each other in one open panel. The first click opens it on the single tab,
    // and the next two switch to the other tab and back.
    const Step steps[] = {{"btnPlayOnline", "btnSingleWinner"},
                          {"btnMultiWinner", "btnMultiWinner"},
                          {"btnSingleWinner", "btnSingleWinner"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click);
        Click(step.click);
        EXPECT_TRUE(chosen(step.stands_out));
        EXPECT_EQ(ButtonNode(step.stands_out)->GetColor(), vexo::engine::Color::Rgb(0xffb300));
    }
    Click("btnCloseRandomMoney");
    for (const char* line : {"CounterModePlayerSelectionUILine", "TimerModePlayerSelectionUILine"}) {
        // Looks for one word, so the rest of the line can be reworded freely.
        EXPECT_NE(TextOf(line).find("score"), std::string::npos) << line;
    }
    for (const char* dialog : {"SettingsUI", "MyAccountUI"}) {
        SCOPED_TRACE(dialog);
        // The dialogs are never opened here. Size and colour are read from the layout nodes as
        // they stand, and the dialog's own node is the shade that covers the lobby.
        const vexo::engine::Node* shade = root->Find(dialog);
        ASSERT_NE(shade, nullptr);
        EXPECT_EQ(shade->Size().x, 1080);
        EXPECT_EQ(shade->Size().y, 1920);
        EXPECT_GT(shade->GetColor().a, 0.3f) << "the lobby behind is dimmed";
    }
}

TEST_F(LobbyTest, ModePanelsShowTheBalanceAsItsShortestText) {
    struct Case {
        float wallet;
        float winnings;
        const char* shown;
    };
    // The third row depends on the type of the sum. Added as floats, 0.1f + 0.2f gives the float
    // nearest to 0.3, whose shortest text is "0.3"; added or printed as doubles, the same inputs
    // would show a tail of further digits.
    const Case cases[] = {{100, 12.5f, "\u20b9112.5"},
                          {0, 0, "\u20b90"},
                          {0.1f, 0.2f, "\u20b90.3"},
                          {2999.5f, 0, "\u20b92999.5"}};
    SignIn(/*developer_mode=*/true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Credit(c.wallet, c.winnings);
        // The panel is still open from the previous row when it is clicked again, so the balance
        // has to be refreshed on each click and not just when the panel first appears.
        Click("btnCounterMode");
        EXPECT_EQ(TextOf("counterModeAvailableBalance"), c.shown);
        Click("btnTimerMode");
        EXPECT_EQ(TextOf("timerModeAvailableBalance"), c.shown);
    }
    Click("btnCloseCounter");
    Click("btnCloseTimer");
    EXPECT_FALSE(Active("CounterModePlayerSelectionUI"));
    EXPECT_FALSE(Active("TimerModePlayerSelectionUI"));
    // Two opening clicks for each of the four rows make 8, and the two closing clicks add nothing.
    // A new row in the table means changing the 4.
    EXPECT_EQ(taps, 2 * 4) << "closing the mode panels is silent";
}

TEST_F(LobbyTest, OpeningTheLobbySlidesTheSignInPanelsAwayOverHalfASecond) {
    SignIn();
    // SignIn leaves the lobby showing, so it is hidden first; otherwise the check that the call
    // shows it would prove nothing.
    root->Find("LobbyUI")->SetActive(false);
    const int taps_before = taps;
    lobby->Action_Lobby_Open();
    EXPECT_EQ(taps, taps_before + 1);
    EXPECT_TRUE(Active("LobbyUI"));
    const float start = root->Find("enterOtpUI")->LocalPosition().x;
    Run(0.25);
    const float halfway = root->Find("enterOtpUI")->LocalPosition().x;
    EXPECT_NE(halfway, start) << "the slide has begun";
    EXPECT_NE(halfway, 500) << "the slide takes half a second, not one frame";
    // Brings the total to 0.75 seconds, well past the end of the slide, so the exact resting
    // places can be compared. The three panels leave in different directions.
    Run(0.5);
    EXPECT_FLOAT_EQ(root->Find("enterMobileNoUI")->LocalPosition().y, 600);
    EXPECT_FLOAT_EQ(root->Find("signupUpdateProfile")->LocalPosition().x, -500);
    EXPECT_FLOAT_EQ(root->Find("enterOtpUI")->LocalPosition().x, 500);
}

// Opening a panel fills its lists again. If a fill added to the old entries without clearing them,
// the counts would grow with each of the three rounds.
TEST_F(LobbyTest, ReopeningPanelsNeverDoublesTheLists) {
    SignIn(/*developer_mode=*/true);
    for (int i = 0; i < 3; ++i) {
        Click("btnPlayOnline");
        Click("btnMultiWinner");
        Click("btnSingleWinner");
        Click("btnCounterMode");
        Click("btnTimerMode");
        OpenPrivateRooms();
        Click("btnPvtCreateOpen");
    }
    // Calls the fill directly too, on top of the refills that the buttons cause.
    menu->AddValuesInDropDown();
    EXPECT_EQ(List("dropdownMoneyAmount")->Options().size(), 12u);
    EXPECT_EQ(List("dropdownCounterAmount")->Options().size(), 12u);
    EXPECT_EQ(List("dropdownTimerModeAmount")->Options().size(), 12u);
    EXPECT_EQ(List("dropdownCreateAmount")->Options().size(), 11u);
    EXPECT_EQ(List("dropdownCreateAmount")->Options().front(), "\u20b920");
    EXPECT_EQ(List("dropdownMoneyPlayer")->Options(), std::vector<std::string>{"1 TO 1"});
    EXPECT_EQ(List("dropdownCreatePlayer")->Options(), std::vector<std::string>{"2"});
}

// The two kinds of list differ on purpose: a counter list that is refilled keeps the fee chosen
// before, while the public list goes back to its first entry each time the panel is opened, even
// if it was not closed in between.
TEST_F(LobbyTest, ModeListsKeepTheirSelectionWhenRefilled) {
    SignIn(/*developer_mode=*/true);
    Click("btnCounterMode");
    ChooseFee("dropdownCounterAmount", 500);
    Click("btnCloseCounter");
    Click("btnCounterMode");
    EXPECT_EQ(List("dropdownCounterAmount")->CaptionText(), "\u20b9500");
    // The public list starts over at the first fee.
    Click("btnPlayOnline");
    ChooseFee("dropdownMoneyAmount", 500);
    Click("btnPlayOnline");
    EXPECT_EQ(List("dropdownMoneyAmount")->CaptionText(), "\u20b910");
}

TEST_F(LobbyTest, PlayersWaitingAtAFee) {
    SignIn();
    Click("btnPlayOnline");
    ChooseFee("dropdownMoneyAmount", 150);
    const auto* emitted = LastEmit("get_online_players_in_table");
    ASSERT_NE(emitted, nullptr);
    EXPECT_EQ(emitted->payload, (Json{{"no_of_players", "2"}, {"room_fee", "150"}}));
    ExpectAllStrings(emitted->payload);
    const auto* store = SecurePrefs::Store();
    // The store holds "4" under this key while the message carries the fee 150, so the two values
    // are not interchangeable.
    EXPECT_EQ(store->GetString("bet", ""), "4");
    EXPECT_EQ(store->GetString("playercounting", ""), "2");

    struct Case {
        const char* name;
        Json answer;
        const char* shown;
    };
    const Case cases[] = {
        {"a number", Json{{"count", 12}}, "Players available : 12"},
        {"a string keeps its quotes", Json{{"count", "7"}}, "Players available : \"7\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through 10 first so that choosing 20 is a real change in the second row as well,
        // where 20 is already selected. The answer is then given to the newest request.
        ChooseFee("dropdownMoneyAmount", 10);
        ChooseFee("dropdownMoneyAmount", 20);
        ASSERT_TRUE(socket.AckLast("get_online_players_in_table", Json::array({c.answer})));
        EXPECT_EQ(TextOf("txtOnlinePlayerPerAmount"), c.shown);
    }
    // An answer without a count leaves the text as it was.
    ChooseFee("dropdownMoneyAmount", 50);
    ASSERT_TRUE(socket.AckLast("get_online_players_in_table", Json::array({Json::object()})));
    // The text is still the one from the last row of the table above, which shows that the answer
    // was passed over and not shown as an empty or zero count.
    EXPECT_EQ(TextOf("txtOnlinePlayerPerAmount"), "Players available : \"7\"");
}

TEST_F(LobbyTest, PrizePoolRowsFollowTheAnswerOrder) {
    SignIn();
    Click("btnPlayOnline");
    Click("btnMultiWinner");
    ToggleNode("MultiPlayerToggels_1")->SetIsOn(true);
    ToggleNode("MultiWinnerToggels_1")->SetIsOn(true);
    ChooseFee("dropdownMoneyAmount", 100);
    Click("btnPricePool");
    const auto* emitted = LastEmit("prize_pool");
    ASSERT_NE(emitted, nullptr);
    EXPECT_EQ(emitted->payload, (Json{{"no_of_players", "4"}, {"no_of_winners", "3"}, {"room_fee", "100"}}));
    ExpectAllStrings(emitted->payload);
    // Asking for the prize pool already writes both sizes, before any join.
    EXPECT_EQ(TitleScreen::NoOfPlayer, 4);
    EXPECT_EQ(TitleScreen::NoOfWinners, 3);

    // The ranks are not read: the list's order decides the row.
    const Json three = Json::parse(
        R"([{"status":1,"data":{"pool":[{"rank":3,"amount":40},{"rank":1,"amount":200},{"rank":2,"amount":100}]}}])");
    ASSERT_TRUE(socket.AckLast("prize_pool", three));
    ASSERT_TRUE(Active("PricePoolUI"));
    EXPECT_EQ(TextOf("PricePoolText_0"), "\u20b940");
    EXPECT_EQ(TextOf("PricePoolText_1"), "\u20b9200");
    EXPECT_EQ(TextOf("PricePoolText_2"), "\u20b9100");
    Click("btnClosePricePool");
    EXPECT_FALSE(Active("PricePoolUI"));

    // Fewer places hide the rows left over; more than the rows show what fits.
    Click("btnPricePool");
    ASSERT_TRUE(socket.AckLast(
        "prize_pool",
        Json::parse(R"([{"data":{"pool":[{"rank":1,"amount":150},{"rank":2,"amount":30}]}}])")));
    EXPECT_TRUE(Active("PricePoolText_0"));
    EXPECT_TRUE(Active("PricePoolText_1"));
    EXPECT_FALSE(Active("PricePoolText_2"));
    Click("btnPricePool");
    ASSERT_TRUE(socket.AckLast("prize_pool", Json::parse(R"([{"data":{"pool":[{"amount":1},{"amount":2},)"
                                                         R"({"amount":3},{"amount":4},{"amount":5}]}}])")));
    // The row hidden by the two-place answer has to come back. Of the five amounts the first three
    // are shown, and 4 and 5 are dropped.
    EXPECT_EQ(TextOf("PricePoolText_2"), "\u20b93");
    EXPECT_TRUE(Active("PricePoolText_2"));
}

TEST_F(LobbyTest, CreateRoomSendsItsChoiceAsStrings) {
    SignIn();
    Credit(300, 0);
    Click("btnPrivateRoom");
    // Clicks by hand instead of using OpenPrivateRooms, so that the request can be counted before
    // it is answered.
    EXPECT_EQ(Sent("app_version"), 1) << "opening the private rooms checks the version";
    AnswerVersion();
    Click("btnPvtCreateOpen");
    // The suffix counts from 0 and tables start at 2 players, so "_2" means 4, as "no_of_players"
    // below confirms.
    ToggleNode("PvtJoinPlayerToggle_2")->SetIsOn(true);
    ToggleNode("CreateColorToggles_1")->SetIsOn(true);
    ChooseFee("dropdownCreateAmount", 200);
    Click("btnCreateRoom");
    EXPECT_EQ(LastEmit("createTable"), nullptr) << "nothing is sent before the session is confirmed";
    Confirm();
    const auto* emitted = LastEmit("createTable");
    ASSERT_NE(emitted, nullptr);
    EXPECT_EQ(emitted->payload, (Json{{"token", "tk"}, {"no_of_players", "4"}, {"room_fee", "200"}}));
    ExpectAllStrings(emitted->payload);
    EXPECT_EQ(TitleScreen::pvtNoOfPlayer, 4);
    EXPECT_EQ(TitleScreen::LocalColor, 1);
    EXPECT_EQ(GameDefaults::LASTCOLOR(), 1);
    EXPECT_EQ(analytics.EventNames(), std::vector<std::string>{"Private Room Created"});
    EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
}

TEST_F(LobbyTest, CreateRoomAnswers) {
    struct Case {
        const char* name;
        const char* answer;
        bool panel;
        const char* room_code;
        const char* info;
        std::vector<std::string> hud;
        std::vector<std::string> toasts;
    };
    // A room counts as created when the status is the number 1 and the room is a string; the
    // number 0 is a refusal with its message. Status 2, a quoted "1" and a numeric room match
    // neither, so the old code and the default text stay and no hide call follows.
    const Case cases[] = {
        {"created",
         R"({"status":1,"room":"482913"})",
         true,
         "482913",
         "Share the code with your friends",
         {"show Loading...", "hide success"},
         {}},
        {"refused",
         R"({"status":0,"message":"Server is busy"})",
         false,
         "111111",
         "Server is busy",
         {"show Loading...", "hide failed"},
         {"Server is busy"}},
        {"another status",
         R"({"status":2,"message":"?"})",
         false,
         "111111",
         "Share the code with your friends",
         {"show Loading..."},
         {}},
        {"a quoted status",
         R"({"status":"1","room":"555"})",
         false,
         "111111",
         "Share the code with your friends",
         {"show Loading..."},
         {}},
        {"a numeric room",
         R"({"status":1,"room":555})",
         false,
         "111111",
         "Share the code with your friends",
         {"show Loading..."},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignIn();
        Credit(300, 0);
        // A mark that none of the answers contains, so an untouched code can be told from a new
        // one.
        TitleScreen::RoomCode = "111111";
        OpenPrivateRooms();
        Click("btnPvtCreateOpen");
        Click("btnCreateRoom");
        Confirm();
        ASSERT_TRUE(socket.AckLast("createTable", Json::array({Json::parse(c.answer)})));
        EXPECT_EQ(Active("CreatedRoomUI"), c.panel);
        EXPECT_EQ(TitleScreen::RoomCode, c.room_code);
        EXPECT_EQ(TextOf("txtCreatedRoomInfo"), c.info);
        if (c.panel) {
            EXPECT_EQ(TextOf("txtCreatedRoomCode"), c.room_code);
        }
        EXPECT_EQ(recorder.hud_calls, c.hud);
        EXPECT_EQ(toasts, c.toasts);
        TearDownMenu();
        toasts.clear();
    }
}

// Both answers go to the same menu. The refusal puts "Try later" in the info text, so the success
// after it has to write the sharing text again and can't rely on the layout's default.
TEST_F(LobbyTest, ARefusalIsNotLeftInTheNextCreatedRoom) {
    SignIn();
    Credit(300, 0);
    OpenPrivateRooms();
    Click("btnPvtCreateOpen");
    Click("btnCreateRoom");
    Confirm();
    ASSERT_TRUE(socket.AckLast("createTable", Json::parse(R"([{"status":0,"message":"Try later"}])")));
    Click("btnCreateRoom");
    Confirm();
    ASSERT_TRUE(socket.AckLast("createTable", Json::parse(R"([{"status":1,"room":"700001"}])")));
    EXPECT_EQ(TextOf("txtCreatedRoomInfo"), "Share the code with your friends");
    EXPECT_EQ(TextOf("txtCreatedRoomCode"), "700001");
}

TEST_F(LobbyTest, CreateRoomRefusesAWalletBelowTheFee) {
    SignIn();
    Credit(99.5f, 0);
    OpenPrivateRooms();
    Click("btnPvtCreateOpen");
    ChooseFee("dropdownCreateAmount", 100);
    Click("btnCreateRoom");
    Confirm();
    // The wallet is checked after the session is confirmed but before anything is sent or
    // reported. Unlike in the other modes, the toast here has its own wording, different from the
    // warning.
    EXPECT_EQ(LastEmit("createTable"), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"Alert / You dont have enough credit in main wallet."});
    EXPECT_EQ(toasts, std::vector<std::string>{"Not enough amount in main wallet to create the game."});
    EXPECT_TRUE(analytics.Events().empty());
}

TEST_F(LobbyTest, CreatedRoomIsCopiedSharedAndEntered) {
    SignIn();
    Credit(300, 0);
    // Both flags are set so that entering the room has to clear them; left set, they would mark
    // the table as a timed mode.
    TitleScreen::IsTimerMode = true;
    TitleScreen::ISCounerMode = true;
    OpenPrivateRooms();
    Click("btnPvtCreateOpen");
    Click("btnCreateRoom");
    Confirm();
    ASSERT_TRUE(socket.AckLast("createTable", Json::parse(R"([{"status":1,"room":"4829130575"}])")));
    // Starts the counts after the room exists, so the 3 taps below are copy, share and join. The
    // closing click comes after the count.
    taps = 0;
    recorder.hud_calls.clear();

    Click("btnCreatedRoomCopy");
    EXPECT_EQ(TextOf("txtCreatedRoomCode"), "4829130575");
    EXPECT_EQ(clipboard, std::vector<std::string>{"4829130575"});
    ASSERT_FALSE(recorder.toasts.empty());
    EXPECT_EQ(recorder.toasts.back(), "Code is copied");
    Click("btnCreatedRoomShare");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0], (std::array<std::string, 3>{"Vexo Vadu", "Join the room with 4829130575", " "}));
    Click("btnCreatedRoomJoin");
    EXPECT_FALSE(TitleScreen::IsTimerMode);
    EXPECT_FALSE(TitleScreen::ISCounerMode);
    EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
    // No Confirm stands before this check: entering a room that was just created loads the table
    // without another session check.
    EXPECT_EQ(loaded_scenes, std::vector<int>{3});
    EXPECT_EQ(taps, 3);
    Click("btnCreatedRoomClose");
    EXPECT_FALSE(Active("CreatedRoomUI"));
}

TEST_F(LobbyTest, PrivateJoin) {
    struct Case {
        const char* name;
        float credit;
        const char* code;
        bool loads;
        bool warned;
        bool reported;
    };
    // The rows show the order of the checks. An empty wallet stops the join before the event is
    // reported, and an empty code stops it after the report but before the loading display. The
    // amount is not compared with a fee: half a rupee is enough.
    const Case cases[] = {
        {"half a rupee passes, the server decides", 0.5f, "4829130575", true, false, true},
        {"nothing in the wallet", 0, "4829130575", false, true, false},
        {"an empty code stops silently", 50, "", false, false, true},
    };
    {
        SCOPED_TRACE("a table sent the player back with a refused code");
        // Both fields are set before SignIn because the starting menu reads them: it opens the
        // join panel with the code filled in and resets the flag.
        TitleScreen::RoomCode = "999999";
        TitleScreen::ReturnToJoinByCode = true;
        SignIn();
        ASSERT_TRUE(Active("PvtJoinUI"));
        EXPECT_EQ(InputNode("inpjoinroom")->GetText(), "999999");
        EXPECT_FALSE(TitleScreen::ReturnToJoinByCode) << "once only";
        Click("btnPvtJoinClose");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignIn();
        Credit(c.credit, 0);
        TitleScreen::IsTimerMode = true;
        TitleScreen::RoomCode = "old";
        OpenPrivateRooms();
        Click("btnPvtJoinOpen");
        ASSERT_TRUE(Active("PvtJoinUI"));
        // Opened by its button, the panel starts with an empty field even though RoomCode holds
        // "old". The code is carried over on the way back from a table, not here.
        EXPECT_EQ(InputNode("inpjoinroom")->GetText(), "");
        InputNode("inpjoinroom")->SetText(c.code);
        ToggleNode("PvtJoinColorToggle_3")->SetIsOn(true);
        Click("btnPvtJoinRoom");
        Confirm();
        // Holds for all three rows, so the timer flag is cleared even when the join goes no
        // further. RoomCode, by contrast, changes only when the table loads.
        EXPECT_FALSE(TitleScreen::IsTimerMode);
        EXPECT_EQ(!loaded_scenes.empty(), c.loads);
        EXPECT_EQ(!warnings.empty(), c.warned);
        EXPECT_EQ(analytics.EventNames().size(), c.reported ? 1u : 0u);
        if (c.loads) {
            EXPECT_EQ(loaded_scenes, std::vector<int>{3});
            EXPECT_EQ(TitleScreen::RoomCode, c.code);
            EXPECT_EQ(TitleScreen::LocalColor, 3);
            EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
        } else {
            EXPECT_EQ(TitleScreen::RoomCode, "old");
            EXPECT_TRUE(recorder.hud_calls.empty());
        }
        if (c.warned) {
            EXPECT_EQ(toasts, std::vector<std::string>{"You dont have enough credit in main wallet."});
        }
        TearDownMenu();
        loaded_scenes.clear();
        warnings.clear();
        toasts.clear();
    }
}

TEST_F(LobbyTest, TheJoinFieldTakesTheTenDigitsOfARoomCode) {
    SignIn();
    Credit(50, 0);
    OpenPrivateRooms();
    Click("btnPvtJoinOpen");
    auto* field = InputNode("inpjoinroom");
    EXPECT_EQ(field->CharacterLimit(), 10);
    // Eleven digits against a limit of ten: the last one is cut, also when the text is set from
    // code. The ten that remain must reach RoomCode whole.
    field->SetText("48291305751");
    EXPECT_EQ(field->GetText(), "4829130575") << "a digit past the code is dropped";
    Click("btnPvtJoinRoom");
    Confirm();
    EXPECT_EQ(TitleScreen::RoomCode, "4829130575");
}

TEST_F(LobbyTest, ARefusedSessionCheckRunsNothing) {
    struct Case {
        const char* name;
        bool private_room;
        const char* open;
        const char* step;
    };
    const Case cases[] = {
        {"public join", false, "btnPlayOnline", "btnJoinRandomMoney"},
        {"create room", true, "btnPvtCreateOpen", "btnCreateRoom"},
        {"join room", true, "btnPvtJoinOpen", "btnPvtJoinRoom"},
        {"counter mode", false, "btnCounterMode", "btnPlayCounter"},
        {"timer mode", false, "btnTimerMode", "btnPlayTimer"},
    };
    // One refusal is a well-formed answer with status 0 and the other is not JSON at all. Both
    // have to stop the step in the same way.
    for (const char* refusal : {R"({"status":0,"message":"no","data":{}})", "<html>bad gateway</html>"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " after " + refusal);
            SignIn(/*developer_mode=*/true);
            // Enough for any fee here, and the room code below is filled in for all rows, so that
            // nothing but the refused session can be what stops the step.
            Credit(5000, 0);
            if (c.private_room) {
                OpenPrivateRooms();
            }
            Click(c.open);
            InputNode("inpjoinroom")->SetText("12345");
            Click(c.step);
            Answer("auto-login", refusal);
            EXPECT_TRUE(loaded_scenes.empty());
            EXPECT_TRUE(socket.Sent().empty());
            EXPECT_TRUE(analytics.Events().empty());
            // These two still hold the values from the fixture's SetUp. They are not reset between
            // rows, so a step that wrote them would fail the rows after it too.
            EXPECT_FALSE(TitleScreen::ISRandomJoin);
            EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::AIMODE);
            TearDownMenu();
        }
    }
}

TEST_F(LobbyTest, AnEndedSessionGoesBackToTheStart) {
    SignIn();
    Credit(5000, 0);
    Click("btnPlayOnline");
    Click("btnJoinRandomMoney");
    // Status 3 is more than a refusal: where status 0 leaves the player in the lobby, this one
    // clears the stored key and loads the first scene.
    Answer("auto-login", R"({"status":3,"message":"expired","data":{}})");
    EXPECT_EQ(loaded_scenes, std::vector<int>{0}) << "the session ends; no table is joined";
    EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
}

TEST_F(LobbyTest, TournamentEntryAlwaysPlaysColourZero) {
    SignIn();
    // Colour 3 and both mode flags are set beforehand so that the zero and the cleared flags must
    // come from the call itself.
    TitleScreen::LocalColor = 3;
    GameDefaults::LASTCOLOR(3);
    TitleScreen::ISCounerMode = true;
    TitleScreen::IsTimerMode = true;
    TitleScreen::RandomJoinAmount = 50;
    // Called directly and without Confirm, since the method is the part that runs once the session
    // check has passed.
    lobby->JoinTournamentAfterAutoLogin("T-77");
    EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::TOURNAMENT);
    EXPECT_EQ(TitleScreen::LocalColor, 0);
    EXPECT_EQ(GameDefaults::LASTCOLOR(), 0);
    EXPECT_EQ(TitleScreen::TournamentID, "T-77");
    EXPECT_TRUE(TitleScreen::ISRandomJoin);
    EXPECT_FALSE(TitleScreen::ISCounerMode);
    EXPECT_FALSE(TitleScreen::IsTimerMode);
    EXPECT_EQ(TitleScreen::RandomJoinAmount, 50) << "the public join fields stay as they stand";
    EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
    EXPECT_EQ(loaded_scenes, std::vector<int>{4});
    // The tournament list is not offered yet.
    Click("btnTournaments");
    EXPECT_TRUE(Active("ComingSoonUI"));
}

} // namespace
