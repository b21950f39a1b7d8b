// Board geometry: which square each index of each seat's path is, and which squares
// are safe. The ring has 52 squares shared by the four paths; each seat also has
// five home-column squares and a home square of its own.
#pragma once

namespace vexo::match {

inline constexpr int kRingSquares = 52;
inline constexpr int kSeatStartSpacing = 13;
inline constexpr int kPrivateSquaresPerSeat = 6; // home column 51..55 and home 56
inline constexpr int kSquareCount = kRingSquares + 4 * kPrivateSquaresPerSeat;

/// Whether index `id` of any path is a safe square: the four start squares, the
/// four squares eight beyond them, and everything past the ring.
[[nodiscard]] constexpr bool ISAtCheckPoint(int id) {
    if (id > 50) {
        return true;
    }
    switch (id) {
    case 0:
    case 8:
    case 13:
    case 21:
    case 26:
    case 34:
    case 39:
    case 47:
        return true;
    default:
        return false;
    }
}

/// The board square that index `index` (0..56) of the path of seat `seat` (0..3)
/// stands on. Ring squares are numbered 0..51 from seat 0's start square in the
/// direction of travel; a seat's start square is ring square 13 * seat.
[[nodiscard]] constexpr int SquareNumber(int seat, int index) {
    if (index <= 50) {
        return (kSeatStartSpacing * seat + index) % kRingSquares;
    }
    return kRingSquares + seat * kPrivateSquaresPerSeat + (index - 51);
}

} // namespace vexo::match
