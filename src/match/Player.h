// The token record of the rules model: where one token stands and whether it may
// move with a dice value. The on-screen token (base spot, size, container) is kept
// by the match controller beside it.
#pragma once

#include <cstdint>

namespace vexo::match {

/// Path index of a token in base, the last ring index of a path, and the home square.
inline constexpr int kInBase = -1;
inline constexpr int kLastRingIndex = 50;
inline constexpr int kHomeIndex = 56;
inline constexpr int kPathLength = 57;

struct Player {
    int Index = kInBase;     // -1 in base, 0..56 on the seat's own path
    bool IsActive = false;   // has left base
    bool IsFinished = false; // stands on the home square; never moves again
    int PlayerID = 0;        // owning seat
    int MyOwnID = 0;         // token number 0..3 within the seat

    /// Whether the token may move with dice value `val`: never once home, from
    /// base only with a 1 or a 6, on the path while it does not overshoot home.
    [[nodiscard]] bool IsWalk(int val) const {
        if (val < 1 || val > 6) {
            return false;
        }
        return ((WalkFaces() >> val) & 1u) != 0;
    }

    /// The faces this token may move with, bit v for face v (1..6).
    [[nodiscard]] unsigned WalkFaces() const {
        constexpr unsigned kFromBase = (1u << 1) | (1u << 6);
        // Faces 1..n where n = min(6, squares left before home), read off one word:
        // bits 7k..7k+6 hold the mask for n = k. Written without branches: the
        // computer tests every token on every move and the outcome is unpredictable.
        constexpr std::uint64_t kByRoom = 0x000u | (0x002ull << 7) | (0x006ull << 14) | (0x00Eull << 21) |
                                          (0x01Eull << 28) | (0x03Eull << 35) | (0x07Eull << 42);
        const int room = kHomeIndex - Index;
        const int top = room < 0 ? 0 : (room > 6 ? 6 : room);
        const unsigned on_path = static_cast<unsigned>(kByRoom >> (7 * top)) & 0x7Fu;
        const unsigned active = 0u - static_cast<unsigned>(IsActive); // all ones when active
        const unsigned open = static_cast<unsigned>(IsFinished) - 1u; // all ones unless finished
        return ((on_path & active) | (kFromBase & ~active)) & open;
    }
};

} // namespace vexo::match
