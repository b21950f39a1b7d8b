#pragma once
// Time-based tweens of UI nodes for the match screens: local move, scale punch, colour and
// fade. Each tween reads the clock when sampled, so it lands exactly on its end value at
// its end time however the frames fall; a node that is gone simply ends its tweens.

#include "engine/Clock.h"
#include "engine/Geometry.h"
#include "engine/Node.h"

#include <vector>

namespace vexo::match::detail {

class NodeTweens {
public:
    explicit NodeTweens(const engine::Clock& clock)
        : m_clock(clock) {}

    // Moves the node's local position to `to` over `seconds` (ease out); a running move of
    // the same node is replaced.
    void MoveLocal(engine::Node& node, engine::Vec2 to, double seconds);
    // Shakes the node's scale out by `strength` and back to 1 with a decaying wobble.
    void PunchScale(engine::Node& node, float strength, double seconds);
    // Tints the node towards `to`.
    void ColorTo(engine::Node& node, engine::Color to, double seconds);
    // Group opacity towards `to`.
    void FadeTo(engine::Node& node, float to, double seconds);
    // Ends every tween of the node where it stands.
    void Kill(const engine::Node& node);
    void KillAll() { m_tweens.clear(); }

    // Applies every tween at the clock's time; finished ones are set to their end and dropped.
    void Update();
    [[nodiscard]] bool Running(const engine::Node& node) const;
    [[nodiscard]] bool Empty() const { return m_tweens.empty(); }

private:
    enum class Kind { Move, Punch, Tint, Fade };
    struct Tween {
        engine::NodeRef node;
        const engine::Node* raw = nullptr;
        Kind kind = Kind::Move;
        engine::TimePoint start;
        double seconds = 0;
        engine::Vec2 from;
        engine::Vec2 to;
        engine::Color color_from;
        engine::Color color_to;
        float strength = 0;
    };
    // A tween of the given kind for the node, its end values still to fill in.
    static Tween For(engine::Node& node, Kind kind, double seconds);
    void Add(Tween tween);
    static void Apply(Tween& tween, engine::Node& node, double t);

    const engine::Clock& m_clock;
    std::vector<Tween> m_tweens;
};

} // namespace vexo::match::detail
