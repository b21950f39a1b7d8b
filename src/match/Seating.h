// Seat and colour arrangement: the colour order of the screen positions and the
// board angle for the local colour, and the online rotation of the seat lists so
// that the local seat is drawn at the bottom (screen position 0).
#pragma once

#include <algorithm>
#include <array>
#include <optional>

namespace vexo::match {

/// Rotates a list left `times` times (the first entry moves to the end each time).
template <class List> void RotateLeft(List& list, int times) {
    const auto size = static_cast<int>(std::size(list));
    if (size == 0 || times <= 0) {
        return;
    }
    std::rotate(std::begin(list), std::begin(list) + times % size, std::end(list));
}

/// Moves the last entry of a list to the front `times` times.
template <class List> void RotateRight(List& list, int times) {
    const auto size = static_cast<int>(std::size(list));
    if (size == 0 || times <= 0) {
        return;
    }
    std::rotate(std::begin(list), std::end(list) - times % size, std::end(list));
}

/// The colour worn at each screen position 0..3 once the colour list has been
/// rotated for the local colour: entry i is colour (i + MYCOLORID) mod 4. A
/// negative colour rotates nothing.
[[nodiscard]] std::array<int, 4> SetColors(int MYCOLORID);

/// The board's turn about the axis of view, counter-clockwise positive, that brings
/// the local colour's corner to the bottom: 0, 90, 180 or 270 degrees for colours
/// 0..3; nullopt (the board is left as it is) for any other value.
[[nodiscard]] std::optional<int> BoardAngle(int MYCOLORID);

/// Online: the screen position at which server seat `seat` is drawn when the local
/// player sits at server seat `local_seat`.
[[nodiscard]] int ScreenPositionOfSeat(int seat, int local_seat);

/// Online: the colour worn by server seat `seat`.
[[nodiscard]] int ColourOfSeat(int seat, int local_seat, int MYCOLORID);

/// Online: the rotation of a list indexed by screen position (seat records, seat
/// panels, waiting cards) into a list indexed by server seat.
template <class List> void RotateForLocalSeat(List& list, int local_seat) {
    RotateRight(list, ((local_seat % 4) + 4) % 4);
}

enum class TableKind { Offline, Online };

/// The seats in play for a player count: 4 plays all seats; online, 3 plays
/// seats 0, 1 and 2; any other count plays seats 0 and 2.
[[nodiscard]] std::array<bool, 4> SeatsInPlay(int no_of_player, TableKind kind);

} // namespace vexo::match
