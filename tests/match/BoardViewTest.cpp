/*
 * Checks the drawn layout of the board against the numbering of the paths. SquareNumber turns a
 * seat and an index into a square, SquarePosition turns that into a point, and the tests measure
 * distances between such points and the base spots. The origin is the centre of the board, so the
 * sign of a coordinate tells left from right and bottom from top. Limits are given in multiples of
 * kCell and kBoardSize, so they scale with the board. The lookups are called on the class itself,
 * and the tests share no state.
 */
#include "match/BoardView.h"

#include "match/Board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace {

using vexo::match::BoardView;

float Distance(vexo::engine::Vec2 a, vexo::engine::Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

TEST(BoardView, EveryPathWalksFromSquareToNeighbouringSquare) {
    for (int seat = 0; seat < 4; ++seat) {
        SCOPED_TRACE(seat);
        // Stops at the step from 54 to 55; the step into home is measured after the loop with a
        // wider limit.
        for (int i = 0; i < 55; ++i) {
            const auto a = BoardView::SquarePosition(vexo::match::SquareNumber(seat, i));
            const auto b = BoardView::SquarePosition(vexo::match::SquareNumber(seat, i + 1));
            const float d = Distance(a, b);
            // Side by side, or across an arm's inner corner.
            EXPECT_GT(d, BoardView::kCell * 0.99f) << "index " << i;
            // A diagonal neighbour is about 1.414 cells away, so 1.42 lets it pass and refuses a
            // jump of two cells. The lower bound catches two successive indices drawn on the same
            // spot.
            EXPECT_LT(d, BoardView::kCell * 1.42f) << "index " << i;
        }
        const auto last = BoardView::SquarePosition(vexo::match::SquareNumber(seat, 55));
        const auto home = BoardView::SquarePosition(vexo::match::SquareNumber(seat, 56));
        EXPECT_LT(Distance(last, home), BoardView::kCell * 1.5f);
    }
}

TEST(BoardView, SquaresAndBaseSpotsAreDistinctAndOnTheBoard) {
    std::set<std::pair<int, int>> seen;
    for (int q = 0; q < vexo::match::kSquareCount; ++q) {
        const auto p = BoardView::SquarePosition(q);
        EXPECT_LE(std::fabs(p.x), BoardView::kBoardSize / 2);
        EXPECT_LE(std::fabs(p.y), BoardView::kBoardSize / 2);
        // Positions are rounded to whole units so that float noise does not make one spot look
        // like two. insert reports false in its second member when the pair is already there.
        EXPECT_TRUE(
            seen.insert({static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))}).second)
            << "square " << q;
    }
    for (int seat = 0; seat < 4; ++seat) {
        for (int t = 0; t < 4; ++t) {
            const auto spot = BoardView::BaseSpot(seat, t);
            // Each yard is a corner six cells wide: bottom left, top left, top right, bottom right.
            const bool left = seat == 0 || seat == 1;
            const bool bottom = seat == 0 || seat == 3;
            EXPECT_EQ(spot.x < 0, left);
            EXPECT_EQ(spot.y < 0, bottom);
            // More than 1.5 cells from both centre lines keeps a spot out of the three-cell-wide
            // strips that cross the middle of the board.
            EXPECT_GT(std::fabs(spot.x), BoardView::kCell * 1.5f);
            EXPECT_GT(std::fabs(spot.y), BoardView::kCell * 1.5f);
        }
    }
}

TEST(BoardView, StartSquaresSitBesideTheirOwnYard) {
    for (int seat = 0; seat < 4; ++seat) {
        SCOPED_TRACE(seat);
        const auto start = BoardView::SquarePosition(vexo::match::SquareNumber(seat, 0));
        const auto yard = BoardView::BaseSpot(seat, 0);
        // Only token 0's spot is measured. The limit of six cells, the width of a yard, fails if a
        // seat's path starts at another seat's corner.
        EXPECT_LT(Distance(start, yard), BoardView::kCell * 6) << "the start square is next to the yard";
    }
}

} // namespace
