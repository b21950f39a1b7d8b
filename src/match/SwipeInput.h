#pragma once
// Swipe detector: turns a touch's movement into a direction once it travels far enough and
// stays close to one axis. Nothing in the match reads the direction.

#include "engine/Geometry.h"

#include <optional>

namespace vexo::match {

enum class SwipeDirection { Right = 0, Left = 1, Up = 2, Down = 3, None = 4 };

class SwipeInput {
public:
    enum class Phase { Began, Moved, Ended, Canceled };

    bool swiping = false;
    float minSwipeDistance = 60;
    float errorRange = 40;
    SwipeDirection direction = SwipeDirection::None;
    std::optional<engine::Vec2> initialTouch;

    // One touch event at `position` (canvas units, y up).
    void OnTouch(Phase phase, engine::Vec2 position);
};

} // namespace vexo::match
