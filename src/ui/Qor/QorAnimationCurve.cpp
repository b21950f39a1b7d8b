/*
 * Evaluates keyframed curves segment by segment and bundles three of them, one for each axis. The
 * constructor puts the keys in time order, and Evaluate depends on that order for its end checks
 * and its binary search. Code that edits the keys through the mutable Keys() has to keep them
 * sorted, since nothing sorts them again.
 */
#include "ui/Qor/QorAnimationCurve.h"

#include <algorithm>

namespace vexo::ui::Qor {

Curve::Curve(std::vector<Keyframe> keys)
    : m_keys(std::move(keys)) {
    // Stable, so keys that share a time stay in the order the caller gave.
    std::stable_sort(m_keys.begin(), m_keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

Curve Curve::EaseInOut() {
    return Curve({{0, 0, 0, 0}, {1, 1, 0, 0}});
}

Curve Curve::Linear() {
    return Curve({{0, 0, 1, 1}, {1, 1, 1, 1}});
}

float Curve::Evaluate(float t) const {
    if (m_keys.empty()) {
        return 0;
    }
    if (t <= m_keys.front().time) {
        return m_keys.front().value;
    }
    if (t >= m_keys.back().time) {
        return m_keys.back().value;
    }
    // The end checks above guarantee both neighbours: a later key exists and has a predecessor.
    // With keys at 0, 0.5 and 1, t = 0.5 picks the segment from 0.5 to 1.
    auto next = std::upper_bound(m_keys.begin(), m_keys.end(), t,
                                 [](float x, const Keyframe& k) { return x < k.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    const float span = b.time - a.time;
    if (span <= 0) {
        return b.value;
    }
    // Cubic Hermite with the tangents scaled to the segment's length.
    const float s = (t - a.time) / span;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    // For Linear() at t = 0.25 the terms are 0 + 0.140625 + 0.15625 - 0.046875 = 0.25.
    return h00 * a.value + h10 * span * a.outTangent + h01 * b.value + h11 * span * b.inTangent;
}

QorAnimationCurve::QorAnimationCurve()
    : Curve_X(Curve::EaseInOut())
    , Curve_Y(Curve::EaseInOut())
    , Curve_Z(Curve::EaseInOut()) {}

QorAnimationCurve::QorAnimationCurve(const Curve& all)
    : Curve_X(all)
    , Curve_Y(all)
    , Curve_Z(all) {}

QorAnimationCurve::QorAnimationCurve(Curve x, Curve y, Curve z)
    : Curve_X(std::move(x))
    , Curve_Y(std::move(y))
    , Curve_Z(std::move(z)) {}

} // namespace vexo::ui::Qor
