// The history tab: its rows and the paging as the player scrolls to the end.
#include "TournamentFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using vexo::net::Json;
using vexo::testing::FakeHttp;

// Plays the server for the history tab: a test signs in, opens the tournaments screen, switches to
// the history tab and answers each page request with a made-up page or a failure. Scrolling to the
// end is what makes the tab ask for a further page, so a page has to be answered before the next
// scroll can ask again. What the tab asked is read back from the recorded requests, and what it
// shows from its cells. The process's time zone is pinned for the length of each test and put back
// afterwards.
class TournamentHistory : public vexo::testing::TournamentFixture {
protected:
    void SetUp() override {
        TournamentFixture::SetUp();
        // Start times are shown in the machine's zone: UTC here.
        const char* zone = std::getenv("TZ");
        // The value is copied because setenv may invalidate the pointer getenv returned. An unset
        // TZ is kept apart as nullopt so that TearDown can unset it again.
        m_zone = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // The C library converts with its cached zone until tzset reads TZ again.
        tzset();
    }
    void TearDown() override {
        if (m_zone) {
            setenv("TZ", m_zone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        TournamentFixture::TearDown();
    }

    // The start is in milliseconds: 1'700'000'000'000 is 2023-11-14 22:13:20 UTC. The duration of
    // 1'800'000 ms is 30 minutes.
    static Json Past(int n) {
        return {{"id", "H" + std::to_string(n)},
                {"name", "Past " + std::to_string(n)},
                {"noOfPlayers", 2},
                {"winUpto", 200},
                {"duration", 1'800'000},
                {"startAt", 1'700'000'000'000},
                {"noOfWinners", 1},
                {"entryFee", 10}};
    }
    // Rows are numbered from `first`, so Page(3, 3, true) holds H3, H4 and H5. A count of 0 still
    // sends an array, only an empty one.
    static std::string Page(int first, int count, bool isNext) {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i) {
            rows.push_back(Past(first + i));
        }
        return Answer1({{"isNext", isNext}, {"tournaments", rows}});
    }
    // Opening the screen loads the current tournaments first, so that request is answered with an
    // empty list before the tab is switched. The body may also be a refusal or no text, for the
    // failure tests.
    void OpenHistory(const std::string& first_page) {
        OpenList(Answer1(List({})));
        ASSERT_TRUE(ButtonNode("btnHistoryTournamentTab")->Click());
        Answer("tournaments/history", first_page);
    }
    vexo::tournaments::HistoryTournamentTab& Tab() { return *screen->historyTournamentTab; }
    // The end is worked out at each call, so after a page has come in this goes to the end of the
    // longer list.
    void ScrollToEnd() { Tab().myScroller->SetScrollOffset(Tab().myScroller->MaxScrollOffset()); }
    // Lists the page numbers in the order they were sent since SignIn cleared the record. A
    // request without a pageNo field shows up as "<absent>", which is how the first page is
    // recognised.
    std::vector<std::string> PagesAsked() {
        std::vector<std::string> pages;
        for (const auto& r : http.sent) {
            if (FakeHttp::PathOf(r, vexo::testing::kBase) == "tournaments/history") {
                pages.push_back(FakeHttp::Field(r, "pageNo"));
            }
        }
        return pages;
    }

private:
    std::optional<std::string> m_zone;
};

TEST_F(TournamentHistory, ARowShowsAPastTournament) {
    SignIn();
    OpenHistory(Page(0, 1, false));
    vexo::engine::Node* row = Tab().myScroller->CellForIndex(0);
    EXPECT_EQ(CellText(row, "txtTournamentName"), "Past 0");
    EXPECT_EQ(CellText(row, "txtTournamentNoOfPlayers"), "2 Players");
    EXPECT_EQ(CellText(row, "txtTournamentWinUpto"), "200");
    EXPECT_EQ(CellText(row, "txtTournamentNoOfWinners"), "1 Winner");
    EXPECT_EQ(CellText(row, "txtTournamentEntryFee"), "Fee : 10");
    EXPECT_EQ(CellText(row, "txtTournamentDuration"), "30 min");
    EXPECT_EQ(CellText(row, "txtMessage"), "Tournament started at : 11/14/2023 10:13:20 PM");
    ASSERT_TRUE(row->FindAs<vexo::engine::Button>("btnTournamentHistory")->Click());
    EXPECT_TRUE(Shown(details->canvas));
    EXPECT_EQ(Sent("tournaments/H0"), 1);
}

TEST_F(TournamentHistory, PagesAreAskedOnceEachAtTheEndOfTheList) {
    SignIn();
    OpenHistory(Page(0, 3, true));
    EXPECT_EQ(PagesAsked(), std::vector<std::string>{"<absent>"}) << "the first page carries no number";
    EXPECT_EQ(FakeHttp::FieldNames(LastSent("tournaments/history")), std::vector<std::string>{"token"});
    Tab().myScroller->SetScrollOffset(100);
    EXPECT_EQ(PagesAsked().size(), 1u) << "not at the end yet";
    recorder.hud_calls.clear();
    ScrollToEnd();
    EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"<absent>", "1"}));
    EXPECT_TRUE(recorder.hud_calls.empty()) << "no loader for a next page";
    // Leaving the end and coming back is a second arrival there while page 1 is still unanswered.
    Tab().myScroller->SetScrollOffset(0);
    ScrollToEnd();
    EXPECT_EQ(PagesAsked().size(), 2u) << "nothing more while the page is under way";
    Answer("tournaments/history", Page(3, 3, true));
    EXPECT_EQ(Tab().Count(), 6);
    // Three rows were in before this page, so 3 is also the index of the first new row. With rows
    // 800 high its lower edge is at 4 * 800, and taking off the view's height gives the offset
    // expected below.
    EXPECT_EQ(Tab().previousLastIndex, 3);
    // The first new row ends at the bottom of the view.
    EXPECT_FLOAT_EQ(Tab().myScroller->ScrollOffset(), 4 * 800 - Tab().myScroller->Size().y);
    ScrollToEnd();
    Answer("tournaments/history", Page(6, 2, false));
    EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"<absent>", "1", "2"}));
    EXPECT_EQ(Tab().Count(), 8);
    Tab().myScroller->SetScrollOffset(0);
    ScrollToEnd();
    EXPECT_EQ(PagesAsked().size(), 3u) << "isNext false ends the paging";
}

TEST_F(TournamentHistory, AShortPageLeavingTheViewAtTheEndAsksTheNextOnceItIsIn) {
    SignIn();
    OpenHistory(Page(0, 3, true));
    ScrollToEnd();
    // One row: the jump back to the old end is the end of the longer list.
    Answer("tournaments/history", Page(3, 1, true));
    ASSERT_EQ(Tab().Count(), 4);
    ASSERT_EQ(Tab().myScroller->ScrollOffset(), Tab().myScroller->MaxScrollOffset());
    EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"<absent>", "1", "2"}));
    // A value of 3 would mean that page 2 was asked for before row H3 had been added.
    EXPECT_EQ(Tab().previousLastIndex, 4) << "asked after the page's rows were in";
    // The answer said isNext true, but asking for page 2 switches the flag off until that page's
    // own answer sets it.
    EXPECT_FALSE(Tab().hasNext) << "one page on its way at a time";
    Answer("tournaments/history", Page(4, 1, false));
    EXPECT_EQ(Tab().Count(), 5);
    EXPECT_EQ(PagesAsked().size(), 3u) << "isNext false: the jump to the end asks nothing more";
}

TEST_F(TournamentHistory, AnEmptyPageStopsThePaging) {
    SignIn();
    OpenHistory(Page(0, 3, true));
    ScrollToEnd();
    Answer("tournaments/history", Page(3, 0, false));
    EXPECT_EQ(Tab().Count(), 3);
    EXPECT_FALSE(Shown(Tab().onGoingTournamentText)) << "rows are still shown";
    Tab().myScroller->SetScrollOffset(0);
    ScrollToEnd();
    EXPECT_EQ(PagesAsked().size(), 2u);
}

TEST_F(TournamentHistory, NoHistoryShowsTheNotice) {
    SignIn();
    OpenHistory(Page(0, 0, false));
    EXPECT_TRUE(Shown(Tab().onGoingTournamentText));
    EXPECT_TRUE(Shown(Tab().canvas));
}

TEST_F(TournamentHistory, AFailedNextPageKeepsTheRows) {
    // A refusal leaves the tab open with its rows, while an answer without text closes it. With
    // status 3 the session ends but the tab's canvas is still shown.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> toasts;
        bool tab_stays;
        bool session_ended;
    };
    const Case cases[] = {
        {"a refusal", Refusal(0, "Busy"), {"\"Busy\""}, true, false},
        {"no text", "", {"somethingWentWrong"}, false, false},
        {"status 3", Refusal(3, "expired"), {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the loaded scenes, which SessionEnded looks through, so a row can't pass on the
        // scene load of an earlier one. SignIn then stores the key again.
        Restart();
        SignIn();
        OpenHistory(Page(0, 3, true));
        ScrollToEnd();
        Answer("tournaments/history", c.body);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(SessionEnded(), c.session_ended);
        EXPECT_EQ(Shown(Tab().canvas), c.tab_stays);
        if (c.tab_stays) {
            EXPECT_EQ(Tab().Count(), 3);
        }
    }
}

// Unlike a refused later page, a refused first page closes the tab, as there are no rows to keep.
TEST_F(TournamentHistory, FirstPageFailures) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> toasts;
        bool session_ended;
    };
    const Case cases[] = {
        {"no text", "", {"somethingWentWrong"}, false},
        {"a refusal", Refusal(0, "Busy"), {"\"Busy\""}, false},
        {"status 3", Refusal(3, "expired"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SignIn();
        OpenHistory(c.body);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(SessionEnded(), c.session_ended);
        if (!c.session_ended) {
            EXPECT_FALSE(Shown(Tab().canvas));
        }
        EXPECT_FALSE(hud_shown);
    }
}

TEST_F(TournamentHistory, ShowingAgainStartsAtTheFirstPage) {
    SignIn();
    OpenHistory(Page(0, 3, true));
    ScrollToEnd();
    Answer("tournaments/history", Page(3, 3, true));
    ASSERT_TRUE(ButtonNode("btnOnGoingTournamentTab")->Click());
    EXPECT_EQ(Tab().Count(), 0) << "a hidden tab drops its rows";
    ASSERT_TRUE(ButtonNode("btnHistoryTournamentTab")->Click());
    EXPECT_EQ(Tab().pageNumber, 0);
    // This is the third request, after the first page and page 1, and again it carries no number.
    EXPECT_EQ(PagesAsked().back(), "<absent>");
}

} // namespace
