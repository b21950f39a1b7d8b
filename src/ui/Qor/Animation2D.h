#pragma once
// The Qor tween pool: moves, rotates or scales an object along per-axis curves, with pooled
// controllers and ping-pong repetition. Controllers are created once and reused for ever.
// The pool reads time from its time source and advances on Update(), once per frame.

#include "ui/Qor/QorAnimationCurve.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexo::ui::Qor {

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(Vec3 a, Vec3 b) = default;
    [[nodiscard]] float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
};

// What a tween can animate. The pool holds targets weakly: a target that is gone stops its
// animations at the next frame and their controllers return to the pool.
class Transformable {
public:
    enum class Property { Position, LocalPosition, EulerAngles, LocalEulerAngles, LocalScale };
    virtual ~Transformable() = default;
    [[nodiscard]] virtual Vec3 Read(Property property) const = 0;
    virtual void Write(Property property, Vec3 value) = 0;
};

class TweenController;

class Animation2D {
public:
    enum class AnimationMode {
        Position = 0,
        LocalPosition = 1,
        EulerAngles = 2,
        LocalEulerAngles = 3,
        LocalScale = 4
    };
    // Declared for callers; every animation follows its curves whatever the type.
    enum class AnimationType { LERP, SLERP, MOVETOWARDS, CURVE };

    // Seconds of game time; the pool reads it when an animation starts and on every frame.
    static void SetTimeSource(std::function<double()> now);
    [[nodiscard]] static double Now();

    // Starts an animation of `myTransform` towards `to`. Refused (nullptr) without a target or
    // with a non-positive length: a controller needs both to know where it is going and how fast.
    static TweenController* DoAnimate(const std::weak_ptr<Transformable>& myTransform, Vec3 to,
                                      AnimationMode animationMode, bool repeat, float delay,
                                      const QorAnimationCurve& aisAnimCurve, float LengthOfAnimation,
                                      Vec3 DeviationOfEachCoordinate = {1, 1, 1});
    // On the first call only: creates min(size, 30) idle controllers.
    static void CacheAnimation2D(int size);
    static void StopAndRemoveAllAnimations(const Transformable* transform);

    static TweenController* GetFromPool();
    static TweenController* CreateNew();
    static void DeactivateAndAddToPool(TweenController* tweenCntrlr);
    static void ActivateTweenController(TweenController* controller,
                                        const std::weak_ptr<Transformable>& target, Vec3 to,
                                        AnimationMode mode, bool repeat, float delay,
                                        const QorAnimationCurve& curve, float length, Vec3 deviation);

    // Runs due delayed starts and advances every running controller by one frame.
    static void Update();

    // Forgets every controller; for tests and the end of the program.
    static void ResetForTests();

    static inline std::vector<TweenController*> pool;
    static inline std::vector<TweenController*> activeAnimationsTweens;
    static inline bool tweenControllerPoolInitiated = false;
    static inline int Counter = 0;

private:
    static inline std::vector<std::unique_ptr<TweenController>> s_owned;
    static inline std::function<double()> s_now;
};

class TweenController {
public:
    using AnimationMode = Animation2D::AnimationMode;

    explicit TweenController(std::string name)
        : m_name(std::move(name)) {}

    [[nodiscard]] const std::string& Name() const { return m_name; }
    [[nodiscard]] bool UpdateEnabled() const { return m_update_enabled; }
    [[nodiscard]] bool DelayPending() const { return m_delay_pending; }

    void InitAnimation(const std::weak_ptr<Transformable>& target, Vec3 to, AnimationMode mode, bool repeat,
                       float delay, const QorAnimationCurve& curve, float length, Vec3 deviation);
    void InitAnimationDelay();
    // The caller's curve with every inner key's value multiplied by the axis's deviation.
    static QorAnimationCurve SpeedCurve(const QorAnimationCurve& curve, Vec3 deviation);
    // Angles above 180.9 degrees become negative (minus 360) so a turn takes the short way.
    static Vec3 ChangeToMyFormat(Vec3 angles);
    static float ChangeToMyFormatFloat(float angle);
    void FindAnimationStep(Vec3 _from, Vec3 _to);

    // One frame; false when the controller went back to the pool.
    bool Tick(double now);
    // The delayed start is due at this time (only meaningful while DelayPending()).
    [[nodiscard]] double DelayDueAt() const { return m_delay_due; }
    void CancelDelay() { m_delay_pending = false; }
    void DisableUpdate() { m_update_enabled = false; }
    [[nodiscard]] const Transformable* TargetPointer() const { return m_target_raw; }

    std::weak_ptr<Transformable> objTransform;
    AnimationMode animationMode = AnimationMode::Position;
    Vec3 To;
    float Delay = 0;
    float timeLength = 1;
    float Inverse_timeLength = 1;
    bool Repeat = false;
    QorAnimationCurve aisAnimationCurve;
    QorAnimationCurve _aisAnimationCurve;
    Vec3 DeviationOfEachCoordinate{1, 1, 1};
    Vec3 StartPosition;
    Vec3 ActualTo;
    Vec3 _TheStartPos;
    Vec3 animationStepXYZ;
    Vec3 ActualFrom;
    double timeAnimationStarted = 0;
    float Loops = 0;
    bool isAnimationGoingReverse = false;

private:
    void WriteTarget(Transformable& target, Vec3 value) const;

    std::string m_name;
    const Transformable* m_target_raw = nullptr;
    bool m_update_enabled = false;
    bool m_delay_pending = false;
    double m_delay_due = 0;
};

} // namespace vexo::ui::Qor
