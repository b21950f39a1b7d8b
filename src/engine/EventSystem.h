// Routes input to the UI tree: taps to the topmost widget under the point, typed text and
// editing keys to the focused input field, drags to scroll lists, and the key state that
// controllers read once a frame (the Back key).
#pragma once

#include "engine/Input.h"
#include "engine/Node.h"

#include <functional>
#include <vector>

namespace vexo::engine {

class InputField;
class ScrollList;

class EventSystem {
public:
    // Roots in hit order: the first root is asked first (the persistent overlay above the
    // scene). A callable, because the scene root changes with every scene.
    explicit EventSystem(std::function<std::vector<Node*>()> roots);

    // Starts a frame's key state, then handles every event in order.
    void Process(const std::vector<InputEvent>& events);
    void Handle(const InputEvent& event);

    // A tap at a canvas point: the node that takes it (or nullptr). A tap that lands outside
    // the focused input field ends its edit first.
    Node* TapAt(Vec2 point);
    // Taps the centre of the active node with that name through the hit test, so that a
    // covering panel takes the tap as it would from a finger. Returns whether the named
    // node took it.
    bool TapOnNode(std::string_view name);

    // A mouse wheel turn over a point: the scroll list under it scrolls by `delta` units
    // (positive scrolls down). Returns whether a list took it.
    bool Scroll(Vec2 point, float delta);

    InputField* Focused() const;
    void ClearFocus();
    const KeyState& Keys() const { return m_keys; }

    // Finds an active node by name in the roots (first match in hit order).
    Node* FindActive(std::string_view name) const;

private:
    void HandleKey(KeyCode key);
    void HandleTouch(const Touch& touch);

    std::function<std::vector<Node*>()> m_roots;
    NodeRef m_focused;
    KeyState m_keys;
    // A pointer that went down: where, and the list it may be dragging.
    bool m_pointer_down = false;
    bool m_dragging = false;
    Vec2 m_down_at;
    Vec2 m_last_at;
    NodeRef m_drag_list;
    bool m_swallow_back_up = false;
};

} // namespace vexo::engine
