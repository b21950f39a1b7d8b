// Sliding panels: a panel's local position moves on one axis to a target over a duration.
// A new slide of a panel replaces the one it had running.
#pragma once

#include "engine/Lifetime.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"

#include <unordered_map>

namespace vexo::shell {

enum class Axis { X, Y };

class PanelSlider {
public:
    PanelSlider(engine::RoutineScheduler& scheduler, engine::LifetimeToken owner)
        : m_scheduler(scheduler)
        , m_owner(std::move(owner)) {}

    // Moves `panel` to `to` on `axis` over `seconds` (0.5 s unless a screen says otherwise).
    void Slide(engine::Node* panel, Axis axis, float to, double seconds = 0.5);
    // Puts the panel there at once, ending any slide it had.
    void Place(engine::Node* panel, Axis axis, float to);
    bool Sliding(engine::Node* panel) const;

private:
    engine::RoutineScheduler& m_scheduler;
    engine::LifetimeToken m_owner;
    std::unordered_map<const engine::Node*, engine::RoutineHandle> m_running;
};

} // namespace vexo::shell
