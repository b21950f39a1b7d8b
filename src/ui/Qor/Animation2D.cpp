/*
 * Moves targets along curves with recycled controllers held in static lists shared by the whole
 * program. DoAnimate takes a controller from the pool and records the request; a later Update
 * finds its delay over and reads the start value, and the following Updates write one interpolated
 * value per frame. A controller goes back to the pool when its animation ends, is stopped or loses
 * its target. The time source has to be set first, since without one the clock stays at 0 and
 * nothing advances.
 */
#include "ui/Qor/Animation2D.h"

#include <algorithm>

namespace vexo::ui::Qor {

namespace {

constexpr int kMaxCachedControllers = 30;

Transformable::Property PropertyOf(Animation2D::AnimationMode mode) {
    switch (mode) {
    case Animation2D::AnimationMode::Position:
        return Transformable::Property::Position;
    case Animation2D::AnimationMode::LocalPosition:
        return Transformable::Property::LocalPosition;
    case Animation2D::AnimationMode::EulerAngles:
        return Transformable::Property::EulerAngles;
    case Animation2D::AnimationMode::LocalEulerAngles:
        return Transformable::Property::LocalEulerAngles;
    case Animation2D::AnimationMode::LocalScale:
        return Transformable::Property::LocalScale;
    }
    return Transformable::Property::Position;
}

bool IsAngleMode(Animation2D::AnimationMode mode) {
    return mode == Animation2D::AnimationMode::EulerAngles ||
           mode == Animation2D::AnimationMode::LocalEulerAngles;
}

void Erase(std::vector<TweenController*>& list, TweenController* c) {
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

} // namespace

void Animation2D::SetTimeSource(std::function<double()> now) {
    s_now = std::move(now);
}

double Animation2D::Now() {
    return s_now ? s_now() : 0.0;
}

TweenController* Animation2D::DoAnimate(const std::weak_ptr<Transformable>& myTransform, Vec3 to,
                                        AnimationMode animationMode, bool repeat, float delay,
                                        const QorAnimationCurve& aisAnimCurve, float LengthOfAnimation,
                                        Vec3 DeviationOfEachCoordinate) {
    // Written as a negated comparison so that a NaN length is refused too; InitAnimation divides
    // by this value.
    if (myTransform.expired() || !(LengthOfAnimation > 0)) {
        return nullptr;
    }
    // Animations already running on the same target are not stopped here. The returned pointer
    // stays owned by the pool and may serve another target once this animation is over.
    TweenController* controller = GetFromPool();
    activeAnimationsTweens.push_back(controller);
    ActivateTweenController(controller, myTransform, to, animationMode, repeat, delay, aisAnimCurve,
                            LengthOfAnimation, DeviationOfEachCoordinate);
    return controller;
}

void Animation2D::CacheAnimation2D(int size) {
    if (tweenControllerPoolInitiated) {
        return;
    }
    tweenControllerPoolInitiated = true;
    // A size of 50 creates 30 and a negative one creates none. This bounds the preloading alone:
    // GetFromPool still makes a new controller whenever the pool is empty.
    const int count = std::clamp(size, 0, kMaxCachedControllers);
    for (int i = 0; i < count; ++i) {
        pool.push_back(CreateNew());
    }
}

void Animation2D::StopAndRemoveAllAnimations(const Transformable* transform) {
    // Copy first: returning a controller to the pool edits the running list.
    const std::vector<TweenController*> running = activeAnimationsTweens;
    for (TweenController* c : running) {
        // The raw address is compared, not the weak pointer, so this also matches a target that is
        // already being destroyed.
        if (c->TargetPointer() == transform) {
            DeactivateAndAddToPool(c);
        }
    }
}

TweenController* Animation2D::GetFromPool() {
    if (pool.empty()) {
        return CreateNew();
    }
    TweenController* c = pool.front();
    pool.erase(pool.begin());
    return c;
}

TweenController* Animation2D::CreateNew() {
    ++Counter;
    // s_owned holds the controllers by unique_ptr, so their addresses stay valid as it grows; the
    // pool and the running list keep plain pointers to them.
    s_owned.push_back(std::make_unique<TweenController>("TweenController_" + std::to_string(Counter)));
    return s_owned.back().get();
}

void Animation2D::DeactivateAndAddToPool(TweenController* tweenCntrlr) {
    // A controller listed twice in the pool would later be handed to two animations at once, so a
    // repeated return does nothing.
    if (tweenCntrlr == nullptr || std::find(pool.begin(), pool.end(), tweenCntrlr) != pool.end()) {
        return;
    }
    // Both flags must be cleared, not just the list entry: Update walks a copy of the list and may
    // still reach this controller in the same frame, where it then does nothing.
    tweenCntrlr->DisableUpdate();
    pool.push_back(tweenCntrlr);
    tweenCntrlr->CancelDelay();
    Erase(activeAnimationsTweens, tweenCntrlr);
}

void Animation2D::ActivateTweenController(TweenController* controller,
                                          const std::weak_ptr<Transformable>& target, Vec3 to,
                                          AnimationMode mode, bool repeat, float delay,
                                          const QorAnimationCurve& curve, float length, Vec3 deviation) {
    controller->InitAnimation(target, to, mode, repeat, delay, curve, length, deviation);
}

void Animation2D::Update() {
    const double now = Now();
    // Starting or ticking a controller can return it to the pool, which erases from the running
    // list, so the loop needs its own copy.
    const std::vector<TweenController*> running = activeAnimationsTweens;
    for (TweenController* c : running) {
        if (c->DelayPending() && now >= c->DelayDueAt()) {
            c->InitAnimationDelay();
            // A start that happens this frame is drawn from the next one, as a delayed call would.
            continue;
        }
        if (c->UpdateEnabled()) {
            c->Tick(now);
        }
    }
}

void Animation2D::ResetForTests() {
    // The plain pointers go before the controllers they point to. Pointers that callers kept from
    // DoAnimate are dead afterwards; the time source stays set.
    pool.clear();
    activeAnimationsTweens.clear();
    tweenControllerPoolInitiated = false;
    Counter = 0;
    s_owned.clear();
}

void TweenController::InitAnimation(const std::weak_ptr<Transformable>& target, Vec3 to, AnimationMode mode,
                                    bool repeat, float delay, const QorAnimationCurve& curve, float length,
                                    Vec3 deviation) {
    objTransform = target;
    m_target_raw = target.lock().get();
    To = to;
    animationMode = mode;
    Repeat = repeat;
    Delay = delay;
    timeLength = length;
    aisAnimationCurve = curve;
    DeviationOfEachCoordinate = deviation;
    // A reused controller must not tick with the previous animation's values while the new delay
    // runs.
    m_update_enabled = false;
    _aisAnimationCurve = SpeedCurve(curve, deviation);
    Inverse_timeLength = 1.0f / timeLength;
    isAnimationGoingReverse = false;
    m_delay_pending = true;
    // A negative delay counts as 0. Even then the start waits for an Update, because the target's
    // value is read there and not here.
    m_delay_due = Animation2D::Now() + std::max(0.0f, Delay);
}

void TweenController::InitAnimationDelay() {
    m_delay_pending = false;
    auto target = objTransform.lock();
    if (!target) {
        Animation2D::DeactivateAndAddToPool(this);
        return;
    }
    Loops = 0;
    // Read now rather than at the request, so the animation begins from wherever the target stands
    // after the delay.
    Vec3 start = target->Read(PropertyOf(animationMode));
    if (IsAngleMode(animationMode)) {
        // Both ends are converted, or the turn could go the long way round: from 350 to 20 becomes
        // -10 to 20, a step of 30 instead of -330.
        start = ChangeToMyFormat(start);
        To = ChangeToMyFormat(To);
    }
    StartPosition = start;
    ActualFrom = start;
    _TheStartPos = start;
    ActualTo = To;
    FindAnimationStep(start, To);
    m_update_enabled = true;
    // Time runs from the actual start, not the due time, so a late frame doesn't cut off the
    // beginning of the motion.
    timeAnimationStarted = Animation2D::Now();
}

QorAnimationCurve TweenController::SpeedCurve(const QorAnimationCurve& curve, Vec3 deviation) {
    QorAnimationCurve copy = curve;
    for (int axis = 0; axis < 3; ++axis) {
        auto& keys = copy.Axis(axis).Keys();
        // The first and last keys keep their values, so the curve's ends stay put: values 0, 0.5,
        // 1 with a deviation of 2 become 0, 1, 1. Writing k + 1 < size avoids the unsigned wrap
        // that size - 1 would give on an empty list.
        for (std::size_t k = 1; k + 1 < keys.size(); ++k) {
            keys[k].value *= deviation[axis];
        }
    }
    return copy;
}

float TweenController::ChangeToMyFormatFloat(float angle) {
    // 270 becomes -90, while 180.5 and negative angles pass unchanged.
    return angle > 180.9f ? angle - 360.0f : angle;
}

Vec3 TweenController::ChangeToMyFormat(Vec3 angles) {
    return {ChangeToMyFormatFloat(angles.x), ChangeToMyFormatFloat(angles.y),
            ChangeToMyFormatFloat(angles.z)};
}

void TweenController::FindAnimationStep(Vec3 _from, Vec3 _to) {
    _TheStartPos = _from;
    // The step is the whole way of one leg, not of one frame; Tick scales it by the curve. From 2
    // to 10 it is 8, and a curve value of 0.25 gives 2 + 8 * 0.25 = 4.
    animationStepXYZ = {_to.x - _from.x, _to.y - _from.y, _to.z - _from.z};
}

void TweenController::WriteTarget(Transformable& target, Vec3 value) const {
    target.Write(PropertyOf(animationMode), value);
}

bool TweenController::Tick(double now) {
    // The locked pointer keeps the target alive until the writes below are done.
    auto target = objTransform.lock();
    if (!target) {
        Animation2D::DeactivateAndAddToPool(this);
        return false;
    }
    // Progress is counted in whole lengths since the start, and Loops holds the legs already
    // finished. With a length of 2 s, 3 s after the start p is 1.5: the first leg closes, Loops
    // becomes 1 and s is 0.5.
    const float p = static_cast<float>((now - timeAnimationStarted) * Inverse_timeLength);
    if (p - Loops > 1) {
        const Vec3 leg_end = isAnimationGoingReverse ? StartPosition : ActualTo;
        // The exact end is written because the last sampled frame usually falls short of it, and
        // the curve need not end at 1.
        WriteTarget(*target, leg_end);
        if (!Repeat) {
            Animation2D::DeactivateAndAddToPool(this);
            return false;
        }
        Loops += 1;
        isAnimationGoingReverse = !isAnimationGoingReverse;
        // Chosen after the direction has flipped. For 0 to 10 the second leg runs from 10 back to
        // 0 with a step of -10.
        const Vec3 next_end = isAnimationGoingReverse ? StartPosition : ActualTo;
        // The finished leg's end is where the next leg starts.
        ActualFrom = leg_end;
        FindAnimationStep(ActualFrom, next_end);
    }
    const float s = p - Loops;
    Vec3 value;
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis follows its own curve, and a curve value above 1 carries it past the end. The
        // way back also reads the curve from its beginning, so the easing is the same in both
        // directions.
        value[axis] = _TheStartPos[axis] + animationStepXYZ[axis] * _aisAnimationCurve.Axis(axis).Evaluate(s);
    }
    ActualFrom = value;
    WriteTarget(*target, value);
    return true;
}

} // namespace vexo::ui::Qor
