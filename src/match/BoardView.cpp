#include "match/BoardView.h"

#include "match/Board.h"

#include <array>
#include <utility>

namespace vexo::match {

namespace {

using Cell = std::pair<float, float>; // column, row of a point in cell units (row 0 at the top)

// Ring cells in the direction of travel, clockwise on screen, starting at the left arm; the
// same list draws the board picture.
constexpr std::array<std::pair<int, int>, kRingSquares> kRing = {{
    {0, 6},  {1, 6},  {2, 6},  {3, 6},  {4, 6},  {5, 6},  {6, 5},  {6, 4},  {6, 3},  {6, 2},  {6, 1},
    {6, 0},  {7, 0},  {8, 0},  {8, 1},  {8, 2},  {8, 3},  {8, 4},  {8, 5},  {9, 6},  {10, 6}, {11, 6},
    {12, 6}, {13, 6}, {14, 6}, {14, 7}, {14, 8}, {13, 8}, {12, 8}, {11, 8}, {10, 8}, {9, 8},  {8, 9},
    {8, 10}, {8, 11}, {8, 12}, {8, 13}, {8, 14}, {7, 14}, {6, 14}, {6, 13}, {6, 12}, {6, 11}, {6, 10},
    {6, 9},  {5, 8},  {4, 8},  {3, 8},  {2, 8},  {1, 8},  {0, 8},  {0, 7},
}};
// Seat 0's start square is this entry of kRing.
constexpr int kSeatZeroStart = 40;

// First home-column cell of each screen position and the step towards the centre.
constexpr std::array<std::pair<std::pair<int, int>, std::pair<int, int>>, 4> kHomeColumn = {{
    {{7, 13}, {0, -1}},
    {{1, 7}, {1, 0}},
    {{7, 1}, {0, 1}},
    {{13, 7}, {-1, 0}},
}};
// The home square: the centre triangle of each screen position.
constexpr std::array<Cell, 4> kHome = {{{7.5f, 8.6f}, {6.4f, 7.5f}, {7.5f, 6.4f}, {8.6f, 7.5f}}};
// Top-left cell of each screen position's yard.
constexpr std::array<std::pair<int, int>, 4> kYard = {{{0, 9}, {0, 0}, {9, 0}, {9, 9}}};

engine::Vec2 ToBoard(Cell c) {
    return {c.first * BoardView::kCell - BoardView::kBoardSize / 2,
            BoardView::kBoardSize / 2 - c.second * BoardView::kCell};
}

} // namespace

engine::Vec2 BoardView::SquarePosition(int square) {
    if (square < 0 || square >= kSquareCount) {
        return {};
    }
    if (square < kRingSquares) {
        const auto [col, row] = kRing[(kSeatZeroStart + square) % kRingSquares];
        return ToBoard({col + 0.5f, row + 0.5f});
    }
    const int seat = (square - kRingSquares) / kPrivateSquaresPerSeat;
    const int step = (square - kRingSquares) % kPrivateSquaresPerSeat;
    if (step == kPrivateSquaresPerSeat - 1) {
        return ToBoard(kHome[seat]);
    }
    const auto [first, dir] = kHomeColumn[seat];
    return ToBoard({first.first + dir.first * step + 0.5f, first.second + dir.second * step + 0.5f});
}

engine::Vec2 BoardView::BaseSpot(int seat, int token) {
    if (seat < 0 || seat > 3 || token < 0 || token > 3) {
        return {};
    }
    static constexpr std::array<Cell, 4> kSpots = {{{2, 2}, {4, 2}, {2, 4}, {4, 4}}};
    const auto [col, row] = kYard[seat];
    return ToBoard({col + kSpots[token].first, row + kSpots[token].second});
}

SetChild BoardView::Templates() {
    SetChild layout;
    layout.OnePlayer = {{0, 6, 0, 70, 70}};
    layout.TwoPlayer = {{-12, 10, 0, 54, 54}, {12, 0, 0, 54, 54}};
    layout.ThreePlayer = {{-14, 12, 0, 46, 46}, {14, 12, 0, 46, 46}, {0, -6, 0, 46, 46}};
    layout.FourPlayer = {
        {-15, 14, 0, 42, 42}, {15, 14, 0, 42, 42}, {-15, -10, 0, 42, 42}, {15, -10, 0, 42, 42}};
    return layout;
}

} // namespace vexo::match
