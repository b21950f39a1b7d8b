// Whole offline matches on the manual clock: the test plays the person's seats by tapping
// the dice, the tokens and the value buttons by name, until the results screen shows.

#include "engine/Image.h"
#include "engine/Text.h"
#include "match/MatchLayout.h"
#include "match/MatchTestKit.h"
#include "online/WinLossScreen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vexo::match::MatchSetup;
using vexo::match::testkit::MatchKit;
using vexo::online::WinLossScreen;

// Ties the match kit to a results screen and plays the chosen seats by tapping named nodes. The
// layout must exist before WinLossScreen is built on the same root, and kit is declared before
// screen so that the screen is destroyed first, while the kit's root still exists.
class WholeMatch {
public:
    explicit WholeMatch(MatchSetup setup)
        : kit(setup) {
        vexo::online::BuildWinLossLayout(kit.root);
        screen = std::make_unique<WinLossScreen>(kit.root, nullptr, [this] { left = true; });
        kit.on_results = [this](const std::vector<int>& w, int local,
                                const std::array<vexo::match::PlayerUI, 4>& panels,
                                int n) { screen->ShowLocalWinnerLosser(w, local, panels, n); };
    }

    // Taps for every seat that `person(seat)` says a person plays; gives the simulated
    // seconds the match took, or -1 when it did not end within `limit` seconds.
    template <class Person> double Play(Person person, double limit) {
        // Alternates one tap with a tenth of a second of simulated time until the results show.
        // The limit is simulated too: 4 * 3600 gives 14400 seconds, about 144000 rounds at most,
        // and -1 makes the callers' ASSERT_GT(took, 0) fail.
        kit.StartMatch();
        const double start = kit.Now();
        while (kit.Now() - start < limit) {
            if (kit.results.shown) {
                return kit.Now() - start;
            }
            const int seat = kit.game->rules.CurrentTurn;
            if (person(seat)) {
                TapFor(seat);
            }
            kit.Run(0.1);
        }
        return -1;
    }

    // Makes at most one tap per call. An open value popup comes first, then the dice, then the
    // tokens from 3 down to 0; a popup without a usable button falls through to the dice.
    // Value-button taps are not counted.
    void TapFor(int seat) {
        if (kit.PopupOpen()) {
            for (int k = 0; k < 3; ++k) {
                auto* b = kit.ButtonNamed("DButton_" + std::to_string(k));
                if (b->ActiveSelf() && b->Interactable()) {
                    b->Click();
                    return;
                }
            }
        }
        if (kit.TapDice(seat)) {
            ++dice_taps;
            return;
        }
        for (int t = 3; t >= 0; --t) {
            // Both conditions must hold, so a tap the token does not take moves on to the next one
            // instead of being counted.
            if (kit.game->TokenPulsing(seat, t) && kit.TapToken(seat, t)) {
                ++token_taps;
                return;
            }
        }
    }

    std::string Text(const std::string& name) { return kit.root.FindAs<vexo::engine::Text>(name)->GetText(); }
    bool Shown(const std::string& name) { return kit.root.Find(name)->ActiveInHierarchy(); }

    MatchKit kit;
    std::unique_ptr<WinLossScreen> screen;
    bool left = false;
    int dice_taps = 0;
    int token_taps = 0;
};

MatchSetup Match(int players, bool computer, std::uint64_t seed) {
    MatchSetup s;
    s.no_of_player = players;
    s.against_computer = computer;
    s.seed = seed;
    return s;
}

TEST(OfflineMatchEndToEnd, ComputerMatchPlaysToTheResults) {
    WholeMatch match(Match(4, true, 11));
    // The dice gets its seed before Play starts the match, and a fixed seed lets a failing run be
    // repeated.
    match.kit.game->rules.Dice.Seed(11);
    const double took = match.Play([](int seat) { return seat == 0; }, 4 * 3600.0);
    ASSERT_GT(took, 0) << "the match did not end";
    ASSERT_FALSE(match.kit.results.winners.empty());
    EXPECT_GT(match.dice_taps, 10);
    EXPECT_GT(match.token_taps, 0);
    const int winner = match.kit.results.winners.front();
    const auto& rules = match.kit.game->rules;
    if (winner == 0) {
        EXPECT_TRUE(match.Shown("WinUI"));
        EXPECT_EQ(match.Text("txtwinuserrank"), "You are Winner");
    } else {
        EXPECT_TRUE(match.Shown("LossUI"));
        EXPECT_EQ(match.Text("LossName_0"), match.Text("Name_" + std::to_string(winner)));
        // With one person at the table, the winner fills row 0 and the local player row 3, so rows
        // 1 and 2 stay hidden.
        EXPECT_EQ(match.Text("LossName_3"), "You");
        EXPECT_FALSE(match.Shown("LossRow_1"));
        EXPECT_FALSE(match.Shown("LossRow_2"));
    }
    // A real finish: the winner brought four tokens home, unless a removal ended it.
    if (rules.Game[winner].ISWin) {
        for (const auto& token : rules.Game[winner].Player) {
            EXPECT_EQ(token.Index, 56);
        }
        EXPECT_TRUE(match.Shown("Left_" + std::to_string(winner)));
        EXPECT_EQ(match.kit.root.FindAs<vexo::engine::Image>("Left_" + std::to_string(winner))->Sprite(),
                  "match/badge_rank_1");
    }
    EXPECT_FALSE(match.kit.game->TurnClockRunning());
    // Leaving through the panel's button.
    ASSERT_TRUE(match.kit.Tap(winner == 0 ? "WinHomeButton" : "LossHomeButton"));
    EXPECT_TRUE(match.left);
}

TEST(OfflineMatchEndToEnd, TwoSeatPassAndPlayPlaysToTheResults) {
    WholeMatch match(Match(2, false, 5));
    match.kit.game->rules.Dice.Seed(5);
    // A two-player match uses the opposite seats 0 and 2; both are tapped, so neither waits for
    // its turn to run out.
    const double took = match.Play([](int seat) { return seat == 0 || seat == 2; }, 4 * 3600.0);
    ASSERT_GT(took, 0) << "the match did not end";
    const auto& winners = match.kit.results.winners;
    ASSERT_EQ(winners.size(), 1u);
    const int winner = winners.front();
    ASSERT_TRUE(winner == 0 || winner == 2);
    const auto& seat = match.kit.game->rules.Game[winner];
    EXPECT_TRUE(seat.ISWin) << "nobody let the clock run out, so the match ends by a finish";
    for (const auto& token : seat.Player) {
        EXPECT_EQ(token.Index, 56);
    }
    // Both seats still have 3 lives, so no turn cost one, which backs the ISWin check above.
    EXPECT_EQ(match.kit.game->rules.Game[0].Life, 3);
    EXPECT_EQ(match.kit.game->rules.Game[2].Life, 3);
    if (winner == 0) {
        EXPECT_TRUE(match.Shown("WinUI"));
        EXPECT_FALSE(match.Shown("LossUI"));
        EXPECT_EQ(match.Text("txtwinuserrank"), "You are Winner");
    } else {
        EXPECT_TRUE(match.Shown("LossUI"));
        // Names count players, not seats: seat 2 is the second player, so it reads "Player 2" and
        // seat 0 reads "Player 1".
        EXPECT_EQ(match.Text("LossName_0"), "Player 2");
        EXPECT_EQ(match.Text("LossName_3"), "Player 1");
    }
}

} // namespace
