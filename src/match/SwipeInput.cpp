/*
 * Classifies a touch by its total offset from where it began, not by the step since the last
 * event. Began stores the start, Moved updates the direction, and Ended or Canceled clears
 * everything, so the direction must be read while the finger is down.
 */
#include "match/SwipeInput.h"

#include <cmath>
#include <cstdio>

namespace vexo::match {

void SwipeInput::OnTouch(Phase phase, engine::Vec2 position) {
    switch (phase) {
    case Phase::Began:
        initialTouch = position;
        return;
    case Phase::Ended:
    case Phase::Canceled:
        initialTouch.reset();
        swiping = false;
        direction = SwipeDirection::None;
        return;
    case Phase::Moved:
        break;
    }
    if (!initialTouch) {
        return;
    }
    const float dx = position.x - initialTouch->x;
    const float dy = position.y - initialTouch->y;
    // The distance is |dx| + |dy|: with the default 60, an offset of (50, 20) counts as 70 and
    // passes, then becomes Right since 20 is within errorRange. The zero test matters only for a
    // negative minSwipeDistance.
    if (std::fabs(dx) + std::fabs(dy) <= minSwipeDistance || (dx == 0 && dy == 0)) {
        return;
    }
    swiping = true;
    if (std::fabs(dx) > std::fabs(dy) && std::fabs(dy) <= errorRange) {
        direction = dx > 0 ? SwipeDirection::Right : SwipeDirection::Left;
        return;
    }
    if (std::fabs(dx) <= std::fabs(dy) && std::fabs(dx) <= errorRange) {
        direction = dy > 0 ? SwipeDirection::Up : SwipeDirection::Down;
        return;
    }
    swiping = false;
}

} // namespace vexo::match
