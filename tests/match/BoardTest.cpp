// The board model: token moves allowed by a face, path geometry, safe squares,
// colour and seat arrangement.
#include "match/Board.h"

#include "match/MatchRules.h"
#include "match/Seating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vexo::match {
namespace {

// Derives the flags from the index as a played token would have them: -1 is inactive, 0 and up is
// active, and kHomeIndex is both active and finished.
Player TokenAt(int index) {
    Player token;
    token.Index = index;
    token.IsActive = index >= 0;
    token.IsFinished = index == kHomeIndex;
    return token;
}

// A token in base needs a 1 or a 6. On the path, any face from 1 to 6 is allowed as long as the
// sum does not pass 56, so home is reached by exact count: 50 + 6 = 56 is allowed, 51 + 6 = 57 is
// not.
TEST(PlayerTest, IsWalkByPositionAndFace) {
    struct Case {
        const char* name;
        int index;
        int value;
        bool expected;
    };
    const Case cases[] = {
        {"base with 1", -1, 1, true},       {"base with 6", -1, 6, true},
        {"base with 2", -1, 2, false},      {"base with 5", -1, 5, false},
        {"50 plus 6 is home", 50, 6, true}, {"51 plus 6 overshoots", 51, 6, false},
        {"51 plus 5 is home", 51, 5, true}, {"51 plus 1", 51, 1, true},
        {"55 plus 1", 55, 1, true},         {"55 plus 2 overshoots", 55, 2, false},
        {"52 plus 3", 52, 3, true},         {"52 plus 6 overshoots", 52, 6, false},
        {"ring with 4", 10, 4, true},       {"home with 1", 56, 1, false},
        {"home with 6", 56, 6, false},      {"face 0", 10, 0, false},
        {"face 7", 10, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TokenAt(c.index).IsWalk(c.value), c.expected);
    }
}

// Index 30 would allow all six faces, so only the flag, set here against the index, can forbid
// them.
TEST(PlayerTest, FinishedFlagAloneForbidsEveryFace) {
    Player token = TokenAt(30);
    token.IsFinished = true;
    for (int value = 1; value <= 6; ++value) {
        EXPECT_FALSE(token.IsWalk(value)) << value;
    }
}

// WalkFaces packs the answers for all faces into one number, with bit v standing for face v. A
// token in base has bits 1 and 6 set; one at 53 has bits 1, 2 and 3, since 53 + 3 is home.
TEST(PlayerTest, WalkFacesAgreesWithTheRuleForEveryPosition) {
    for (int index = -1; index <= kHomeIndex; ++index) {
        const Player token = TokenAt(index);
        for (int value = 1; value <= 6; ++value) {
            const bool rule = index < 0 ? (value == 1 || value == 6) : index + value <= kHomeIndex;
            EXPECT_EQ(((token.WalkFaces() >> value) & 1u) != 0, rule && index != kHomeIndex)
                << "index " << index << " value " << value;
        }
    }
}

TEST(BoardTest, SharedRingSquares) {
    // Seat 0 index 13 is seat 1's start square and seat 3's index 26.
    EXPECT_EQ(SquareNumber(0, 13), SquareNumber(1, 0));
    EXPECT_EQ(SquareNumber(0, 13), SquareNumber(3, 26));
    EXPECT_NE(SquareNumber(0, 13), SquareNumber(2, 0));

    // The general rule: index i of s and index j of t meet exactly when
    // j = i - 13 * ((t - s) mod 4) (mod 52), for indices up to 50.
    for (int s = 0; s < 4; ++s) {
        for (int t = 0; t < 4; ++t) {
            for (int i = 0; i <= 50; ++i) {
                for (int j = 0; j <= 50; ++j) {
                    // The added 4 and 52 keep both remainders from going negative, as % in C++
                    // takes the sign of its left operand. For s = 0, t = 1, i = 5 the difference
                    // is 5 - 13 = -8, which becomes 44. When the result is 51 no j in the loop can
                    // match, because seat t never steps on that square.
                    const int expected_j = ((i - 13 * ((t - s + 4) % 4)) % 52 + 52) % 52;
                    // Compares two truth values, so a missing meeting fails as well as a false
                    // one.
                    ASSERT_EQ(SquareNumber(s, i) == SquareNumber(t, j), j == expected_j)
                        << s << ":" << i << " vs " << t << ":" << j;
                }
            }
        }
    }
}

// The home column and the home square are numbered after the shared ring, six for each seat. All
// 24 numbers must differ, or tokens of two seats could meet where no capture is possible.
TEST(BoardTest, PrivateSquaresBelongToOneSeat) {
    std::vector<int> seen;
    for (int seat = 0; seat < 4; ++seat) {
        for (int index = 51; index <= 56; ++index) {
            const int square = SquareNumber(seat, index);
            EXPECT_GE(square, kRingSquares);
            EXPECT_LT(square, kSquareCount);
            for (int other : seen) {
                EXPECT_NE(other, square);
            }
            seen.push_back(square);
        }
    }
}

TEST(BoardTest, TheRingSquareBeforeTheStartIsNeverOnThePath) {
    for (int seat = 0; seat < 4; ++seat) {
        // Seat s starts on ring square 13 * s, so the square before it is 51 for seat 0 and (13 +
        // 51) % 52 = 12 for seat 1. A path uses indices 0 to 50 of the ring, 51 of its 52 squares,
        // and then turns into the home column.
        const int before_start = (13 * seat + 51) % 52;
        for (int index = 0; index <= 56; ++index) {
            EXPECT_NE(SquareNumber(seat, index), before_start) << seat << ":" << index;
        }
    }
}

TEST(BoardTest, SafeSquares) {
    // These are indices on a seat's own path, not square numbers. The set maps onto itself when
    // shifted by 13 around the ring (47 + 13 = 60, which is 8), so a shared square is safe for all
    // seats or for none.
    const std::array<int, 8> safe_ring{0, 8, 13, 21, 26, 34, 39, 47};
    for (int id = -1; id <= 56; ++id) {
        const bool expected =
            id > 50 || (id >= 0 && std::find(safe_ring.begin(), safe_ring.end(), id) != safe_ring.end());
        EXPECT_EQ(ISAtCheckPoint(id), expected) << id;
    }
    EXPECT_TRUE(ISAtCheckPoint(51));
    EXPECT_FALSE(ISAtCheckPoint(48));
    EXPECT_TRUE(ISAtCheckPoint(0));
}

// The flag is stored once per square while the rule takes a seat's own index, so the two agree
// only as long as the safe indices repeat every 13. The rules object is used without Setup: the
// flags are there from construction.
TEST(BoardTest, SquareFlagsFollowTheSafeRuleForEverySeat) {
    MatchRules rules;
    for (int seat = 0; seat < 4; ++seat) {
        for (int index = 0; index <= 56; ++index) {
            EXPECT_EQ(rules.Square(seat, index).CheckPoint, ISAtCheckPoint(index)) << seat << ":" << index;
        }
    }
}

// Colours outside 0 to 3 still give a seat order but no angle. 5 wraps round to the order of
// colour 1, while -1 falls back to the plain order and does not wrap to that of colour 3.
TEST(SeatingTest, ColourRotation) {
    struct Case {
        int colour;
        std::array<int, 4> order;
        std::optional<int> angle;
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3}, 0},
        {1, {1, 2, 3, 0}, 90},
        {2, {2, 3, 0, 1}, 180},
        {3, {3, 0, 1, 2}, 270},
        {-1, {0, 1, 2, 3}, std::nullopt},
        {5, {1, 2, 3, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(SetColors(c.colour), c.order);
        EXPECT_EQ(BoardAngle(c.colour), c.angle);
    }
}

TEST(SeatingTest, OnlineRotationPutsTheLocalSeatAtTheBottom) {
    // Local seat 2: the screen-ordered list is rotated twice.
    std::array<std::string, 4> by_screen{"bottom", "left", "top", "right"};
    // Moves the entry at screen position k to list index (k + 2) % 4, so that the list can be read
    // by seat afterwards: "bottom" goes from 0 to 2, the local seat.
    RotateForLocalSeat(by_screen, 2);
    EXPECT_EQ(by_screen[2], "bottom");
    EXPECT_EQ(by_screen[0], "top");
    EXPECT_EQ(ScreenPositionOfSeat(2, 2), 0);
    EXPECT_EQ(ScreenPositionOfSeat(0, 2), 2);
    for (int colour = 0; colour < 4; ++colour) {
        // Seat 0 is two places from local seat 2, so its colour is two steps on from the local
        // player's.
        EXPECT_EQ(ColourOfSeat(0, 2, colour), (colour + 2) % 4);
    }

    // Local seat 1 at a four-player table in colour 0.
    struct Case {
        int seat;
        int position;
        int colour;
    };
    // Position is (seat - 1 + 4) % 4, counted from the local seat: seat 0 gives 3. With the local
    // colour 0, the colour equals the position.
    const Case cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {0, 3, 3}};
    std::array<int, 4> screen_of_list{0, 1, 2, 3};
    RotateForLocalSeat(screen_of_list, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seat);
        EXPECT_EQ(ScreenPositionOfSeat(c.seat, 1), c.position);
        EXPECT_EQ(ColourOfSeat(c.seat, 1, 0), c.colour);
        // After the rotation, list entry `seat` is what was drawn at that screen position.
        EXPECT_EQ(screen_of_list[c.seat], c.position);
    }
}

TEST(SeatingTest, SeatsInPlay) {
    using Seats = std::array<bool, 4>;
    EXPECT_EQ(SeatsInPlay(4, TableKind::Offline), (Seats{true, true, true, true}));
    EXPECT_EQ(SeatsInPlay(2, TableKind::Offline), (Seats{true, false, true, false}));
    // A three-seat table exists online only; offline the same count gives the two opposite seats.
    // Those two are also the result for a count of 0.
    EXPECT_EQ(SeatsInPlay(3, TableKind::Offline), (Seats{true, false, true, false}));
    EXPECT_EQ(SeatsInPlay(3, TableKind::Online), (Seats{true, true, true, false}));
    EXPECT_EQ(SeatsInPlay(2, TableKind::Online), (Seats{true, false, true, false}));
    EXPECT_EQ(SeatsInPlay(0, TableKind::Online), (Seats{true, false, true, false}));
}

TEST(SetupTest, TwoAndFourSeatMatchesStartInBase) {
    for (int seats : {2, 4}) {
        SCOPED_TRACE(seats);
        MatchRules rules;
        rules.Setup(seats, 9);
        EXPECT_EQ(rules.CurrentTurn, 2);
        EXPECT_EQ(rules.LOCALPLAYERID, 0);
        // All four seats are checked even in a two-seat match: seats 1 and 3 are marked
        // unavailable, yet their tokens still have ids, lives and a place in base.
        for (int seat = 0; seat < 4; ++seat) {
            EXPECT_EQ(rules.Game[seat].ISAvailable, seats == 4 || seat % 2 == 0) << seat;
            EXPECT_EQ(rules.Game[seat].Life, MAXLIFE);
            for (int token = 0; token < 4; ++token) {
                const Player& player = rules.Token(seat, token);
                EXPECT_EQ(player.Index, kInBase);
                EXPECT_FALSE(player.IsActive);
                EXPECT_EQ(player.PlayerID, seat);
                EXPECT_EQ(player.MyOwnID, token);
            }
        }
        for (const GridElement& square : rules.Squares) {
            EXPECT_TRUE(square.Players().empty());
        }
    }
}

TEST(SetupTest, SetupClearsAPlayedBoard) {
    MatchRules rules;
    // PlaceToken works on a newly constructed board, before any Setup.
    ASSERT_TRUE(rules.PlaceToken(0, 0, 20));
    ASSERT_TRUE(rules.PlaceToken(1, 2, 56));
    // Fields beside the token positions are dirtied too, since the same object is set up again for
    // match after match and anything left over would leak into the next one.
    rules.SpecialMove = 2;
    rules.Winner.PushBack(1);
    rules.Setup(4, 1);
    EXPECT_TRUE(rules.Square(0, 20).Players().empty());
    EXPECT_TRUE(rules.Square(1, 56).Players().empty());
    EXPECT_EQ(rules.SpecialMove, 0);
    EXPECT_TRUE(rules.Winner.empty());
    EXPECT_EQ(rules.KillMask(0), 0u);
}

TEST(SetupTest, PlaceTokenRejectsOutOfRange) {
    // Seats and tokens run from 0 to 3 and indices from -1 (base) to 56 (home). A call outside
    // these ranges returns false.
    MatchRules rules;
    EXPECT_FALSE(rules.PlaceToken(4, 0, 3));
    EXPECT_FALSE(rules.PlaceToken(-1, 0, 3));
    EXPECT_FALSE(rules.PlaceToken(0, 4, 3));
    EXPECT_FALSE(rules.PlaceToken(0, 0, 57));
    EXPECT_FALSE(rules.PlaceToken(0, 0, -2));
    EXPECT_TRUE(rules.PlaceToken(0, 0, 56));
    EXPECT_TRUE(rules.Token(0, 0).IsFinished);
    EXPECT_EQ(rules.Square(0, 56).Players().size(), 1u);
    // Placing a token again must also take it off its old square; otherwise that square would go
    // on listing a token that now stands in base.
    EXPECT_TRUE(rules.PlaceToken(0, 0, -1));
    EXPECT_TRUE(rules.Square(0, 56).Players().empty());
    EXPECT_FALSE(rules.Token(0, 0).IsActive);
}

} // namespace
} // namespace vexo::match
