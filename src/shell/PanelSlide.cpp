#include "shell/PanelSlide.h"

#include <algorithm>

namespace vexo::shell {
namespace {

constexpr double kStepSeconds = 1.0 / 60.0;

void SetAxis(engine::Node& node, Axis axis, float value) {
    auto position = node.LocalPosition();
    (axis == Axis::X ? position.x : position.y) = value;
    node.SetLocalPosition(position);
}

float GetAxis(const engine::Node& node, Axis axis) {
    return axis == Axis::X ? node.LocalPosition().x : node.LocalPosition().y;
}

// Steps in fixed ticks of the scheduler's clock, so a slide ends at its duration whatever the
// frame rate, and on the manual clock of a test as well.
engine::Routine SlideRoutine(engine::Clock* clock, engine::NodeRef panel, Axis axis, float from, float to,
                             double seconds) {
    const int steps = std::max(1, static_cast<int>(seconds / kStepSeconds + 0.5));
    const engine::TimePoint start = clock->Now();
    const engine::Duration length = engine::Seconds(seconds);
    for (int i = 1; i <= steps; ++i) {
        // Each step is due at its share of the whole length from the start, so rounding of
        // the steps never makes the slide end late.
        const engine::TimePoint due = start + length * i / steps;
        co_await engine::Wait(std::max(engine::Duration::zero(), due - clock->Now()));
        engine::Node* node = panel.Get();
        if (!node) {
            co_return;
        }
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float eased = 1.0f - (1.0f - t) * (1.0f - t); // ease out
        SetAxis(*node, axis, i == steps ? to : from + (to - from) * eased);
    }
}

} // namespace

void PanelSlider::Slide(engine::Node* panel, Axis axis, float to, double seconds) {
    if (!panel) {
        return;
    }
    if (auto it = m_running.find(panel); it != m_running.end()) {
        it->second.Stop();
    }
    if (seconds <= 0) {
        SetAxis(*panel, axis, to);
        return;
    }
    m_running[panel] =
        m_scheduler.StartRoutine(m_owner, SlideRoutine(&m_scheduler.GetClock(), panel->Ref(), axis,
                                                       GetAxis(*panel, axis), to, seconds));
}

void PanelSlider::Place(engine::Node* panel, Axis axis, float to) {
    Slide(panel, axis, to, 0);
}

bool PanelSlider::Sliding(engine::Node* panel) const {
    const auto it = m_running.find(panel);
    return it != m_running.end() && it->second.Running();
}

} // namespace vexo::shell
