#pragma once
// The turn highlight: the playing seat's panel board blinks between two colours; every other
// panel rests in the second colour.

#include "engine/Geometry.h"
#include "engine/Lifetime.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"

#include <vector>

namespace vexo::engine {
class Image;
class TweenManager;
} // namespace vexo::engine

namespace vexo::match {

class TurnTimer {
public:
    TurnTimer(engine::RoutineScheduler& scheduler, engine::TweenManager& tweens);

    engine::Image* image = nullptr;
    engine::Color C1 = engine::Color::Rgb(0xFFF59D);
    engine::Color C2 = engine::Color::Rgb(0xFFFFFF);
    std::vector<engine::Image*> images;

    void StartAnimation(engine::Image* board);
    void StopAnimation();

private:
    engine::Routine Blink(engine::Image* board);

    engine::RoutineScheduler& m_scheduler;
    engine::TweenManager& m_tweens;
    engine::RoutineHandle m_blink;
    engine::Lifetime m_alive;
};

} // namespace vexo::match
