/*
 * Plays one emoji on an image the caller supplies: a single routine, started by the constructor
 * and bound to m_alive, begins the rise, steps through the frames, fades the image and removes its
 * node from the parent.
 */
#include "match/EmojiAnimation.h"

#include "engine/Image.h"
#include "engine/RoutineScheduler.h"
#include "engine/Tween.h"

namespace vexo::match {

EmojiAnimation::EmojiAnimation(engine::RoutineScheduler& scheduler, engine::TweenManager& tweens,
                               engine::Image& target, std::vector<std::string> frames)
    : sprites(std::move(frames))
    , image(&target)
    , m_tweens(tweens) {
    if (!sprites.empty()) {
        image->SetSprite(sprites.front());
    }
    scheduler.StartRoutine(m_alive, Play());
}

engine::Routine EmojiAnimation::Play() {
    // The node can go away during a wait, so this reference is tested after the waits, before the
    // image or node is used again.
    const engine::NodeRef ref = image->Ref();
    const engine::Vec2 from = image->LocalPosition();
    m_tweens.LocalMove(*image, {from.x, from.y + 225}, 0.5f);
    for (const std::string& frame : sprites) {
        if (!ref) {
            co_return;
        }
        image->SetSprite(frame);
        co_await engine::Wait(0.07);
    }
    co_await engine::Wait(0.1);
    if (!ref) {
        co_return;
    }
    m_tweens.Fade(*image, 0, 0.5f).SetEase(engine::Ease::Linear);
    co_await engine::Wait(0.5);
    m_done = true;
    if (engine::Node* node = ref.Get(); node != nullptr && node->Parent() != nullptr) {
        node->Parent()->RemoveChild(node);
    }
    image = nullptr;
}

} // namespace vexo::match
