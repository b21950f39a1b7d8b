#pragma once
// An emoji shown over a seat: it rises 225 units over 0.5 s while its frames play one every
// 0.07 s, then fades out over 0.5 s and destroys its own node.

#include "engine/Lifetime.h"
#include "engine/Routine.h"

#include <string>
#include <vector>

namespace vexo::engine {
class Image;
class RoutineScheduler;
class TweenManager;
} // namespace vexo::engine

namespace vexo::match {

class EmojiAnimation {
public:
    // Starts at once on `image`, which it destroys (through its parent) when done.
    EmojiAnimation(engine::RoutineScheduler& scheduler, engine::TweenManager& tweens, engine::Image& image,
                   std::vector<std::string> sprites);

    std::vector<std::string> sprites;
    engine::Image* image = nullptr;

    [[nodiscard]] bool Done() const { return m_done; }

private:
    engine::Routine Play();

    engine::TweenManager& m_tweens;
    bool m_done = false;
    engine::Lifetime m_alive;
};

} // namespace vexo::match
