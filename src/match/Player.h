// The token record of the rules model: where one token stands and whether it may
// move with a dice value. The on-screen token (base spot, size, container) is kept
// by the match controller beside it.
#pragma once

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
        if (IsFinished || val < 1 || val > 6) {
            return false;
        }
        if (!IsActive) {
            return val == 1 || val == 6;
        }
        return Index + val <= kHomeIndex;
    }
};

} // namespace vexo::match
