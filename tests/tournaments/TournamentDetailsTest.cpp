// The details screen: its figures, the status views, the join request, play, and the popups.
#include "TournamentFixture.h"
#include "engine/Image.h"

#include <gtest/gtest.h>

namespace {

using vexo::net::Json;
using vexo::shell::TitleScreen;
using vexo::testing::FakeHttp;

// The fixture supplies the sign-in, the faked server answers and the recorded toasts and scenes.
// The lookup added here goes through a view because the status views reuse control names such as
// "leaderboardButton".
class TournamentDetailsTest : public vexo::testing::TournamentFixture {
protected:
    // The view must exist, because the result of the first `Find` is used without a null check.
    vexo::engine::Button* DetailsButton(const char* view, const char* name) {
        return details->canvas->Find(view)->FindAs<vexo::engine::Button>(name);
    }
};

TEST_F(TournamentDetailsTest, FillsTheScreen) {
    SignIn();
    // The last argument is the number of winners. With 1 the label must drop its plural, "1
    // Winner", while the four players keep theirs.
    OpenDetails(Details("completed", kServerNow - kHour, -1, true, 1));
    EXPECT_EQ(details->txtTournamentName->GetText(), "Diwali Cup");
    EXPECT_EQ(details->txtTotalPlayer->GetText(), "4 Players");
    EXPECT_EQ(details->txtPricePool->GetText(), "2500 Prize Pool");
    EXPECT_EQ(details->txtTotalWinners->GetText(), "1 Winner");
    EXPECT_EQ(details->txtTotalWinAmount->GetText(), "1000");
    EXPECT_EQ(details->txtDuration->GetText(), "2 h");
    EXPECT_EQ(details->txtPlayerJoined->GetText(), "<size=25>7</size>/32");
    EXPECT_EQ(details->txtPlayerJoined->PlainText(), "7/32") << "the count is drawn as rich text";
    EXPECT_EQ(TitleScreen::NoOfPlayer, 4) << "the next tournament table has the tournament's size";
    EXPECT_EQ(details->tournamentDetailsData.id, "T-1");
    // This has to be an ASSERT: the lines below read index 1 and would run past the end of a
    // shorter list.
    ASSERT_EQ(details->tournamentDetailsData.prizeDatas.size(), 2u);
    EXPECT_EQ(details->tournamentDetailsData.prizeDatas[1].rank, "2") << "numbers are taken as text";
    EXPECT_EQ(details->tournamentDetailsData.prizeDatas[1].amount, "600");
    // The id travels in the path, so the token is the only form field of this request.
    EXPECT_EQ(FakeHttp::FieldNames(LastSent("tournaments/T-1")), std::vector<std::string>{"token"});
}

// What the details say before a player joins: the fee on the Join button, why the
// leaderboard is greyed, and a prize pool that nobody has paid into yet.
TEST_F(TournamentDetailsTest, TheDetailsSayWhatJoiningCostsAndWhatIsNotOpenYet) {
    struct Case {
        const char* name;
        int fee;
        int pool;
        const char* join;
        const char* pool_text;
    };
    const Case cases[] = {
        {"a fee, players registered", 50, 2500, "Join \u00b7 \u20b950", "2500 Prize Pool"},
        {"nobody registered yet", 10, 0, "Join \u00b7 \u20b910", "Prize pool grows with registrations"},
        {"a free tournament", 0, 0, "Join \u00b7 Free", "Prize pool grows with registrations"},
    };
    SignIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json data = Details("upcoming", kServerNow + kHour, kServerNow + kHour, false);
        // Fee and pool are overwritten in the fixture's JSON, so the other fields stay equal in
        // each case. A fee of 0 selects the word "Free", and a pool of 0 replaces the amount with
        // a sentence.
        data["tournament"]["entryFee"] = c.fee;
        data["tournament"]["prizePool"] = c.pool;
        OpenDetails(data);
        vexo::engine::Node* view = details->canvas->Find("UpComingTournamentStatus");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->FindAs<vexo::engine::Text>("joinButtonText")->GetText(), c.join);
        const auto* reason = view->FindAs<vexo::engine::Text>("txtLeaderboardReason");
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(reason->ActiveInHierarchy());
        EXPECT_EQ(reason->GetText(), "Opens when the tournament starts");
        EXPECT_EQ(details->txtPricePool->GetText(), c.pool_text);
        details->Hide();
    }
}

// All four views are searched for all nine control names, so a control left visible in the wrong
// view fails the test just as a missing one does.
TEST_F(TournamentDetailsTest, EachStatusShowsItsView) {
    struct Case {
        const char* name;
        const char* status;
        std::int64_t registerTill;
        bool isJoined;
        // The shown controls, by view/control, and the clickable leaderboard.
        std::vector<std::string> shown;
        const char* clickable_leaderboard; // view whose leaderboard button takes taps, or ""
    };
    const std::int64_t open = kServerNow + kHour;
    // For an upcoming tournament, `registerTill` and `isJoined` together decide about the Join
    // button. It appears only when the time lies ahead and the player has not joined. A time of 0
    // or -1 hides it, and so does having joined while registration is still open.
    const Case cases[] = {
        {"upcoming, open, not joined",
         "upcoming",
         open,
         false,
         {"Up/joinButton", "Up/prizeDistributionButton", "Up/leaderboardButton", "Up/timerContainer"},
         ""},
        {"upcoming, joined",
         "upcoming",
         open,
         true,
         {"Up/prizeDistributionButton", "Up/leaderboardButton", "Up/timerContainer"},
         ""},
        {"upcoming, registered",
         "upcoming",
         0,
         false,
         {"Up/prizeDistributionButton", "Up/leaderboardButton", "Up/timerContainer"},
         ""},
        {"upcoming, registration over",
         "upcoming",
         -1,
         false,
         {"Up/prizeDistributionButton", "Up/leaderboardButton", "Up/timerContainer"},
         ""},
        {"running, joined",
         "ongoing",
         0,
         true,
         {"On/tournamentStatus", "On/playTournamentButton", "On/prizeDistibutionButton",
          "On/leaderboardButton"},
         "On"},
        {"running, not joined",
         "ongoing",
         -1,
         false,
         {"On/tournamentStatus", "On/prizeDistibutionButton", "On/leaderboardButton"},
         "On"},
        {"completed",
         "completed",
         -1,
         true,
         {"Co/tournamentStatus", "Co/prizeDistributionButton", "Co/leaderboardButton"},
         "Co"},
        {"settled",
         "settled",
         -1,
         true,
         {"Se/winnersButton", "Se/prizePoolButton", "Se/leaderboardButton"},
         "Se"},
    };
    const std::vector<std::pair<std::string, std::string>> views = {{"Up", "UpComingTournamentStatus"},
                                                                    {"On", "OnGoingTournamentStatus"},
                                                                    {"Co", "CompletedTournamentStatus"},
                                                                    {"Se", "SettledTournamentStatus"}};
    // "prizeDistributionButton" and "prizeDistibutionButton" are two different node names: the
    // running view uses the second, the upcoming and completed views the first. Lookup is by exact
    // name, so changing a spelling here alone would lose that control from the result.
    const std::vector<std::string> controls = {
        "joinButton",       "prizeDistributionButton", "leaderboardButton",      "timerContainer",
        "tournamentStatus", "playTournamentButton",    "prizeDistibutionButton", "winnersButton",
        "prizePoolButton"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over, so controls switched on by the previous status cannot carry into
        // this one.
        Restart();
        SignIn();
        OpenDetails(Details(c.status, kServerNow + 2 * kHour, c.registerTill, c.isJoined));
        std::vector<std::string> shown;
        for (const auto& [tag, view] : views) {
            for (const std::string& control : controls) {
                if (Shown(details->canvas->Find(view)->Find(control))) {
                    shown.push_back(tag + "/" + control);
                }
            }
            auto* leaderboard = DetailsButton(view.c_str(), "leaderboardButton");
            // Being visible is not enough: the upcoming view shows its leaderboard button but it
            // must not take taps. The check therefore needs both conditions, and it is made for
            // each view, so a tappable button in a second view also fails.
            const bool takes_taps = Shown(leaderboard) && leaderboard->Interactable();
            EXPECT_EQ(takes_taps, tag == c.clickable_leaderboard) << view;
        }
        // The loops collect names by view and control order, while the table lists them as is
        // easiest to read. Sorting both makes the comparison independent of order.
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> expected = c.shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(TournamentDetailsTest, StatusTexts) {
    SignIn();
    OpenDetails(Details("ongoing", 0, 0, true));
    EXPECT_EQ(details->onGoingStatus->tournamentStatus->GetText(), "Tournament is running.");
    // The screen is not hidden in between, so this load has to switch off the running view itself.
    OpenDetails(Details("completed", 0, -1, true));
    EXPECT_EQ(details->completedStatus->tournamentStatus->GetText(), "Tournament is completed.");
    EXPECT_FALSE(Shown(details->onGoingStatus->tournamentStatus)) << "a reload shows one view only";
}

// The start is 3 s ahead. After 1 s the text reads 2 s, and after 3 s it reads zero, still with
// one request sent. The reload comes with the following tick, which the final 1.1 s covers.
TEST_F(TournamentDetailsTest, TheUpcomingCountdownReloadsTheScreenAtTheStart) {
    SignIn();
    OpenDetails(Details("upcoming", kServerNow + 3'000, kServerNow + 1'000, false));
    EXPECT_EQ(details->upComingStatus->txtStartTimer->GetText(), "0h 0m 3s ");
    Run(1.0);
    EXPECT_EQ(details->upComingStatus->txtStartTimer->GetText(), "0h 0m 2s ");
    Run(2.0);
    EXPECT_EQ(details->upComingStatus->txtStartTimer->GetText(), "0h 0m 0s ");
    EXPECT_EQ(Sent("tournaments/T-1"), 1);
    Run(1.1);
    // The next step answers this second request, so the test cannot go on without it.
    ASSERT_EQ(Sent("tournaments/T-1"), 2) << "the start reached loads the tournament again";
    EXPECT_TRUE(Shown(details->canvas));
    Answer("tournaments/T-1", Answer1(Details("ongoing", 0, 0, true)));
    EXPECT_TRUE(Shown(details->onGoingStatus->playTournamentButton));
    EXPECT_FALSE(Shown(details->upComingStatus->timerContainer));
}

// Ten seconds is well past the start at 3 s. A countdown that survived `Hide` would have sent a
// second load by then, so the count of 1 shows that it stopped for good, beyond what the running
// flag says.
TEST_F(TournamentDetailsTest, HidingStopsTheCountdown) {
    SignIn();
    OpenDetails(Details("upcoming", kServerNow + 3'000, kServerNow + 1'000, false));
    ASSERT_TRUE(details->upComingStatus->CountdownRunning());
    details->Hide();
    EXPECT_FALSE(details->upComingStatus->CountdownRunning());
    Run(10.0);
    EXPECT_EQ(Sent("tournaments/T-1"), 1);
    EXPECT_FALSE(Shown(details->canvas));
}

// A refusal shows the server's text in quotes, while an empty body and an unknown status both give
// the general message. Status 3 gives no toast and ends the session instead.
TEST_F(TournamentDetailsTest, DetailsAnswers) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> toasts;
        bool session_ended;
    };
    const Case cases[] = {
        {"no text", "", {"somethingWentWrong"}, false},
        {"a refusal", Refusal(0, "No such tournament"), {"\"No such tournament\""}, false},
        {"status 3", Refusal(3, "expired"), {}, true},
        {"a status no view shows", Answer1(Details("paused", 0, 0, false)), {"somethingWentWrong"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SignIn();
        // `Show` is called directly because the answer itself is what varies here, including
        // bodies that never open the screen.
        details->Show("T-1");
        Answer("tournaments/T-1", c.body);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(SessionEnded(), c.session_ended);
        if (!c.session_ended) {
            EXPECT_FALSE(Shown(details->canvas));
        }
        // The loading overlay must come down on each of these paths, also when the session ends.
        // Otherwise it would stay up with nothing left to remove it.
        EXPECT_FALSE(hud_shown);
    }
}

// Only an accepted join loads the details again. A refusal and an empty answer close the screen
// after their toast, and status 3 ends the session without one.
TEST_F(TournamentDetailsTest, JoinAnswers) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> toasts;
        bool reloads;
        bool screen_stays;
        bool session_ended;
    };
    const Case cases[] = {
        {"accepted: the message with its quotes, then a reload",
         Answer1(Json::object(), "Joined"),
         {"\"Joined\""},
         true,
         true,
         false},
        {"refused: not enough money",
         Refusal(0, "Insufficient balance"),
         {"\"Insufficient balance\""},
         false,
         false,
         false},
        {"no text", "", {"somethingWentWrong"}, false, false, false},
        {"status 3", Refusal(3, "expired"), {}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SignIn();
        OpenDetails(Details("upcoming", kServerNow + 5 * kHour, kServerNow + kHour, false));
        // The Join button is there to click only because the details say not joined with
        // registration open for another hour.
        ASSERT_TRUE(details->upComingStatus->joinButton->Click());
        const auto& join = LastSent("tournaments/join");
        EXPECT_EQ(FakeHttp::FieldNames(join), (std::vector<std::string>{"token", "id"}));
        EXPECT_EQ(FakeHttp::Field(join, "id"), "T-1");
        EXPECT_TRUE(hud_shown);
        Answer("tournaments/join", c.body);
        EXPECT_EQ(toasts, c.toasts);
        // The count includes the load that opened the screen, so 2 means one reload. That reload
        // is left unanswered, and the screen must stay visible while it waits.
        EXPECT_EQ(Sent("tournaments/T-1"), c.reloads ? 2 : 1);
        EXPECT_EQ(SessionEnded(), c.session_ended);
        // Once the session has ended, the visibility of this screen is not compared, so
        // `screen_stays` has no effect in the status 3 case.
        if (!c.session_ended) {
            EXPECT_EQ(Shown(details->canvas), c.screen_stays);
        }
    }
}

// The button goes away because of the reloaded data, so the second answer has to carry the new
// state: joined, with `registerTill` at 0.
TEST_F(TournamentDetailsTest, AJoinReloadShowsTheNewRegistration) {
    SignIn();
    OpenDetails(Details("upcoming", kServerNow + 5 * kHour, kServerNow + kHour, false));
    ASSERT_TRUE(details->upComingStatus->joinButton->Click());
    Answer("tournaments/join", Answer1(Json::object(), "Joined"));
    Answer("tournaments/T-1", Answer1(Details("upcoming", kServerNow + 5 * kHour, 0, true)));
    EXPECT_FALSE(Shown(details->upComingStatus->joinButton));
}

TEST_F(TournamentDetailsTest, PlayChecksTheSessionThenEntersTheTournamentTable) {
    SignIn();
    TitleScreen::RandomJoinAmount = 50;
    OpenDetails(Details("ongoing", 0, 0, true));
    ASSERT_TRUE(details->onGoingStatus->playTournamentButton->Click());
    EXPECT_EQ(taps, 1);
    // The tap only sends the session check. The table is entered when that check is answered, so a
    // session that has ended cannot lead into a game.
    EXPECT_TRUE(loaded_scenes.empty()) << "nothing before the session check";
    Answer("auto-login", Ok(Record(true, "tk")));
    // These static fields carry the choice over to the next scene, so each one that could hold a
    // value from an earlier game is checked. `NoOfPlayer` comes from the loaded details, not from
    // the tap.
    EXPECT_EQ(TitleScreen::GameMode, TitleScreen::GAMEMODE::TOURNAMENT);
    EXPECT_EQ(TitleScreen::TournamentID, "T-1");
    EXPECT_TRUE(TitleScreen::ISRandomJoin);
    EXPECT_FALSE(TitleScreen::ISCounerMode);
    EXPECT_FALSE(TitleScreen::IsTimerMode);
    EXPECT_EQ(TitleScreen::LocalColor, 0);
    EXPECT_EQ(TitleScreen::NoOfPlayer, 4);
    EXPECT_EQ(loaded_scenes, std::vector<int>{4});
}

// The details open by themselves only when three things hold as the menu starts: the mode is
// TOURNAMENT, an id is set and there is a session token. Each of the other cases breaks exactly
// one of them.
TEST_F(TournamentDetailsTest, TheMenuAfterATournamentTableOpensThatTournamentOverTheLobby) {
    struct Case {
        const char* name;
        TitleScreen::GAMEMODE mode;
        const char* id;
        bool opens;
        bool signed_in = true; // the menu starts with the session's token
    };
    const Case cases[] = {
        {"back from a tournament table", TitleScreen::GAMEMODE::TOURNAMENT, "T-1", true},
        {"tournament mode without a tournament", TitleScreen::GAMEMODE::TOURNAMENT, "", false},
        {"another game chosen since", TitleScreen::GAMEMODE::ONLINE, "T-1", false},
        {"an offline game chosen since", TitleScreen::GAMEMODE::AIMODE, "T-1", false},
        {"the session ended at the table, then a new sign-in", TitleScreen::GAMEMODE::TOURNAMENT, "T-1",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // Both statics must be in place before `StartMenu`, and they follow `Restart` so that
        // starting over cannot undo them.
        TitleScreen::GameMode = c.mode;
        TitleScreen::TournamentID = c.id;
        // The menu starts without a token and gets one only afterwards. Mode and id are still
        // those of the old tournament, yet entering the lobby must not load it for whoever signs
        // in now.
        if (!c.signed_in) {
            vexo::shell::GameDefaults::AUTH_KEY("");
            StartMenu();
            vexo::shell::GameDefaults::AUTH_KEY("tk");
            menu->EnterLobby(); // as a sign-in ends
            EXPECT_FALSE(Shown(details->canvas));
            for (const auto& p : http.pending) {
                EXPECT_NE(FakeHttp::PathOf(p.request, vexo::testing::kBase), "tournaments/T-1");
            }
            continue;
        }
        vexo::shell::GameDefaults::AUTH_KEY("tk");
        StartMenu();
        // Answering the session check removes it from the pending list, so what is collected below
        // is only what entering the lobby has sent.
        Answer("auto-login", Ok(Record(true, "tk")));
        std::vector<std::string> open;
        for (const auto& p : http.pending) {
            open.push_back(FakeHttp::PathOf(p.request, vexo::testing::kBase));
        }
        if (!c.opens) {
            EXPECT_EQ(open, std::vector<std::string>{"app_version"});
            AnswerVersion();
            EXPECT_FALSE(Shown(details->canvas));
            continue;
        }
        // The order matters here as well: the details are requested before the version. It is an
        // ASSERT because both requests are answered next.
        ASSERT_EQ(open, (std::vector<std::string>{"tournaments/T-1", "app_version"}));
        Answer("tournaments/T-1", Answer1(Details("ongoing", 0, 0, true)));
        AnswerVersion();
        EXPECT_TRUE(Shown(details->canvas));
        EXPECT_TRUE(Shown(details->onGoingStatus->leaderboardButton));
        EXPECT_TRUE(Active("LobbyUI")) << "the lobby stays under the details";
        // Showing the lobby again in the same menu (another sign-in) opens nothing more.
        details->Hide();
        // Mode and id have not changed since the first time, so an empty pending list shows that
        // the automatic opening happens once per menu.
        menu->EnterLobby();
        EXPECT_TRUE(http.pending.empty());
        EXPECT_FALSE(Shown(details->canvas));
    }
}

// The 3 given to `Details` is the number of winners, and it must reach the leaderboard together
// with the id. In the upcoming view the same button refuses the click, so the recorded list keeps
// its single entry.
TEST_F(TournamentDetailsTest, TheLeaderboardGetsTheTournamentAndItsPaidPlaces) {
    SignIn();
    OpenDetails(Details("completed", 0, -1, true, 3));
    ASSERT_TRUE(details->completedStatus->leaderboardButton->Click());
    EXPECT_EQ(leaderboards, (std::vector<std::pair<std::string, int>>{{"T-1", 3}}));
    OpenDetails(Details("upcoming", kServerNow + kHour, -1, false, 3));
    EXPECT_FALSE(details->upComingStatus->leaderboardButton->Click()) << "no leaderboard before the start";
    EXPECT_EQ(leaderboards.size(), 1u);
}

TEST_F(TournamentDetailsTest, BackReturnsToTheList) {
    SignIn();
    OpenDetails(Details("completed", 0, -1, true));
    ASSERT_TRUE(ButtonNode("btnTournamentDetailsBack")->Click());
    EXPECT_FALSE(Shown(details->canvas));
    EXPECT_TRUE(Shown(screen->canvas));
    // The path is that of the list, not of the details. A count of 1 shows that going back reuses
    // the loaded list and does not fetch it again.
    EXPECT_EQ(Sent("tournaments"), 1);
}

// No request is answered after the click: the rows come from the prizes that arrived with the
// details. The winners popup differs in this, as it loads its own data.
TEST_F(TournamentDetailsTest, ThePrizeDistributionListsThePrizes) {
    SignIn();
    OpenDetails(Details("settled", 0, -1, true));
    ASSERT_TRUE(details->settledStatus->prizePoolButton->Click());
    auto& popup = *details->prizeDistributionPopup;
    EXPECT_TRUE(Shown(popup.canvas));
    ASSERT_EQ(popup.Count(), 2);
    // Cells count from zero, so index 1 is the second prize. Its rank and amount are the same
    // values the details data holds.
    vexo::engine::Node* row = popup.myScroller->CellForIndex(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->FindAs<vexo::engine::Text>("rank")->GetText(), "2");
    EXPECT_EQ(row->FindAs<vexo::engine::Text>("amount")->GetText(), "600");
    ASSERT_TRUE(ButtonNode("btnPrizeDistributionClose")->Click());
    EXPECT_FALSE(Shown(popup.canvas));
}

TEST_F(TournamentDetailsTest, TheWinnersPopupLoadsTheWinners) {
    SignIn();
    OpenDetails(Details("settled", 0, -1, true));
    ASSERT_TRUE(details->settledStatus->winnersButton->Click());
    auto& popup = *details->winnersPopup;
    EXPECT_TRUE(Shown(popup.canvas));
    // The popup is already visible before this answer arrives. One amount is text and the other a
    // number, and both forms must be accepted for the two rows to appear.
    Answer("tournaments/T-1/winners",
           Answer1({{"winners", Json::array({{{"rank", 1}, {"name", "Asha"}, {"amount", "1000"}},
                                             {{"rank", 2}, {"name", "Ravi"}, {"amount", 600}}})}}));
    ASSERT_EQ(popup.Count(), 2);
    vexo::engine::Node* row = popup.myScroller->CellForIndex(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->FindAs<vexo::engine::Text>("rank")->GetText(), "1");
    EXPECT_EQ(row->FindAs<vexo::engine::Text>("name")->GetText(), "Asha");
    EXPECT_EQ(row->FindAs<vexo::engine::Text>("amount")->GetText(), "1000");

    ASSERT_TRUE(ButtonNode("btnWinnersClose")->Click());
    // Reopening happens with two rows still known from the first load. They must be gone before
    // the new answer comes, or old winners would show while waiting. The empty answer then gives
    // the general message and closes the popup.
    ASSERT_TRUE(details->settledStatus->winnersButton->Click());
    EXPECT_EQ(popup.Count(), 0) << "a new load starts empty";
    Answer("tournaments/T-1/winners", "");
    EXPECT_EQ(toasts.back(), "somethingWentWrong");
    EXPECT_FALSE(Shown(popup.canvas));
}

TEST_F(TournamentDetailsTest, PageViewersWrapAround) {
    SignIn();
    auto& rules = *details->rulesPopup;
    OpenDetails(Details("completed", 0, -1, true));
    ASSERT_TRUE(ButtonNode("btnTournamentRules")->Click());
    EXPECT_TRUE(Shown(rules.canvas));
    // The picture is read from entry 0 whichever page is current, because that image node displays
    // them all: after a page change it holds the sprite of the new page's entry. The dots differ,
    // as each entry has its own, and only their width tells the selected one.
    const auto picture = [&] { return rules.helpDatas[0].image->Sprite(); };
    const auto dot = [&](int i) {
        return rules.helpDatas[static_cast<std::size_t>(i)].navigationImage->Size().x;
    };
    const int last = static_cast<int>(rules.helpDatas.size()) - 1;
    // With a single page, previous and next would both stay at 0 and prove nothing, and `dot(1)`
    // below would read past the end.
    ASSERT_GE(last, 1);
    EXPECT_EQ(rules.currentHelpIndex, 0);
    EXPECT_EQ(picture(), rules.helpDatas[0].sprite);
    EXPECT_EQ(dot(0), rules.helpDatas[0].selectedSize.x);
    rules.OnPreviousButtonClick();
    EXPECT_EQ(rules.currentHelpIndex, last) << "previous on the first page shows the last";
    EXPECT_EQ(picture(), rules.helpDatas[static_cast<std::size_t>(last)].sprite);
    EXPECT_EQ(dot(0), rules.helpDatas[0].unSelectedSize.x);
    // The size of a selected dot is taken from entry 0 even when the last page is the selected
    // one.
    EXPECT_EQ(dot(last), rules.helpDatas[0].selectedSize.x);
    rules.OnNextButtonClick();
    EXPECT_EQ(rules.currentHelpIndex, 0) << "next on the last page shows the first";
    // This moves to the second page before closing. Reopening therefore has to reset the index and
    // also shrink the second dot, which would still be large if only the index were reset.
    rules.OnNextButtonClick();
    rules.OnCloseButtonClick();
    EXPECT_FALSE(Shown(rules.canvas));
    rules.Show();
    EXPECT_EQ(rules.currentHelpIndex, 0) << "every opening starts at the first page";
    EXPECT_EQ(dot(1), rules.helpDatas[1].unSelectedSize.x);
}

} // namespace
