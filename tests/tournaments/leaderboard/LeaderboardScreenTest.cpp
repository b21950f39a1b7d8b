// The tournament leaderboard: its request and form, rows and crowns, the player's own score,
// paging as the list scrolls to its end, and what a failed or refused answer does.
#include "LeaderboardFixture.h"
#include "engine/Image.h"
#include "engine/Text.h"

namespace vexo::testing {
namespace {

using shell::GameDefaults;
using tournaments::LeaderboardCellView;
using tournaments::LeaderboardData;
using tournaments::LeaderboardScreen;

// Holds the same id that the tests pass to Show; the two must be changed together.
constexpr const char* kPath = "tournaments/t7/leaderboard";

// `count` rows from rank `first` + 1, named "p<rank>", each scored by `score(rank)`.
std::string Page(
    int first, int count, bool is_next, const std::string& my_score = R"("42")",
    const std::function<std::string(int)>& score = [](int rank) { return std::to_string(rank * 10); }) {
    // Ranks start at 1 and `first` counts the rows before the page, so Page(12, 12, ...) holds
    // ranks 13 to 24. The default score is ten times the rank, sent as text.
    net::Json rows = net::Json::array();
    for (int rank = first + 1; rank <= first + count; ++rank) {
        rows.push_back({{"rank", rank}, {"name", "p" + std::to_string(rank)}, {"score", score(rank)}});
    }
    // `my_score` is JSON source, so a test picks the type of the value as well: "42" with its
    // quotes is a string, a bare 15 a number.
    net::Json data{{"leaderboard", rows}, {"isNext", is_next}, {"myScore", net::Json::parse(my_score)}};
    return net::Json{{"status", 1}, {"message", "ok"}, {"data", data}}.dump();
}

// Opens the tournament leaderboard with Show, answers its pages by path and scrolls its list to
// ask for more. What the screen holds is read from its rows and flags, what it shows from the
// cells in view, and what it asked for from the requests sent. The menu is signed in and quiet
// beforehand, so the counts of requests, toasts and loader calls belong to the board.
class LeaderboardScreenTest : public LeaderboardFixture {
protected:
    void SetUp() override {
        LeaderboardFixture::SetUp();
        StartSignedIn();
    }

    // Opens t7 with `paid` places and answers its first page with `rows` rows.
    void OpenWith(int rows, bool is_next, int paid = 3) {
        ranking->Show("t7", paid);
        Answer(kPath, Page(0, rows, is_next));
    }
    // The player drags the list to its end; the listener runs in the next frame.
    void ScrollToEnd() {
        ranking->myScroller->SetScrollOffset(ranking->myScroller->MaxScrollOffset());
        loop.RunFrame();
    }
    // Null when the list gives no cell for that row or one of another type, so callers check it
    // before reading the texts.
    LeaderboardCellView* Cell(int index) {
        return dynamic_cast<LeaderboardCellView*>(ranking->myScroller->CellForIndex(index));
    }
    bool Shown() const { return ranking->canvas->ActiveInHierarchy(); }
    // Counts from 0 over the requests for t7, answered or not. "<absent>" means the request had no
    // page number, "<not sent>" that there were fewer requests.
    std::string PageNo(std::size_t nth) const {
        std::vector<const net::HttpRequest*> mine;
        for (const auto& r : http.sent) {
            if (FakeHttp::PathOf(r, kBase) == kPath) {
                mine.push_back(&r);
            }
        }
        return nth < mine.size() ? FakeHttp::Field(*mine[nth], "pageNo") : "<not sent>";
    }
};

// The screen is reachable through its static instance from the moment it is attached, though
// nothing is on view yet.
TEST_F(LeaderboardScreenTest, PublishedHiddenUntilShown) {
    EXPECT_EQ(LeaderboardScreen::instance, ranking);
    EXPECT_FALSE(Shown());
}

// The list gets its row count from the screen and reports scrolls to it. When the screen is
// destroyed first, both ties must be cut, or the list would call into a dead object.
TEST_F(LeaderboardScreenTest, TheListOutlivingTheScreenForgetsIt) {
    OpenWith(12, true);
    engine::ScrollList* list = ranking->myScroller;
    // Shows that the list does have something to scroll, so the 0 expected after the reset means a
    // real change.
    ASSERT_GT(list->MaxScrollOffset(), 0);
    menu.reset(); // the scene's nodes stay a moment longer than its controllers
    EXPECT_EQ(LeaderboardScreen::instance, nullptr);
    EXPECT_EQ(list->MaxScrollOffset(), 0) << "the list still asks the screen that is gone";
    list->ScrollBy(500);
    loop.RunFrame();
    EXPECT_EQ(Sent(kPath), 1);
}

// Checks the request while it is open, with the loader on, and then what its answer puts on the
// screen. The own score arrives as a JSON string and must lose its quotes.
TEST_F(LeaderboardScreenTest, FirstPageShowsRowsAndTheOwnScoreWithoutQuotes) {
    ranking->Show("t7", 3);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(recorder.hud_calls, std::vector<std::string>{"show Loading..."});
    ASSERT_EQ(Sent(kPath), 1);
    EXPECT_EQ(FakeHttp::FieldNames(LastSent(kPath)), std::vector<std::string>{"token"});
    EXPECT_EQ(FakeHttp::Field(LastSent(kPath), "token"), "tok-1");

    Answer(kPath, Page(0, 12, true));
    EXPECT_FALSE(hud_shown);
    EXPECT_EQ(ranking->rankText->GetText(), "42");
    ASSERT_EQ(ranking->Count(), 12);
    EXPECT_EQ(ranking->CellHeight(), 145);
    ASSERT_NE(Cell(1), nullptr);
    EXPECT_EQ(Cell(1)->rank->GetText(), "2") << "a numeric rank is shown as its text";
    EXPECT_EQ(Cell(1)->name->GetText(), "p2");
    EXPECT_EQ(Cell(1)->score->GetText(), "20");
    EXPECT_TRUE(ranking->hasNext);
    EXPECT_EQ(ranking->myScroller->ScrollOffset(), 0) << "the first page opens at its top";
}

// Scrolls on to the second page, so that the access string is seen to come after the page number
// too.
TEST_F(LeaderboardScreenTest, DeveloperModeAddsTheAccessStringLast) {
    TearDownMenu();
    StartSignedIn(/*developer_mode=*/true);
    ranking->Show("t7", 3);
    Answer(kPath, Page(0, 12, true));
    ScrollToEnd();
    EXPECT_EQ(FakeHttp::FieldNames(LastSent(kPath)),
              (std::vector<std::string>{"token", "pageNo", "session-data"}));
    EXPECT_EQ(FakeHttp::Field(LastSent(kPath), "session-data"), "dev-access-secret");
}

// A row's place is its position in the whole list. If the second page counted from 0 again, rank
// 13, with a score of 87, would wrongly fall among the three paid places.
TEST_F(LeaderboardScreenTest, CrownsOnlyOnScoredPaidPlacesOfTheWholeList) {
    // Rank 2 scored nothing; ranks 13 and on come with the second page.
    auto score = [](int rank) { return rank == 2 ? std::string("0") : std::to_string(100 - rank); };
    ranking->Show("t7", 3);
    Answer(kPath, Page(0, 12, true, R"("7")", score));
    ScrollToEnd();
    Answer(kPath, Page(12, 12, false, R"("7")", score));
    ASSERT_EQ(ranking->Count(), 24);
    for (int index = 0; index < ranking->Count(); ++index) {
        SCOPED_TRACE("row " + std::to_string(index));
        const LeaderboardData& row = ranking->currentLeaderboardData[static_cast<std::size_t>(index)];
        EXPECT_EQ(row.indexOfWinner, index) << "positions continue across pages";
        EXPECT_EQ(row.noOfWinners, 3);
        EXPECT_EQ(tournaments::ShowsCrown(row), index == 0 || index == 2);
    }
    // The rows of the view show the same: scroll back to the top.
    ranking->myScroller->SetScrollOffset(0);
    // Four cells cover the three paid places and the first unpaid one; the crown in the cell must
    // agree with the rule on its row.
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE("cell " + std::to_string(index));
        ASSERT_NE(Cell(index), nullptr);
        EXPECT_EQ(Cell(index)->crown->ActiveSelf(), index == 0 || index == 2);
    }
}

// A crown needs a position below the number of paid places and a score that reads as a whole
// number other than 0. So -4 earns one, while 12.5, abc and a missing score do not. Positions
// count from 0: with three paid places, index 2 is the last.
TEST_F(LeaderboardScreenTest, CrownRule) {
    struct Case {
        const char* name;
        int index;
        int paid;
        const char* score;
        bool crown;
    };
    const Case cases[] = {
        {"paid and scored", 0, 3, "120", true},
        {"last paid place", 2, 3, "5", true},
        {"first unpaid place", 3, 3, "500", false},
        {"paid, score 0", 1, 3, "0", false},
        {"negative score", 0, 1, "-4", true},
        {"no paid places", 0, 0, "9", false},
        {"score not an integer", 0, 3, "12.5", false},
        {"score not a number", 0, 3, "abc", false},
        {"no score", 0, 3, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are given in order: position, rank, name, score and number of paid places.
        EXPECT_EQ(tournaments::ShowsCrown({c.index, "1", "x", c.score, c.paid}), c.crown);
    }
}

// Follows the paging through three pages of 12, 12 and 5 rows, with one request each.
TEST_F(LeaderboardScreenTest, OnePageRequestPerPageEnd) {
    OpenWith(12, true);
    EXPECT_EQ(PageNo(0), "<absent>") << "the first page carries no page number";
    recorder.hud_calls.clear();

    ScrollToEnd();
    ASSERT_EQ(Sent(kPath), 2);
    EXPECT_EQ(PageNo(1), "1");
    EXPECT_TRUE(recorder.hud_calls.empty()) << "further pages show no loader";
    // The number of rows held when the page was asked for, and so the index of the first row to
    // come.
    EXPECT_EQ(ranking->previousLastIndex, 12);

    // Scrolling at the end while the page is on its way asks for nothing more.
    ranking->myScroller->SetScrollOffset(0);
    loop.RunFrame();
    ScrollToEnd();
    EXPECT_EQ(Sent(kPath), 2);

    Answer(kPath, Page(12, 12, true));
    ASSERT_EQ(ranking->Count(), 24);
    EXPECT_EQ(ranking->previousLastIndex, 12) << "left as the scroll set it";
    // The first new row stands at the bottom of the view, where the old end was.
    EXPECT_EQ(ranking->myScroller->LastVisible(), 12);
    // Row 12 is the thirteenth, so it ends at 13 * 145 = 1885; less the view's height, that puts
    // it at the bottom edge.
    EXPECT_EQ(ranking->myScroller->ScrollOffset(), 13 * 145 - ranking->myScroller->Size().y);
    ASSERT_NE(Cell(12), nullptr);
    EXPECT_EQ(Cell(12)->name->GetText(), "p13");

    ScrollToEnd();
    EXPECT_EQ(PageNo(2), "2");
    Answer(kPath, Page(24, 5, false));
    EXPECT_EQ(ranking->Count(), 29);
    ranking->myScroller->SetScrollOffset(0);
    loop.RunFrame();
    ScrollToEnd();
    EXPECT_EQ(Sent(kPath), 3) << "isNext false ends the paging";
}

// The board must react to scroll events and not look at the offset on each frame, since a waiting
// frame callback would keep the window drawing. That is why no frame is run between setting the
// offset and counting the requests.
TEST_F(LeaderboardScreenTest, AnOpenBoardAsksNoFramesAndHearsScrollsAtOnce) {
    ASSERT_FALSE(loop.Scheduler().HasFrameWaiters()) << "the menu itself keeps frames coming";
    OpenWith(12, true);
    loop.RunFrame();
    EXPECT_FALSE(loop.Scheduler().HasFrameWaiters()) << "an idle board keeps the window drawing";
    ranking->myScroller->SetScrollOffset(ranking->myScroller->MaxScrollOffset());
    EXPECT_EQ(Sent(kPath), 2) << "the end of the list is heard without waiting for a frame";
    EXPECT_FALSE(loop.Scheduler().HasFrameWaiters());
}

// Twelve rows grow to 13, so the jump to the first new row, 13 * 145 less the view's height, is
// the end of the list and asks for page 2 by itself. Asking before the rows were stored would
// leave previousLastIndex at 12.
TEST_F(LeaderboardScreenTest, AShortPageLeavingTheViewAtTheEndAsksTheNextOnceItIsIn) {
    OpenWith(12, true);
    ScrollToEnd();
    // One row: the jump back to the old end is the end of the longer list.
    Answer(kPath, Page(12, 1, true));
    ASSERT_EQ(ranking->Count(), 13);
    ASSERT_EQ(ranking->myScroller->ScrollOffset(), ranking->myScroller->MaxScrollOffset());
    ASSERT_EQ(Sent(kPath), 3);
    EXPECT_EQ(PageNo(2), "2");
    EXPECT_EQ(ranking->previousLastIndex, 13) << "asked after the page's rows were in";
    EXPECT_FALSE(ranking->hasNext) << "one page on its way at a time";
    Answer(kPath, Page(13, 1, false));
    EXPECT_EQ(ranking->Count(), 14);
    EXPECT_EQ(Sent(kPath), 3) << "isNext false: the jump to the end asks nothing more";
}

// The answer says isNext true but brings no rows; the paging stops all the same, as the list would
// stay at its end and could go on asking for nothing.
TEST_F(LeaderboardScreenTest, AnEmptyPageEndsThePaging) {
    OpenWith(12, true);
    ScrollToEnd();
    Answer(kPath, Page(12, 0, true));
    EXPECT_EQ(ranking->Count(), 12);
    EXPECT_FALSE(ranking->hasNext);
    ranking->myScroller->SetScrollOffset(0);
    loop.RunFrame();
    ScrollToEnd();
    EXPECT_EQ(Sent(kPath), 2);
    EXPECT_TRUE(Shown());
}

// Runs the same checks for four ways to fail. The parameter is the case number, and Fail,
// ExpectedToasts, ExpectEnd and kFailureNames all depend on the same numbering, so a new case has
// to be added to each of them and to the range.
class LeaderboardFailureTest : public LeaderboardScreenTest, public ::testing::WithParamInterface<int> {
protected:
    // Answers the open request the way the case says.
    void Fail(int which) {
        switch (which) {
        case 0:
            AnswerWith("", 200);
            break;
        case 1:
            FailNetwork();
            break;
        case 2:
            AnswerWith(R"({"status":0,"message":"No such tournament","data":{}})", 200);
            break;
        default:
            AnswerWith(R"({"status":3,"message":"session over","data":{}})", 200);
            break;
        }
    }
    // An answer without text and a network failure give the same message key. The refusal's own
    // message keeps its quotes, being shown as JSON text, and an ended session shows no toast.
    std::vector<std::string> ExpectedToasts(int which) const {
        switch (which) {
        case 0:
        case 1:
            return {"somethingWentWrong"};
        case 2:
            return {R"("No such tournament")"};
        default:
            return {};
        }
    }
    // After a refused session the store is erased and the app starts over at the splash; after
    // anything else the screen is hidden with its rows gone.
    void ExpectEnd(int which) {
        EXPECT_EQ(toasts, ExpectedToasts(which));
        EXPECT_FALSE(hud_shown);
        // Status 3 is checked by the erased key and the load of scene 0. The checks on the screen
        // are skipped, since they describe a board that was merely closed.
        if (which == 3) {
            EXPECT_TRUE(GameDefaults::AUTH_KEY().empty());
            EXPECT_EQ(loaded_scenes, std::vector<int>{0});
            return;
        }
        EXPECT_TRUE(loaded_scenes.empty());
        EXPECT_EQ(GameDefaults::AUTH_KEY(), "tok-1");
        EXPECT_FALSE(Shown());
        EXPECT_EQ(ranking->Count(), 0);
    }
};

const char* const kFailureNames[] = {"EmptyAnswer", "NetworkFailure", "Status0", "Status3"};

TEST_P(LeaderboardFailureTest, OnTheFirstPage) {
    ranking->Show("t7", 3);
    Fail(GetParam());
    ExpectEnd(GetParam());
}

// The board must forget its rows and its page number on a failure, or opening it again would go on
// from the old page.
TEST_P(LeaderboardFailureTest, OnANextPageAndOpeningAgainStartsOver) {
    OpenWith(12, true);
    ScrollToEnd();
    ASSERT_EQ(PageNo(1), "1");
    Fail(GetParam());
    ExpectEnd(GetParam());
    // After the end of the session there is no signed-in menu left from which to open the board.
    if (GetParam() == 3) {
        return;
    }
    // The player opens the board again from the details: the first page is asked for afresh.
    ranking->Show("t7", 3);
    // Requests are counted over the whole test: 0 and 1 were the first opening, 2 is the new first
    // page and 3 its next one.
    EXPECT_EQ(PageNo(2), "<absent>");
    Answer(kPath, Page(0, 12, true));
    EXPECT_EQ(ranking->Count(), 12);
    ScrollToEnd();
    EXPECT_EQ(PageNo(3), "1");
}

// Range leaves out its upper end, so the cases are 0 to 3, and each number picks its name from
// kFailureNames.
INSTANTIATE_TEST_SUITE_P(Answers, LeaderboardFailureTest, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return kFailureNames[info.param]; });

// Text that is not JSON is treated differently from an empty answer: the screen stays open, no
// toast appears and the loader is still up afterwards.
TEST_F(LeaderboardScreenTest, UnreadableAnswerLeavesTheLoaderToItsWatchdog) {
    ranking->Show("t7", 3);
    AnswerWith("<html>gateway</html>", 502);
    EXPECT_TRUE(hud_shown);
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(LeaderboardScreenTest, CloseButtonTapsEmptiesAndHides) {
    OpenWith(12, true);
    ASSERT_TRUE(ranking->canvas->FindAs<engine::Button>("btnCloseLeaderboard")->Click());
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(ranking->Count(), 0);
    EXPECT_EQ(ranking->myScroller->FirstVisible(), 0);
    // With no rows the visible range is written as 0 to -1, the last before the first.
    EXPECT_EQ(ranking->myScroller->LastVisible(), -1) << "the view was reloaded empty";
}

// The late answer brings twelve rows and isNext true, so both the count and hasNext would betray
// it if it were taken in.
TEST_F(LeaderboardScreenTest, APageArrivingAfterTheCloseIsDropped) {
    OpenWith(12, true);
    ScrollToEnd();
    ranking->Hide();
    Answer(kPath, Page(12, 12, true));
    EXPECT_FALSE(Shown());
    EXPECT_EQ(ranking->Count(), 0);
    EXPECT_FALSE(ranking->hasNext);
}

// Show for t9 comes while the request for t7 is still open. The old answer must leave rows and own
// score untouched; the one for t9 then fills them, with one paid place from its own Show call and
// a score sent as a bare number.
TEST_F(LeaderboardScreenTest, AnswerForTheBoardShownBeforeIsDropped) {
    ranking->Show("t7", 3);
    ranking->Show("t9", 1);
    ASSERT_EQ(http.pending.size(), 2u);
    Answer(kPath, Page(0, 12, true, R"("old")"));
    EXPECT_EQ(ranking->Count(), 0);
    EXPECT_EQ(ranking->rankText->GetText(), "");
    Answer("tournaments/t9/leaderboard", Page(0, 4, false, R"(15)"));
    ASSERT_EQ(ranking->Count(), 4);
    EXPECT_EQ(ranking->rankText->GetText(), "15");
    EXPECT_EQ(ranking->currentLeaderboardData[0].noOfWinners, 1);
    EXPECT_FALSE(hud_shown);
}

} // namespace
} // namespace vexo::testing
