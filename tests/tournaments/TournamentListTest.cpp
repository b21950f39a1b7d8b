// The list of current tournaments: the request and its answers, the cells, and their
// countdowns on the server's clock.
#include "TournamentFixture.h"
#include "engine/ScrollList.h"

#include <gtest/gtest.h>

namespace {

using vexo::net::Json;
using vexo::shell::GameDefaults;
using vexo::testing::FakeHttp;
using vexo::testing::kBase;

// Checks the current tournaments from the lobby button to the texts in the cells, with the
// server's answers made up by the fixture. SignIn has to come first, because it sets the server
// clock that the countdowns are measured against; Run then moves time on by seconds. The times in
// a record choose the texts: a start of 0 reads as running, a registerTill of 0 as already
// registered and -1 as registration over. Other tests cover failed answers, switching tabs,
// closing the screen and the ways to the details and the help.
class TournamentList : public vexo::testing::TournamentFixture {};

TEST_F(TournamentList, TheLobbyButtonOpensTheCurrentTabAndPostsTheToken) {
    SignIn();
    ASSERT_TRUE(ButtonNode("btnTournaments")->Click());
    EXPECT_TRUE(Shown(screen->canvas));
    EXPECT_FALSE(Active("ComingSoonUI")) << "the placeholder no longer answers the button";
    EXPECT_EQ(screen->currentTournamentTab, screen->onGoingTournamentTab.get());
    EXPECT_EQ(taps, 1);
    ASSERT_EQ(Sent("tournaments"), 1);
    EXPECT_EQ(FakeHttp::FieldNames(LastSent("tournaments")), std::vector<std::string>{"token"});
    EXPECT_EQ(FakeHttp::Field(LastSent("tournaments"), "token"), "tk");
    // The loader is up from the request until its answer, so it is looked at on both sides of
    // Answer.
    EXPECT_TRUE(hud_shown);
    EXPECT_EQ(hud_text, "Loading...");
    Answer("tournaments", Answer1(List({Current("A", kServerNow + 2 * kHour, kServerNow + kHour)})));
    EXPECT_FALSE(hud_shown);
    EXPECT_EQ(screen->onGoingTournamentTab->tournamentDatas.size(), 1u);
}

TEST_F(TournamentList, DeveloperModeAddsTheAccessStringLast) {
    SignIn(kServerNow, true);
    ASSERT_TRUE(ButtonNode("btnTournaments")->Click());
    // The names are compared as an ordered list, so the extra field has to come after the token.
    EXPECT_EQ(FakeHttp::FieldNames(LastSent("tournaments")),
              (std::vector<std::string>{"token", "session-data"}));
}

TEST_F(TournamentList, ACellShowsItsTournament) {
    SignIn();
    // The two records differ where the text does: one winner against two for the plural, and
    // registerTill 0 against -1 for the message. The shared duration of 5'400'000 ms is 90
    // minutes, shown as "1 h 30 min".
    OpenList(Answer1(List({Current("A", kServerNow + 2 * kHour, 0, 1), Current("B", 0, -1, 2)})));
    vexo::engine::Node* first = CurrentCell(0);
    EXPECT_EQ(CellText(first, "txtTournamentName"), "Cup A");
    EXPECT_EQ(CellText(first, "txtTournamentRoomSize"), "4 Players");
    EXPECT_EQ(CellText(first, "txtTournamentWinningPrice"), "500");
    EXPECT_EQ(CellText(first, "txtTournamentTotalWinners"), "1 Winner");
    EXPECT_EQ(CellText(first, "txtTournamentEntryFee"), "Fee : 25");
    EXPECT_EQ(CellText(first, "txtTournamentDuration"), "1 h 30 min");
    EXPECT_EQ(CellText(first, "txtPlayerJoined"), "<size=25>12</size>/64");
    EXPECT_EQ(first->FindAs<vexo::engine::Text>("txtPlayerJoined")->PlainText(), "12/64")
        << "the count is drawn as rich text";
    EXPECT_EQ(CellText(first, "txtTournamentMessage"), "You have registered for this event.");
    vexo::engine::Node* second = CurrentCell(1);
    EXPECT_EQ(CellText(second, "txtTournamentTotalWinners"), "2 Winners");
    EXPECT_EQ(CellText(second, "txtTournamentMessage"), "Registration time is over.");
    EXPECT_EQ(CellText(second, "txtTournamentTotalTime"), "OnGoing");
    EXPECT_FALSE(Shown(screen->onGoingTournamentTab->onGoingTournamentText));
}

// The box of a node in its parent's space.
vexo::engine::Rect BoxOf(const vexo::engine::Node& node) {
    vexo::engine::Rect box = node.LocalRect();
    box.x += node.LocalPosition().x;
    box.y += node.LocalPosition().y;
    return box;
}

// The comparisons are strict, so boxes that only touch don't overlap: one from x 0 with width 10
// and one starting at x 10 fail on 10 < 10.
bool Overlap(const vexo::engine::Rect& a, const vexo::engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST_F(TournamentList, CaptionsNameTheBareNumbersWithoutCoveringAText) {
    using Captions = std::vector<std::pair<const char*, bool>>; // name, shown
    // An ASSERT that fails in here leaves only this lambda, so the panels after it are still
    // checked.
    auto check = [](const char* what, vexo::engine::Node* card, const Captions& captions) {
        SCOPED_TRACE(what);
        ASSERT_NE(card, nullptr);
        for (const auto& [caption_name, shown] : captions) {
            SCOPED_TRACE(caption_name);
            auto* caption = card->FindAs<vexo::engine::Text>(caption_name);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->ActiveSelf(), shown);
            EXPECT_FALSE(caption->GetText().empty());
            // Neither another text nor a list of the same panel lies under a caption.
            for (std::size_t i = 0; i < card->ChildCount(); ++i) {
                // BoxOf gives a box in the parent's space, so boxes can be compared only between
                // children of the same card.
                vexo::engine::Node* other = card->Child(i);
                auto* text = dynamic_cast<vexo::engine::Text*>(other);
                const bool list = dynamic_cast<vexo::engine::ScrollList*>(other) != nullptr;
                // A text with nothing in it can't be covered, so it is passed over, as are nodes
                // that are neither text nor list. Whether a node is active isn't asked, so hidden
                // ones with text count too.
                if (other == caption || (!list && (text == nullptr || text->GetText().empty()))) {
                    continue;
                }
                EXPECT_FALSE(Overlap(BoxOf(*caption), BoxOf(*other))) << "covers " << other->Name();
            }
        }
    };
    // A missing cell is passed on as nullptr, which the check reports as a failure instead of
    // crashing here.
    auto card_of = [](vexo::engine::Node* cell) { return cell ? cell->Find("TournamentCard") : nullptr; };
    SignIn();
    // A starts in two hours and B has a start of 0, so only A's cell has a countdown for its
    // caption to name.
    OpenList(Answer1(List({Current("A", kServerNow + 2 * kHour, -1), Current("B", 0, -1)})));
    EXPECT_EQ(CellText(CurrentCell(0), "txtWinUptoCaption"), "Win up to \u20b9");
    check("an upcoming tournament's cell", card_of(CurrentCell(0)),
          {{"txtWinUptoCaption", true}, {"txtPlayerJoinedCaption", true}, {"txtStartsInCaption", true}});
    check("a running tournament's cell", card_of(CurrentCell(1)),
          {{"txtWinUptoCaption", true}, {"txtPlayerJoinedCaption", true}, {"txtStartsInCaption", false}});
    ASSERT_TRUE(ButtonNode("btnHistoryTournamentTab")->Click());
    Answer("tournaments/history",
           Answer1({{"isNext", false},
                    {"tournaments",
                     Json::array({{{"id", "H"}, {"name", "Past"}, {"winUpto", 200}, {"startAt", 0}}})}}));
    check("a past tournament's cell", card_of(screen->historyTournamentTab->myScroller->CellForIndex(0)),
          {{"txtWinUptoCaption", true}, {"txtPlayerJoinedCaption", false}, {"txtStartsInCaption", false}});
    OpenDetails(Details("upcoming", kServerNow + kHour, kServerNow + kHour / 2, false));
    check("the details", details->canvas->Find("TournamentDetailsCard"),
          {{"txtWinUptoCaption", true}, {"txtPlayerJoinedCaption", true}});
    check("the prize distribution", root->Find("prizeDistributionPanel"),
          {{"prizeDistributionHead0", true}, {"prizeDistributionHead1", true}});
    check("the winners", root->Find("winnersPanel"),
          {{"winnersHead0", true}, {"winnersHead1", true}, {"winnersHead2", true}});
}

// The day figure is rounded while the hours are what is left over from whole days. 36 hours are
// 1.5 days and 12 hours over, shown as "2d 12h"; a second later it is just under 1.5 days, so "1d
// 11h 59m 59s". 30 hours are 1.25 days and give "1d 6h". Below a day, as with 12 hours or 61
// seconds, there is no day part.
TEST_F(TournamentList, StartCountdownsFollowTheServerClock) {
    struct Case {
        const char* name;
        std::int64_t ahead;
        const char* first;
        const char* a_second_later;
    };
    const Case cases[] = {
        {"30 hours", 30 * kHour, "1d 6h 0m 0s ", "1d 5h 59m 59s "},
        {"12 hours", 12 * kHour, "12h 0m 0s ", "11h 59m 59s "},
        {"36 hours: 1.5 days round to 2", 36 * kHour, "2d 12h 0m 0s ", "1d 11h 59m 59s "},
        {"61 seconds", 61'000, "0h 1m 1s ", "0h 1m 0s "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SignIn();
        OpenList(Answer1(List({Current("A", kServerNow + c.ahead, -1)})));
        // Read before any time has run, so the cell has to show its countdown as soon as it is
        // filled.
        EXPECT_EQ(CellText(CurrentCell(0), "txtTournamentTotalTime"), c.first);
        Run(1.0);
        EXPECT_EQ(CellText(CurrentCell(0), "txtTournamentTotalTime"), c.a_second_later);
    }
}

TEST_F(TournamentList, AMachineClockHoursOffChangesNoCountdown) {
    // The server says it is seven hours earlier than this machine thinks.
    const auto machine_now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // The start at server_now + 30 h is only 23 hours ahead by the machine's clock, and the
    // registration's end is almost five hours past. A countdown that used the machine's clock
    // would therefore show different texts from those expected below.
    const std::int64_t server_now = machine_now - 7 * kHour;
    SignIn(server_now);
    OpenList(Answer1(List({Current("A", server_now + 30 * kHour, server_now + 2 * kHour + 5 * 60'000)})));
    EXPECT_EQ(CellText(CurrentCell(0), "txtTournamentTotalTime"), "1d 6h 0m 0s ");
    EXPECT_EQ(CellText(CurrentCell(0), "txtTournamentMessage"),
              "Registration will be closed after 0d 2h 5m ");
}

// The message is renewed once a minute, counted from when the cell was filled. It starts with 26 h
// 1 min 30 s left, shown as "1d 2h 1m". After 59 seconds only 26 h 0 min 31 s are left but the
// text still says 1m; at 60 seconds it is renewed and says 0m.
TEST_F(TournamentList, TheRegistrationCountdownCountsEveryMinute) {
    SignIn();
    OpenList(Answer1(List({Current("A", kServerNow + 50 * kHour, kServerNow + 26 * kHour + 90'000)})));
    vexo::engine::Node* cell = CurrentCell(0);
    EXPECT_EQ(CellText(cell, "txtTournamentMessage"), "Registration will be closed after 1d 2h 1m ");
    Run(59.0);
    EXPECT_EQ(CellText(cell, "txtTournamentMessage"), "Registration will be closed after 1d 2h 1m ");
    Run(1.0);
    EXPECT_EQ(CellText(cell, "txtTournamentMessage"), "Registration will be closed after 1d 2h 0m ");
}

TEST_F(TournamentList, CountdownsStopWhenTheListCloses) {
    SignIn();
    OpenList(Answer1(List({Current("A", kServerNow + 2 * kHour, kServerNow + kHour)})));
    // The cell is fetched while the list is open, since closing it drops the tournaments and the
    // test still needs the node afterwards.
    vexo::engine::Node* cell = CurrentCell(0);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(ButtonNode("btnTournamentBack")->Click());
    EXPECT_FALSE(Shown(screen->canvas));
    EXPECT_EQ(screen->currentTournamentTab, nullptr);
    EXPECT_TRUE(screen->onGoingTournamentTab->tournamentDatas.empty());
    // Taken after the close, so the text may change during closing but not in the five seconds
    // that follow.
    const std::string frozen = CellText(cell, "txtTournamentTotalTime");
    Run(5.0);
    EXPECT_EQ(CellText(cell, "txtTournamentTotalTime"), frozen) << "a hidden cell runs no countdown";
}

TEST_F(TournamentList, ARecycledCellDropsTheCountdownOfItsLastTournament) {
    SignIn();
    OpenList(Answer1(List({Current("A", kServerNow + 2 * kHour, kServerNow + kHour)})));
    auto& tab = *screen->onGoingTournamentTab;
    vexo::engine::Node* cell = CurrentCell(0);
    vexo::tournaments::ReadProblems problems;
    // The same cell filled again with a running tournament of a registered player.
    tab.tournamentDatas[0] = vexo::tournaments::ReadTournamentData(Current("B", 0, 0), problems);
    tab.myScroller->ReloadData();
    // If the list had handed out another node, a countdown left running on the old one would go
    // unnoticed.
    ASSERT_EQ(CurrentCell(0), cell);
    // Gives a leftover countdown of A three seconds in which to write over B's texts.
    Run(3.0);
    EXPECT_EQ(CellText(cell, "txtTournamentTotalTime"), "OnGoing");
    EXPECT_EQ(CellText(cell, "txtTournamentMessage"), "You have registered for this event.");
}

// Each answer has its own mix of effects. Only an empty list shows the notice; status 2 raises a
// warning where status 0 raises a toast; status 3 leaves the list on show and ends the session.
// The quotes inside the expected texts are there because the message is shown as JSON text.
TEST_F(TournamentList, Answers) {
    struct Case {
        const char* name;
        std::string body;
        bool list_shown;
        bool notice;
        std::vector<std::string> toasts;
        std::vector<std::string> warnings;
        bool session_ended;
    };
    const Case cases[] = {
        {"an empty list shows the notice", Answer1(List({})), true, true, {}, {}, false},
        {"no text at all", "", false, false, {"somethingWentWrong"}, {}, false},
        {"a refusal toasts the message as JSON text",
         Refusal(0, "Try later"),
         false,
         false,
         {"\"Try later\""},
         {},
         false},
        {"status 2 closes the list with a notice",
         Refusal(2, "Maintenance"),
         false,
         false,
         {},
         {"Status / \"Maintenance\""},
         false},
        {"status 3 ends the session", Refusal(3, "Session expired"), true, false, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Warnings and loaded scenes are cleared here and toasts in SignIn, so each row sees only
        // its own.
        Restart();
        SignIn();
        OpenList(c.body);
        EXPECT_EQ(Shown(screen->onGoingTournamentTab->canvas), c.list_shown);
        EXPECT_EQ(Shown(screen->onGoingTournamentTab->onGoingTournamentText), c.notice);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(SessionEnded(), c.session_ended);
        // Whatever the answer was, the loader must not stay up.
        EXPECT_FALSE(hud_shown);
    }
}

// The table above looks only at the tab's canvas; this one looks at the canvas of the screen
// around it.
TEST_F(TournamentList, StatusTwoHidesTheWholeScreen) {
    SignIn();
    OpenList(Refusal(2, "Maintenance"));
    EXPECT_FALSE(Shown(screen->canvas));
}

TEST_F(TournamentList, SwitchingTabsAndBackReloadsTheList) {
    SignIn();
    OpenList(Answer1(List({Current("A", 0, 0)})));
    ASSERT_TRUE(ButtonNode("btnHistoryTournamentTab")->Click());
    EXPECT_TRUE(screen->onGoingTournamentTab->tournamentDatas.empty()) << "a hidden tab drops its list";
    EXPECT_FALSE(Shown(screen->onGoingTournamentTab->canvas));
    EXPECT_TRUE(Shown(screen->historyTournamentTab->canvas));
    // The history request is still unanswered here, and a second tap on the tab already shown must
    // not send another.
    ASSERT_TRUE(ButtonNode("btnHistoryTournamentTab")->Click());
    EXPECT_EQ(Sent("tournaments/history"), 1) << "the shown tab is not loaded again";
    ASSERT_TRUE(ButtonNode("btnOnGoingTournamentTab")->Click());
    // The first request came from opening the screen, the second from coming back to a tab whose
    // list had been dropped.
    EXPECT_EQ(Sent("tournaments"), 2);
}

TEST_F(TournamentList, ACellOpensItsDetails) {
    SignIn();
    OpenList(Answer1(List({Current("A", 0, 0), Current("B", 0, 0)})));
    // The second cell is used so that a button wired to the first tournament would ask for A and
    // fail the count below.
    auto* button = CurrentCell(1)->FindAs<vexo::engine::Button>("btnTournament");
    ASSERT_TRUE(button->Click());
    EXPECT_FALSE(Shown(screen->canvas));
    EXPECT_TRUE(Shown(details->canvas));
    EXPECT_EQ(Sent("tournaments/B"), 1);
}

TEST_F(TournamentList, TheInfoButtonShowsTheHelpPages) {
    SignIn();
    OpenList(Answer1(List({})));
    ASSERT_TRUE(ButtonNode("btnTournamentInfo")->Click());
    // The help popup belongs to the details part, so the button on the list screen has to reach
    // across to it.
    EXPECT_TRUE(Shown(details->helpPopup->canvas));
}

} // namespace
