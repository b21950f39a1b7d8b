// The general leaderboard: which board each button asks for and with what, the ten cards at
// most, and what a new request or a failed one leaves on the panel.
#include "LeaderboardFixture.h"
#include "engine/Text.h"

namespace vexo::testing {
namespace {

// `count` players; player i won 100 * i, and played i + 2 games of which it won i and lost 2.
std::string Players(int count) {
    // Names and numbers follow from i, so a card's texts tell which player it shows. The wins go
    // out as text and the other figures as numbers, so the reader has to take both.
    net::Json data = net::Json::array();
    for (int i = 1; i <= count; ++i) {
        data.push_back({{"username", "u" + std::to_string(i)},
                        {"win_amount", 100 * i},
                        {"games_won", std::to_string(i)},
                        {"games_lost", 2},
                        {"games_played", i + 2}});
    }
    return net::Json{{"status", 1}, {"message", "ok"}, {"data", data}}.dump();
}

// Works on the general leaderboard with the menu signed in and no request open. Tests press the
// board's buttons or call DoAPIRequest with an index (0 daily, 1 weekly, 2 monthly), then answer
// the open request by its path. The result is read from the scene itself: the cards under the card
// parent, the panel, its loader and the title.
class LeaderboardControllerTest : public LeaderboardFixture {
protected:
    void SetUp() override {
        LeaderboardFixture::SetUp();
        StartSignedIn();
    }

    // The texts of every card under the card parent, in order; inactive cards are an error.
    std::vector<std::vector<std::string>> Cards() {
        // Collects the texts that are direct children of a card and skips children of other types,
        // so the order of the result is the order of the texts in the card. An inactive card is
        // reported but still listed, which keeps the indexes right.
        std::vector<std::vector<std::string>> cards;
        for (std::size_t i = 0; i < board->cardParent->ChildCount(); ++i) {
            engine::Node* card = board->cardParent->Child(i);
            EXPECT_TRUE(card->ActiveSelf()) << "card " << i << " left inactive";
            std::vector<std::string> texts;
            for (std::size_t t = 0; t < card->ChildCount(); ++t) {
                if (auto* text = dynamic_cast<engine::Text*>(card->Child(t))) {
                    texts.push_back(text->GetText());
                }
            }
            cards.push_back(texts);
        }
        return cards;
    }
    // Asks for the whole chain of parents, so a panel switched on under a hidden node does not
    // count as shown.
    bool PanelShown() const { return board->leaderBoard->ActiveInHierarchy(); }
    bool LoaderShown() const { return board->loader->ActiveInHierarchy(); }
    std::string Title() const { return board->leaderBoardTitle->GetText(); }
};

TEST_F(LeaderboardControllerTest, EachButtonAsksForItsBoardWithTheTokenOnly) {
    // SetUp has already started the menu without developer mode, so it is taken down and started
    // again.
    TearDownMenu();
    StartSignedIn(/*developer_mode=*/true); // even so, no access string goes with these calls
    struct Case {
        const char* button;
        const char* path;
        const char* title;
    };
    // Daily comes last because the panel opens with it; this way each press changes the board and
    // the title.
    const Case cases[] = {
        {"btnWeeklyLeaderboard", "leaderboard/weekly", "Weekly"},
        {"btnMonthlyLeaderboard", "leaderboard/monthly", "Monthly"},
        {"btnDailyLeaderboard", "leaderboard/daily", "Daily"},
    };
    // The lobby's button opens the panel with the daily board.
    ASSERT_TRUE(ButtonNode("btnLeaderboard")->Click());
    EXPECT_TRUE(LoaderShown());
    EXPECT_EQ(Title(), "Daily");
    Answer("leaderboard/daily", Players(1));
    EXPECT_TRUE(PanelShown());
    // Taken after the lobby's tap, then raised by one per press: a button that made no tap sound,
    // or two, would fail.
    int expected_taps = taps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(board->leaderBoard->FindAs<engine::Button>(c.button)->Click());
        EXPECT_EQ(taps, ++expected_taps);
        EXPECT_TRUE(LoaderShown());
        EXPECT_EQ(Title(), c.title);
        // Exactly one request may be open, which makes the front one certain to belong to this
        // press.
        ASSERT_EQ(http.pending.size(), 1u);
        const net::HttpRequest& sent = http.pending.front().request;
        EXPECT_EQ(FakeHttp::FieldNames(sent), std::vector<std::string>{"token"});
        EXPECT_EQ(FakeHttp::Field(sent, "token"), "tok-1");
        Answer(c.path, Players(3));
        EXPECT_FALSE(LoaderShown());
        EXPECT_TRUE(PanelShown());
        EXPECT_EQ(Cards().size(), 3u);
    }
    EXPECT_TRUE(recorder.hud_calls.empty()) << "the panel's own indicator stands in for the loader";
}

// An index without a board of its own still sends a request and shows the answer, but leaves the
// title of the board before: Weekly, from index 1.
TEST_F(LeaderboardControllerTest, AnotherIndexAsksTheBasePathAndKeepsTheTitle) {
    board->DoAPIRequest(1);
    Answer("leaderboard/weekly", Players(2));
    board->DoAPIRequest(7);
    Answer("", Players(1));
    EXPECT_EQ(Title(), "Weekly");
    EXPECT_EQ(Cards().size(), 1u);
}

TEST_F(LeaderboardControllerTest, TwentyFivePlayersGiveTheFirstTenCards) {
    board->DoAPIRequest(0);
    Answer("leaderboard/daily", Players(25));
    const auto cards = Cards();
    ASSERT_EQ(cards.size(), 10u);
    // The texts are place, name, amount won, games won, games lost and games played. Player 1
    // gives 100, 1, 2 and 3; player 10 gives 1000, 10, 2 and 12. The amounts grow down the list,
    // so the cards keep the order of the answer and are not sorted by amount.
    EXPECT_EQ(cards[0], (std::vector<std::string>{"1", "u1", "100", "1", "2", "3"}));
    EXPECT_EQ(cards[9], (std::vector<std::string>{"10", "u10", "1000", "10", "2", "12"}));
}

// An empty board is a valid answer: the panel stays open without cards and the loader goes.
TEST_F(LeaderboardControllerTest, EmptyBoardShowsTheEmptyPanel) {
    board->DoAPIRequest(2);
    Answer("leaderboard/monthly", R"({"status":1,"message":"ok","data":[]})");
    EXPECT_TRUE(PanelShown());
    EXPECT_FALSE(LoaderShown());
    EXPECT_TRUE(Cards().empty());
}

// If the old cards stayed when a request starts, the second answer would add to them and give 20
// cards in place of 10.
TEST_F(LeaderboardControllerTest, PressingTheSameBoardTwiceShowsItOnce) {
    board->DoAPIRequest(0);
    Answer("leaderboard/daily", Players(12));
    board->DoAPIRequest(0);
    EXPECT_TRUE(Cards().empty()) << "the old cards go as soon as the new request starts";
    Answer("leaderboard/daily", Players(12));
    EXPECT_EQ(Cards().size(), 10u);
}

// Both requests are open at once and the older one is answered first. Its ten players must be
// dropped and the loader must stay, since the board asked for last is still on its way.
TEST_F(LeaderboardControllerTest, TwoQuickTapsShowTheBoardAskedForLast) {
    board->DoAPIRequest(0);
    board->DoAPIRequest(1);
    ASSERT_EQ(http.pending.size(), 2u);
    Answer("leaderboard/daily", Players(10));
    EXPECT_TRUE(Cards().empty());
    EXPECT_TRUE(LoaderShown());
    Answer("leaderboard/weekly", Players(4));
    EXPECT_EQ(Title(), "Weekly");
    const auto cards = Cards();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[3][1], "u4");
}

// However a request fails, the player sees an open panel without cards and without a toast.
TEST_F(LeaderboardControllerTest, AFailedRequestShowsThePanelWithoutCards) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    // The second case carries five readable players under status 500: the HTTP status alone must
    // be enough to refuse them.
    const Case cases[] = {
        {"network failure", [this] { FailNetwork(); }},
        {"error status with a body", [this] { AnswerWith(Players(5), 500); }},
        {"answer that is not an envelope", [this] { AnswerWith("not json", 200); }},
        {"empty answer", [this] { AnswerWith("", 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board->DoAPIRequest(0);
        // Six cards are put up first, so that cards left over from the earlier answer would be
        // seen after the failure.
        Answer("leaderboard/daily", Players(6));
        ASSERT_EQ(Cards().size(), 6u);
        board->DoAPIRequest(0);
        c.fail();
        EXPECT_FALSE(LoaderShown());
        EXPECT_TRUE(PanelShown());
        EXPECT_TRUE(Cards().empty());
        EXPECT_TRUE(toasts.empty());
    }
}

TEST_F(LeaderboardControllerTest, CloseHidesThePanelAndDropsTheAnswer) {
    board->DoAPIRequest(0);
    Answer("leaderboard/daily", Players(3));
    // Leaves a request open across the close; its answer later finds the panel closed and must
    // change nothing.
    board->DoAPIRequest(1);
    ASSERT_TRUE(board->leaderBoard->FindAs<engine::Button>("btnCloseLeaderBoard")->Click());
    EXPECT_FALSE(PanelShown());
    EXPECT_FALSE(LoaderShown());
    Answer("leaderboard/weekly", Players(3));
    EXPECT_FALSE(PanelShown()) << "an answer after the close does not open the panel again";
    EXPECT_TRUE(Cards().empty());
}

} // namespace
} // namespace vexo::testing
