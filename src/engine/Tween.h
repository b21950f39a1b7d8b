// Tweens: a node's position, scale, rotation, colour, opacity or fill amount moving to an end
// value over a duration with an easing curve, after an optional delay. The main loop advances
// the TweenManager once a frame; a finished tween sets its end value exactly, then runs its
// on-complete action. A tween whose node is destroyed ends silently. A tween is motion and asks
// for frames at the full rate unless it says it needs fewer (a blink).
#pragma once

#include "engine/Clock.h"
#include "engine/FrameRate.h"
#include "engine/Geometry.h"
#include "engine/Lifetime.h"
#include "engine/Node.h"

#include <functional>
#include <memory>
#include <vector>

namespace vexo::engine {

class Image;

enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InSine,
    OutSine,
    InOutSine,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

inline constexpr Ease kAllEases[] = {Ease::Linear,    Ease::InQuad,    Ease::OutQuad,    Ease::InOutQuad,
                                     Ease::InCubic,   Ease::OutCubic,  Ease::InOutCubic, Ease::InSine,
                                     Ease::OutSine,   Ease::InOutSine, Ease::InBack,     Ease::OutBack,
                                     Ease::InOutBack, Ease::InBounce,  Ease::OutBounce,  Ease::InOutBounce};

// The eased progress for t in 0..1 (clamped); 0 gives exactly 0 and 1 exactly 1. Back curves
// overshoot in between.
float EaseValue(Ease ease, float t);

// Whether a killed tween jumps to its end (and runs its on-complete action) or stays put.
enum class Complete { No, Yes };

namespace detail {
struct TweenState;
}

// Names a tween to configure it after creation; safe to keep after the tween ended.
class TweenHandle {
public:
    TweenHandle() = default;
    TweenHandle& SetEase(Ease ease);
    // Seconds before the tween starts; its start value is read when it starts.
    TweenHandle& SetDelay(float seconds);
    // Runs once when the tween reaches its end (also when killed with Complete::Yes).
    TweenHandle& OnComplete(std::function<void()> action);
    // Frames a second this tween needs while it runs (kMotionFrameRate by default).
    TweenHandle& SetFrameRate(int frames_per_second);
    void Kill(Complete complete = Complete::No);
    bool IsActive() const;

private:
    friend class TweenManager;
    explicit TweenHandle(std::weak_ptr<detail::TweenState> state)
        : m_state(std::move(state)) {}
    std::weak_ptr<detail::TweenState> m_state;
};

class TweenManager {
public:
    TweenManager();
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // The node's world position (its pivot) to `to`.
    TweenHandle Move(Node& node, Vec2 to, float duration);
    TweenHandle LocalMove(Node& node, Vec2 to, float duration);
    // One axis of the local position; the other axis is left to whoever else moves it.
    TweenHandle LocalMoveX(Node& node, float to, float duration);
    TweenHandle LocalMoveY(Node& node, float to, float duration);
    TweenHandle Scale(Node& node, Vec2 to, float duration);
    // Shakes the scale by `punch` around its value at the start and returns to it exactly;
    // `vibrato` is the number of swings, `elasticity` (0..1) how far it swings back past.
    TweenHandle PunchScale(Node& node, Vec2 punch, float duration, int vibrato = 10, float elasticity = 1);
    TweenHandle Rotate(Node& node, float to_degrees, float duration);
    TweenHandle Color(Node& node, const vexo::engine::Color& to, float duration);
    // The node's group opacity (its whole subtree) to `to`.
    TweenHandle Fade(Node& node, float to, float duration);
    TweenHandle FillAmount(Image& image, float to, float duration);
    // A number from `from` to `to`, handed to `apply` every frame while `owner` lives.
    TweenHandle Value(const LifetimeToken& owner, float from, float to, float duration,
                      std::function<void(float)> apply);

    // Ends every tween of the node; returns how many.
    std::size_t Kill(const Node& node, Complete complete = Complete::No);
    void KillAll();

    // With a clock, a tween started since the last update advances only by the time it has
    // existed, not by the whole frame: after a window slept for seconds, a tween that a tap
    // or a timer starts in the waking frame still plays from its beginning.
    void SetClock(const Clock* clock) { m_clock = clock; }

    // Advances every tween by `dt` seconds. Tweens started during the update begin on the
    // next one.
    void Update(float dt);
    void Update(Duration dt) { Update(static_cast<float>(ToSeconds(dt))); }

    std::size_t ActiveCount() const;
    bool HasActive() const { return ActiveCount() > 0; }
    // The highest frame rate that a running tween (or one waiting out its delay) asks for; 0
    // when none runs.
    int FrameRate() const;
    std::size_t CountFor(const Node& node) const;

private:
    TweenHandle Add(std::shared_ptr<detail::TweenState> state);
    void Finish(detail::TweenState& state, bool run_complete);

    std::vector<std::shared_ptr<detail::TweenState>> m_tweens;
    bool m_updating = false;
    const Clock* m_clock = nullptr;
};

} // namespace vexo::engine
