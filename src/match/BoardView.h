#pragma once
// Where the board's squares and base spots are drawn: positions in the board node's space
// (canvas units, origin at the board's centre, y up) for the 15 x 15 board picture of
// assets/art/match/board.svg. Screen position 0 sits at the bottom left and the others
// follow clockwise; the picture turns under the squares to bring the local colour there.

#include "engine/Geometry.h"
#include "match/SetChild.h"

namespace vexo::match {

class BoardView {
public:
    static constexpr float kBoardSize = 1080;
    static constexpr float kCell = 72;
    // Lift of a hopping token above the square it passes.
    static constexpr float kHopLift = 18;

    // Centre of board square `square` (as numbered by the rules: ring 0..51 from seat 0's
    // start square, then six private squares per seat).
    [[nodiscard]] static engine::Vec2 SquarePosition(int square);
    // Base spot `token` (0..3) of screen position `seat`.
    [[nodiscard]] static engine::Vec2 BaseSpot(int seat, int token);
    // The layout templates of one to four tokens on a square.
    [[nodiscard]] static SetChild Templates();
};

} // namespace vexo::match
