/*
 * Arithmetic modulo four that ties server seats, screen positions and colours together: a seat's
 * screen position plus the local colour gives the colour it wears.
 */
#include "match/Seating.h"

namespace vexo::match {

namespace {

int Mod4(int value) {
    // The remainder keeps the sign of the dividend, so -1 % 4 is -1; adding 4 and reducing again
    // gives 3.
    return ((value % 4) + 4) % 4;
}

} // namespace

std::array<int, 4> SetColors(int MYCOLORID) {
    std::array<int, 4> colours{0, 1, 2, 3};
    RotateLeft(colours, MYCOLORID);
    return colours;
}

std::optional<int> BoardAngle(int MYCOLORID) {
    if (MYCOLORID < 0 || MYCOLORID > 3) {
        return std::nullopt;
    }
    return MYCOLORID * 90;
}

int ScreenPositionOfSeat(int seat, int local_seat) {
    return Mod4(seat - local_seat);
}

int ColourOfSeat(int seat, int local_seat, int MYCOLORID) {
    // Seat 1 seen from local seat 2 with colour 3 wears 1 - 2 + 3 = 2.
    return Mod4(seat - local_seat + MYCOLORID);
}

std::array<bool, 4> SeatsInPlay(int no_of_player, TableKind kind) {
    if (no_of_player == 4) {
        return {true, true, true, true};
    }
    if (no_of_player == 3 && kind == TableKind::Online) {
        return {true, true, true, false};
    }
    return {true, false, true, false};
}

} // namespace vexo::match
