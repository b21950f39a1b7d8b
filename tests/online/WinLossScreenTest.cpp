/*
 * Checks the win and loss screen by calling it directly and by letting a match drive it. The
 * fixture builds the layout in a scene tree, puts the screen over it and passes seat panels from a
 * separate tree, so the direct tests choose winners, local seat and player count by hand.
 * EndedMatch plays a two-seat match to its end and forwards its results and end reason to a screen
 * in the match's own tree. The online cases also depend on the static TitleScreen::RandomWinners,
 * which has to be set before the ranking is shown. The tests then read texts, sprites, positions
 * and visibility back from the nodes by name.
 */
#include "online/WinLossScreen.h"

#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Picture.h"
#include "engine/Text.h"
#include "match/MatchLayout.h"
#include "match/MatchTestKit.h"
#include "shell/GameDefaults.h"
#include "shell/TitleScreen.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vexo::engine::Image;
using vexo::engine::Node;
using vexo::engine::Text;
using vexo::match::testkit::MatchKit;
using vexo::online::WinLossScreen;
using vexo::online::OnlinePlayClasses::GameData;

// Four seat panels with a name and a picture each.
struct Panels {
    Panels() {
        for (int s = 0; s < 4; ++s) {
            names[s] = root.Add<Text>("Name_" + std::to_string(s), "Seat " + std::to_string(s));
            pics[s] = root.Add<Image>("Pic_" + std::to_string(s), "pics/seat" + std::to_string(s));
            ui[s].txtPlayerName = names[s];
            ui[s].ProfilePic = pics[s];
        }
    }
    // A tree apart from the fixture's scene, so looking up a name in the scene never finds a seat
    // panel; the screen reaches these nodes only through the ui array passed to it.
    Node root{"Panels"};
    std::array<Text*, 4> names{};
    std::array<Image*, 4> pics{};
    std::array<vexo::match::PlayerUI, 4> ui{};
};

class WinLossScreenTest : public ::testing::Test {
protected:
    WinLossScreenTest() {
        // The named nodes have to be in the tree before the screen is constructed over it;
        // EndedMatch keeps the same order.
        vexo::online::BuildWinLossLayout(root);
        screen = std::make_unique<WinLossScreen>(
            root, [this] { ++sound_off; }, nullptr);
    }
    // The name must belong to a Text in the scene, because the result of the lookup is
    // dereferenced without a check.
    std::string TextOf(const std::string& name) { return root.FindAs<Text>(name)->GetText(); }
    bool Shown(const std::string& name) { return root.Find(name)->ActiveInHierarchy(); }

    Node root{"Scene"};
    Panels panels;
    // Declared after root and panels, so it is destroyed before the nodes it works on.
    std::unique_ptr<WinLossScreen> screen;
    int sound_off = 0;
};

TEST_F(WinLossScreenTest, LocalWinnerShowsTheWinPanel) {
    struct Row {
        int count;
        const char* title;
    };
    // The title depends on the player count as well as on winning: two or three seats give "You
    // are Winner", four give "1 Winner".
    for (const Row row : {Row{2, "You are Winner"}, Row{3, "You are Winner"}, Row{4, "1 Winner"}}) {
        SCOPED_TRACE(row.count);
        // One screen serves all three rows, so the panel is hidden again; otherwise the win panel
        // left by the previous row would satisfy the check.
        screen->WinUI->SetActive(false);
        screen->ShowLocalWinnerLosser({0}, 0, panels.ui, row.count);
        EXPECT_TRUE(Shown("WinUI"));
        EXPECT_FALSE(Shown("LossUI"));
        EXPECT_EQ(TextOf("txtwinuserrank"), row.title);
    }
    // The counter runs across the whole loop: three results, one sound-off call for each.
    EXPECT_EQ(sound_off, 3);
}

TEST_F(WinLossScreenTest, OneOtherWinnerFillsTheFirstAndLastRows) {
    // Offline results carry no credits, so text left in the amount field must be emptied by the
    // next result.
    root.FindAs<Text>("LossAmount_0")->SetText("stale");
    // Seat 2's downloaded picture goes along with its row; seat 0 still shows its sprite.
    auto downloaded =
        std::make_shared<const vexo::engine::Picture>(vexo::engine::Picture{1, 1, {9, 9, 9, 255}});
    panels.pics[2]->SetPicture(downloaded);
    // Seat 2 is the only winner and seat 0 is local: the winner takes row 0, the local player
    // takes row 3, and rows 1 and 2 are hidden.
    screen->ShowLocalWinnerLosser({2}, 0, panels.ui, 2);
    EXPECT_TRUE(Shown("LossUI"));
    EXPECT_FALSE(Shown("WinUI"));
    EXPECT_FALSE(Shown("LossRow_1"));
    EXPECT_FALSE(Shown("LossRow_2"));
    EXPECT_EQ(TextOf("LossName_0"), "Seat 2");
    EXPECT_EQ(root.FindAs<Image>("LossPic_0")->Sprite(), "pics/seat2");
    // Compares the pointers, so the row has to share the very picture object of the seat and not
    // an equal copy.
    EXPECT_EQ(root.FindAs<Image>("LossPic_0")->GetPicture(), downloaded);
    EXPECT_EQ(TextOf("LossName_3"), "Seat 0");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->Sprite(), "pics/seat0");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->GetPicture(), nullptr);
    EXPECT_EQ(TextOf("LossAmount_0"), "");
}

TEST_F(WinLossScreenTest, SeveralWinnersFillRowsInOrderAndTheLocalPicture) {
    // The winners are deliberately out of seat order, so sorting them by seat would put "Seat 1"
    // in row 0 and fail.
    screen->ShowLocalWinnerLosser({3, 1, 2}, 0, panels.ui, 4);
    EXPECT_TRUE(Shown("LossRow_1"));
    EXPECT_EQ(TextOf("LossName_0"), "Seat 3");
    EXPECT_EQ(TextOf("LossName_1"), "Seat 1");
    EXPECT_EQ(TextOf("LossName_2"), "Seat 2");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->Sprite(), "pics/seat0");
}

// A two-seat match played to its end on the manual clock, with the results screen over it.
class EndedMatch {
public:
    explicit EndedMatch(bool computer)
        : kit(Setup(computer), true, 2) {
        // The results layout goes into the match's own tree, which lets one lookup by name reach
        // both the seat names and the loss rows.
        vexo::online::BuildWinLossLayout(kit.root);
        screen = std::make_unique<WinLossScreen>(kit.root, nullptr, nullptr);
        // Both callbacks capture this, so the object has to stay at its address while the match
        // can still call them.
        kit.on_results = [this](const std::vector<int>& w, int local,
                                const std::array<vexo::match::PlayerUI, 4>& panels,
                                int n) { screen->ShowLocalWinnerLosser(w, local, panels, n); };
        kit.on_end_reason = [this](const std::string& reason) { screen->ShowEndReason(reason); };
    }
    static vexo::match::MatchSetup Setup(bool computer) {
        vexo::match::MatchSetup setup;
        setup.no_of_player = 2;
        setup.against_computer = computer;
        return setup;
    }
    // `seat` has three tokens home and its last three squares short; it rolls the 3.
    void Finish(int seat) {
        auto& rules = kit.game->rules;
        // Tokens are placed before the match starts. Square 56 is home, and token 3 on 53 needs
        // exactly 3 to reach it: 53 + 3 = 56.
        for (int t = 0; t < 3; ++t) {
            rules.PlaceToken(seat, t, 56);
        }
        rules.PlaceToken(seat, 3, 53);
        kit.StartMatch();
        // Seat 0 has the first turn, so when seat 2 is to finish, seat 0 rolls once and the clock
        // runs on until the turn has passed.
        if (seat == 2) {
            ASSERT_TRUE(kit.TapDice(0));
            kit.Run(2.2);
        }
        // Set only after seat 0's opening roll, so that the 3 is there for the finishing seat. A
        // failed ASSERT from here on leaves only this method; the caller notices through its own
        // check that the results are shown.
        rules.ExpactedDice = 3;
        ASSERT_TRUE(kit.TapDice(seat));
        kit.Run(1);
        ASSERT_TRUE(kit.TapToken(seat, 3));
        kit.Run(5);
    }
    // Nobody taps: seat 0 runs out of lives first.
    void RunOutOfLives() {
        kit.StartMatch();
        // Advances in steps of 1 and stops as soon as the results appear. The bound of 400 turns a
        // match that never ends into a failed check instead of a hang.
        for (int k = 0; k < 400 && !kit.results.shown; ++k) {
            kit.Run(1);
        }
    }
    vexo::engine::Node* Find(const std::string& name) { return kit.root.Find(name); }
    std::string TextOf(const std::string& name) { return kit.root.FindAs<Text>(name)->GetText(); }

    // Declared before the screen, so the node tree it owns is still there when the screen is
    // destroyed.
    MatchKit kit;
    std::unique_ptr<WinLossScreen> screen;
};

TEST(WinLossScreenLayout, ShownRowsStackAndTheEndIsExplained) {
    struct Row {
        const char* name;
        bool computer;
        int finisher; // -1: seat 0 runs out of lives
        bool win_panel;
        const char* reason;
        std::array<std::optional<float>, 4> row_y; // nullopt: hidden
        std::array<const char*, 4> badges;         // nullptr: no badge
    };
    // Hidden rows leave no gap. With rows 1 and 2 hidden, row 3 moves up to the second slot, 250 -
    // 150 = 100, instead of the fourth slot at -200, and wears badge 2 instead of 4. The wording
    // of the reason follows the mode: "You" against the computer, "Player 1" in pass-and-play.
    // Seat 2 is called "Player 2" because it is the second of the two seats in play.
    const Row rows[] = {
        {"removal, pass-and-play",
         false,
         -1,
         false,
         "Player 1 ran out of lives",
         {250.0f, std::nullopt, std::nullopt, 100.0f},
         {"match/badge_rank_1", nullptr, nullptr, "match/badge_rank_2"}},
        {"removal, computer",
         true,
         -1,
         false,
         "You ran out of lives",
         {250.0f, std::nullopt, std::nullopt, 100.0f},
         {"match/badge_rank_1", nullptr, nullptr, "match/badge_rank_2"}},
        {"finish by the other seat",
         false,
         2,
         false,
         "Player 2 brought all four tokens home",
         {250.0f, std::nullopt, std::nullopt, 100.0f},
         {"match/badge_rank_1", nullptr, nullptr, "match/badge_rank_2"}},
        {"finish by the local seat", true, 0, true, "You brought all four tokens home", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndedMatch match(row.computer);
        if (row.finisher >= 0) {
            match.Finish(row.finisher);
        } else {
            match.RunOutOfLives();
        }
        ASSERT_TRUE(match.kit.results.shown);
        EXPECT_EQ(match.Find("WinUI")->ActiveSelf(), row.win_panel);
        EXPECT_EQ(match.Find("LossUI")->ActiveSelf(), !row.win_panel);
        EXPECT_EQ(match.TextOf(row.win_panel ? "txtwinreason" : "txtlossreason"), row.reason);
        // A win has no loss rows to compare; its row_y and badges are left empty in the table and
        // must not be read.
        if (row.win_panel) {
            continue;
        }
        // In each losing case here seat 2 is the winner and seat 0 the local player, hence rows 0
        // and 3.
        EXPECT_EQ(match.TextOf("LossName_0"), match.TextOf("Name_2"));
        EXPECT_EQ(match.TextOf("LossName_3"), match.TextOf("Name_0"));
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const std::string n = std::to_string(k);
            auto* line = match.Find("LossRow_" + n);
            ASSERT_EQ(line->ActiveSelf(), row.row_y[k].has_value());
            if (row.row_y[k]) {
                EXPECT_FLOAT_EQ(line->LocalPosition().y, *row.row_y[k]);
            }
            auto* badge = match.kit.root.FindAs<Image>("LossRank_" + n);
            ASSERT_EQ(badge->ActiveSelf(), row.badges[k] != nullptr);
            if (row.badges[k] != nullptr) {
                EXPECT_EQ(badge->Sprite(), row.badges[k]);
            }
        }
    }
}

TEST_F(WinLossScreenTest, FourRowsStackFromTheTopWithTheirPlaces) {
    for (int s = 0; s < 4; ++s) {
        panels.ui[s].Parent = &root;
    }
    screen->ShowLocalWinnerLosser({3, 1, 2}, 0, panels.ui, 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::string n = std::to_string(k);
        // Each place is 150 lower than the one above: 250, 100, -50, -200.
        EXPECT_FLOAT_EQ(root.Find("LossRow_" + n)->LocalPosition().y, 250.0f - 150.0f * k);
        EXPECT_EQ(root.FindAs<Image>("LossRank_" + n)->Sprite(), "match/badge_rank_" + std::to_string(k + 1));
        EXPECT_TRUE(Shown("LossRank_" + n));
    }
    // A new result starts without the last one's reason.
    screen->ShowEndReason("Player 2 ran out of lives");
    EXPECT_EQ(TextOf("txtlossreason"), "Player 2 ran out of lives");
    // Showing a result empties the reason, so ShowEndReason has to come after the result it
    // explains; in the other order its text would be lost.
    screen->ShowLocalWinnerLosser({3, 1, 2}, 0, panels.ui, 4);
    EXPECT_EQ(TextOf("txtlossreason"), "");
}

TEST(WinLossScreenBackdrop, DialogsDimTheBoardWithoutHidingIt) {
    Node root{"Scene"};
    vexo::match::BuildMatchLayout(root);
    vexo::online::BuildWinLossLayout(root);
    for (const char* name : {"ExitShade", "WinUIShade", "LossUIShade"}) {
        SCOPED_TRACE(name);
        auto* shade = root.FindAs<Image>(name);
        // Stops the test here if the node is missing, since the checks below dereference it.
        ASSERT_NE(shade, nullptr);
        const vexo::engine::Color c = shade->GetColor();
        EXPECT_EQ(shade->Sprite(), "") << "a plain colour over the whole canvas";
        EXPECT_EQ(shade->Size(), (vexo::engine::Vec2{1080, 1920}));
        EXPECT_GE(c.a, 0.25f) << "dim enough to set the dialog apart";
        EXPECT_LE(c.a, 0.45f) << "light enough to follow the board behind it";
    }
}

// Stands for the stored user name, which the local row of a two-player loss shows.
constexpr const char* kStoredName = "<stored user name>";

TEST_F(WinLossScreenTest, OnlineRankingShowsThePaidPlaceOrEveryResult) {
    struct Row {
        const char* name;
        std::vector<GameData> ranking;
        int local;
        int players;
        // Number of paid places, copied into TitleScreen::RandomWinners before the call; 0 stands
        // for unknown.
        int winners;
        bool win;
        const char* title;
        const char* amount_line;
        // Loss rows 0..3: the name shown, or nullptr for a hidden row.
        std::array<const char*, 4> rows;
        std::array<const char*, 4> amounts;
    };
    // An entry starts with seat, place, credits and name: {0, 3, 20, "A", 10} is seat 0 in third
    // place with 20 credits. The list is in order of place, not of seat.
    const std::vector<GameData> four = {
        {1, 1, 60, "B", 11}, {2, 2, 30, "C", 12}, {0, 3, 20, "A", 10}, {3, 4, 0, "D", 13}};
    // A place beyond the paid ones is a loss: third wins when three are paid and loses when two
    // are. The count alone does not decide, though, as "3rd of three" has three paid places but 0
    // credits and is a loss. Three players use rows 0, 2 and 3, two players rows 0 and 3. Place 0
    // means unranked, so D (1) and B (2) come first, then A and C as listed.
    const Row rows[] = {
        {"3rd of four paying three",
         four,
         0,
         4,
         3,
         true,
         "3rd Winner",
         "You are a winner of 20 credits",
         {},
         {}},
        {"3rd of four paying two",
         four,
         0,
         4,
         2,
         false,
         "",
         "",
         {"B", "C", "A", "D"},
         {"60", "30", "20", "0"}},
        {"2nd of four", four, 2, 4, 3, true, "2nd Winner", "You are a winner of 30 credits", {}, {}},
        {"2nd of four paying two",
         four,
         2,
         4,
         2,
         true,
         "2nd Winner",
         "You are a winner of 30 credits",
         {},
         {}},
        // One winner: the second place is not paid and is a loss, at three seats or four.
        {"2nd of four paying one",
         {{1, 1, 36, "B", 11}, {2, 2, 0, "C", 12}, {0, 3, 0, "A", 10}, {3, 4, 0, "D", 13}},
         2,
         4,
         1,
         false,
         "",
         "",
         {"B", "C", "A", "D"},
         {"36", "0", "0", "0"}},
        {"2nd of three paying one",
         {{1, 1, 27, "B", 11}, {0, 2, 0, "A", 10}, {2, 3, 0, "C", 12}},
         0,
         3,
         1,
         false,
         "",
         "",
         {"B", nullptr, "A", "C"},
         {"27", nullptr, "0", "0"}},
        {"2nd of three that won nothing, the paid places unknown",
         {{1, 1, 27, "B", 11}, {0, 2, 0, "A", 10}, {2, 3, 0, "C", 12}},
         0,
         3,
         0,
         false,
         "",
         "",
         {"B", nullptr, "A", "C"},
         {"27", nullptr, "0", "0"}},
        {"1st of two",
         {{0, 1, 90, "A", 10}, {2, 2, 0, "C", 12}},
         0,
         2,
         1,
         true,
         "1 Winner",
         "You are a winner of 90 credits",
         {},
         {}},
        {"2nd of two",
         {{2, 1, 90, "C", 12}, {0, 2, 5, "A", 10}},
         0,
         2,
         1,
         false,
         "",
         "",
         {"C", nullptr, nullptr, kStoredName},
         {"90", nullptr, nullptr, "5"}},
        {"unranked entries after the ranked, in list order",
         {{0, 0, 0, "A", 10}, {1, 2, 30, "B", 11}, {2, 0, 0, "C", 12}, {3, 1, 60, "D", 13}},
         0,
         4,
         2,
         false,
         "",
         "",
         {"D", "B", "A", "C"},
         {"60", "30", "0", "0"}},
        {"3rd of three",
         {{1, 1, 60, "B", 11}, {2, 2, 30, "C", 12}, {0, 3, 0, "A", 10}},
         0,
         3,
         3,
         false,
         "",
         "",
         {"B", nullptr, "C", "A"},
         {"60", nullptr, "30", "0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* panel : {"WinUI", "LossUI"}) {
            // Hides both panels so that neither check can pass on what the previous row left
            // visible.
            root.Find(panel)->SetActive(false);
        }
        vexo::shell::TitleScreen::RandomWinners = row.winners;
        screen->OnineWinLoss(row.ranking, row.local, panels.ui, row.players, "4821");
        EXPECT_EQ(Shown("WinUI"), row.win);
        EXPECT_EQ(Shown("LossUI"), !row.win);
        // The room code is written to both panels, whichever of them is shown.
        EXPECT_EQ(TextOf("txtwinroomcode"), "Room Code : 4821");
        EXPECT_EQ(TextOf("txtlossroomcode"), "Room Code : 4821");
        if (row.win) {
            EXPECT_EQ(TextOf("txtwinuserrank"), row.title);
            EXPECT_EQ(TextOf("txtwinuseramount"), row.amount_line);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const std::string n = std::to_string(k);
            ASSERT_EQ(Shown("LossRow_" + n), row.rows[k] != nullptr);
            // A null entry has to be skipped before the comparison below, which would otherwise
            // build a string from a null pointer.
            if (row.rows[k] == nullptr) {
                continue;
            }
            // The std::string makes this compare characters rather than addresses. On a match, the
            // expected name is read from the stored user name at run time, not from the ranking's
            // "A".
            const std::string name =
                row.rows[k] == std::string(kStoredName) ? vexo::shell::GameDefaults::USERNAME() : row.rows[k];
            EXPECT_EQ(TextOf("LossName_" + n), name);
            EXPECT_EQ(TextOf("LossAmount_" + n), row.amounts[k]);
        }
    }
    // The value is static and outlives this test, so it is put back to 1 for whatever runs next.
    vexo::shell::TitleScreen::RandomWinners = 1;
}

TEST_F(WinLossScreenTest, OnlineRowsShowThePicturesOfTheRankedSeats) {
    // The seat in the entry picks the picture, not the position in the list: the first entry is
    // seat 2, so row 0 shows pics/seat2, and local seat 0 goes to row 3.
    screen->OnineWinLoss({{2, 1, 90, "C", 12}, {0, 2, 5, "A", 10}}, 0, panels.ui, 2, "1");
    EXPECT_EQ(root.FindAs<Image>("LossPic_0")->Sprite(), "pics/seat2");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->Sprite(), "pics/seat0");
}

} // namespace
