#pragma once
// Per-axis progress curves of the Qor tween pool: each maps a cycle fraction 0..1 to a
// progress value (normally 0..1), as cubic Hermite segments between keys.

#include <array>
#include <vector>

namespace vexo::ui::Qor {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

// One curve: keys sorted by time. Before the first key it holds the first value, after the
// last key the last value.
class Curve {
public:
    Curve() = default;
    explicit Curve(std::vector<Keyframe> keys);

    // (0, 0) to (1, 1) with flat tangents: 3t^2 - 2t^3.
    static Curve EaseInOut();
    static Curve Linear();

    [[nodiscard]] float Evaluate(float t) const;
    [[nodiscard]] const std::vector<Keyframe>& Keys() const { return m_keys; }
    std::vector<Keyframe>& Keys() { return m_keys; }

private:
    std::vector<Keyframe> m_keys;
};

class QorAnimationCurve {
public:
    // Three separate ease-in-out curves.
    QorAnimationCurve();
    // The same curve on all three axes.
    explicit QorAnimationCurve(const Curve& all);
    QorAnimationCurve(Curve x, Curve y, Curve z);

    Curve Curve_X;
    Curve Curve_Y;
    Curve Curve_Z;

    [[nodiscard]] const Curve& Axis(int i) const { return i == 0 ? Curve_X : i == 1 ? Curve_Y : Curve_Z; }
    Curve& Axis(int i) { return i == 0 ? Curve_X : i == 1 ? Curve_Y : Curve_Z; }
};

} // namespace vexo::ui::Qor
