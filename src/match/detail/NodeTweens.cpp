/*
 * Animates position, scale, colour and opacity of nodes. The starter methods build a Tween with
 * For and queue it through Add; each Update works out progress from the clock and lets Apply write
 * the value. Tweens of different kinds can run on one node together, but there is at most one of
 * each kind. Progress depends on the start time, not on the number of updates, so a slow frame
 * does not lengthen a tween.
 */
#include "match/detail/NodeTweens.h"

#include <algorithm>
#include <cmath>

namespace vexo::match::detail {

void NodeTweens::Add(Tween tween) {
    // One tween of a kind per node: the newer one takes over from where the older one has
    // got to by now, even when no frame has drawn it there yet.
    const engine::TimePoint now = m_clock.Now();
    for (auto it = m_tweens.begin(); it != m_tweens.end(); ++it) {
        if (it->raw != tween.raw || it->kind != tween.kind) {
            continue;
        }
        // A node that is gone gets no final value; its old entry is just dropped.
        if (engine::Node* node = it->node.Get()) {
            const double elapsed = engine::ToSeconds(now - it->start);
            Apply(*it, *node, it->seconds <= 0 ? 1.0 : std::clamp(elapsed / it->seconds, 0.0, 1.0));
        }
        m_tweens.erase(it);
        // Stopping at the first match is enough, because this method keeps one tween per node and
        // kind, and the erase has invalidated the iterator.
        break;
    }
    tween.start = now;
    m_tweens.push_back(tween);
}

NodeTweens::Tween NodeTweens::For(engine::Node& node, Kind kind, double seconds) {
    Tween t;
    t.node = node.Ref();
    t.raw = &node;
    t.kind = kind;
    t.seconds = seconds;
    return t;
}

void NodeTweens::MoveLocal(engine::Node& node, engine::Vec2 to, double seconds) {
    Tween t = For(node, Kind::Move, seconds);
    t.to = to;
    Add(t);
    // The start is read after Add, which may just have moved the node. With an older move from x 0
    // to 100 half done, Add puts the node at 75 and the new move starts there.
    m_tweens.back().from = node.LocalPosition();
    // A move without duration takes effect at once instead of at the next Update, which then only
    // removes its entry.
    if (seconds <= 0) {
        node.SetLocalPosition(to);
    }
}

void NodeTweens::PunchScale(engine::Node& node, float strength, double seconds) {
    Tween t = For(node, Kind::Punch, seconds);
    t.strength = strength;
    Add(t);
}

void NodeTweens::ColorTo(engine::Node& node, engine::Color to, double seconds) {
    Tween t = For(node, Kind::Tint, seconds);
    t.color_to = to;
    Add(t);
    m_tweens.back().color_from = node.GetColor();
}

void NodeTweens::FadeTo(engine::Node& node, float to, double seconds) {
    Tween t = For(node, Kind::Fade, seconds);
    // Opacity travels in the x part of the vector fields; y is unused.
    t.to = {to, 0};
    Add(t);
    m_tweens.back().from = {node.Opacity(), 0};
}

void NodeTweens::Kill(const engine::Node& node) {
    // Drops tweens of all kinds and leaves the node with the values last written, not the end
    // values.
    std::erase_if(m_tweens, [&](const Tween& t) { return t.raw == &node; });
}

bool NodeTweens::Running(const engine::Node& node) const {
    return std::any_of(m_tweens.begin(), m_tweens.end(), [&](const Tween& t) { return t.raw == &node; });
}

void NodeTweens::Apply(Tween& tween, engine::Node& node, double t) {
    const float k = static_cast<float>(t);
    switch (tween.kind) {
    case Kind::Move: {
        // Starts fast and slows towards the end: half the time covers 1 - 0.5 * 0.5 = 0.75 of the
        // way.
        const float eased = 1 - (1 - k) * (1 - k);
        node.SetLocalPosition(engine::Lerp(tween.from, tween.to, eased));
        break;
    }
    case Kind::Punch: {
        // A damped swing around 1 that is back at rest at the end.
        const float swing = std::sin(k * 3.14159265f * 4) * (1 - k) * tween.strength * 0.25f;
        // Two full swings fit in the duration. With strength 1, the first peak at k = 1/8 is 0.875
        // * 0.25, a scale of about 1.22.
        node.SetScale({1 + swing, 1 + swing});
        break;
    }
    case Kind::Tint:
        node.SetColor(engine::Lerp(tween.color_from, tween.color_to, k));
        break;
    case Kind::Fade:
        node.SetOpacity(engine::Lerp(tween.from.x, tween.to.x, k));
        break;
    }
}

void NodeTweens::Update() {
    const engine::TimePoint now = m_clock.Now();
    // A node's setters never add tweens, so the list only shrinks during the walk.
    for (auto it = m_tweens.begin(); it != m_tweens.end();) {
        engine::Node* node = it->node.Get();
        if (node == nullptr) {
            it = m_tweens.erase(it);
            continue;
        }
        const double elapsed = engine::ToSeconds(now - it->start);
        // A zero duration counts as finished, which also avoids dividing by it.
        const double t = it->seconds <= 0 ? 1.0 : std::clamp(elapsed / it->seconds, 0.0, 1.0);
        Apply(*it, *node, t);
        // Removed only after Apply has run with t = 1, so the node gets its end value even when a
        // frame comes late.
        if (t >= 1.0) {
            it = m_tweens.erase(it);
            continue;
        }
        ++it;
    }
}

} // namespace vexo::match::detail
