// Input routing into the UI tree.
#include "engine/EventSystem.h"

#include "engine/InputField.h"
#include "engine/ScrollList.h"

#include <cmath>
#include <type_traits>
#include <variant>

namespace vexo::engine {

namespace {

// A pointer that moves further than this between down and up is a drag, not a tap.
constexpr float kDragThreshold = 24;

// Searches depth first and tests a node before its children, so a parent wins over a child of the
// same name. An inactive node hides its whole subtree from the search.
Node* FindActiveIn(Node& node, std::string_view name) {
    if (!node.ActiveSelf()) {
        return nullptr;
    }
    if (node.Name() == name) {
        return &node;
    }
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        if (Node* found = FindActiveIn(*node.Child(i), name)) {
            return found;
        }
    }
    return nullptr;
}

// Starts at the node itself, so a hit on the list's own area counts too. With nested lists the
// innermost one is returned.
ScrollList* EnclosingList(Node* node) {
    for (Node* n = node; n != nullptr; n = n->Parent()) {
        if (auto* list = dynamic_cast<ScrollList*>(n)) {
            return list;
        }
    }
    return nullptr;
}

} // namespace

EventSystem::EventSystem(std::function<std::vector<Node*>()> roots)
    : m_roots(std::move(roots)) {}

void EventSystem::Process(const std::vector<InputEvent>& events) {
    m_keys.BeginFrame();
    for (const auto& event : events) {
        Handle(event);
    }
}

void EventSystem::Handle(const InputEvent& event) {
    // Back while a field is being edited only ends the edit (as it closes the phone's
    // keyboard); the screen does not see that press nor its release.
    if (const auto* down = std::get_if<KeyDown>(&event);
        down != nullptr && down->key == KeyCode::Back && Focused()) {
        m_swallow_back_up = true;
        ClearFocus();
        return;
    }
    // By now the press has cleared the focus, so only the flag can tell that this release belongs
    // to it. The flag is a member because the release may come in a later frame.
    if (const auto* up = std::get_if<KeyUp>(&event);
        up != nullptr && up->key == KeyCode::Back && m_swallow_back_up) {
        m_swallow_back_up = false;
        return;
    }
    // Comes after the two Back checks, so that a swallowed press or release never reaches the key
    // state. Keys that edit a field are still recorded here.
    m_keys.Apply(event);
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, vexo::engine::TapAt>) {
                TapAt({e.x, e.y});
            } else if constexpr (std::is_same_v<T, vexo::engine::TapOnNode>) {
                TapOnNode(e.node_id);
            } else if constexpr (std::is_same_v<T, TextInput>) {
                if (InputField* field = Focused()) {
                    field->InsertText(e.text);
                }
            } else if constexpr (std::is_same_v<T, KeyDown>) {
                HandleKey(e.key);
            } else if constexpr (std::is_same_v<T, Touch>) {
                HandleTouch(e);
            }
        },
        event);
}

// The first root with a hit decides alone: even when none of the nodes there takes the tap, later
// roots are not asked.
Node* EventSystem::TapAt(Vec2 point) {
    for (Node* root : m_roots()) {
        if (root == nullptr) {
            continue;
        }
        Node* hit = root->HitTest(point);
        if (hit == nullptr) {
            continue;
        }
        // A tap inside the field being edited keeps editing.
        InputField* focused = Focused();
        // Walks up from the hit, so a tap on a child of the field counts as inside it. The field's
        // OnTap is not called in that case. Without a focused field nothing matches, because `n`
        // is not null inside the loop.
        for (Node* n = hit; n != nullptr; n = n->Parent()) {
            if (n == focused) {
                return n;
            }
        }
        // The edit ends before the tap is delivered, so a button's listener already finds the
        // field's edit finished.
        ClearFocus();
        // The first node from the hit upwards that takes taps gets it; a panel that takes
        // none swallows the tap.
        for (Node* n = hit; n != nullptr; n = n->Parent()) {
            // The cast has to come before OnTap, which may destroy the node. Afterwards the result
            // is only needed for a field that took the tap.
            auto* as_field = dynamic_cast<InputField*>(n);
            if (n->OnTap(point)) {
                if (as_field != nullptr) {
                    m_focused = as_field->Ref();
                }
                return n; // `n` may be gone now (a button that closed its panel)
            }
        }
        return nullptr;
    }
    ClearFocus();
    return nullptr;
}

// The result is also false when a child lying at the node's centre takes the tap itself.
bool EventSystem::TapOnNode(std::string_view name) {
    Node* target = FindActive(name);
    if (target == nullptr) {
        return false;
    }
    // The centre comes from the rectangle, not from the local origin, which need not lie in the
    // middle.
    const Rect r = target->LocalRect();
    const Vec2 centre = target->WorldTransform().Apply({r.x + r.w / 2, r.y + r.h / 2});
    // Addresses only: the target may be destroyed by its own tap.
    return TapAt(centre) == target;
}

bool EventSystem::Scroll(Vec2 point, float delta) {
    for (Node* root : m_roots()) {
        if (root == nullptr) {
            continue;
        }
        // As with taps, the first root that is hit ends the search. A panel in the overlay thus
        // keeps the wheel from a list in the scene below it.
        if (Node* hit = root->HitTest(point)) {
            if (ScrollList* list = EnclosingList(hit)) {
                list->ScrollBy(delta);
                return true;
            }
            return false;
        }
    }
    return false;
}

InputField* EventSystem::Focused() const {
    // The cast holds because TapAt, the one place that sets a non-empty m_focused, takes the
    // reference from an InputField.
    auto* field = static_cast<InputField*>(m_focused.Get());
    // A field that stopped editing by itself or was hidden counts as not focused, even though
    // m_focused still refers to it.
    if (field == nullptr || !field->Focused() || !field->ActiveInHierarchy()) {
        return nullptr;
    }
    return field;
}

void EventSystem::ClearFocus() {
    // Reads the reference directly and not through Focused(), so a field that was hidden during
    // its edit still gets EndEdit(). The reference is emptied first, so anything that EndEdit()
    // sets off sees no focus.
    InputField* field = static_cast<InputField*>(m_focused.Get());
    m_focused = NodeRef{};
    if (field != nullptr) {
        field->EndEdit();
    }
}

Node* EventSystem::FindActive(std::string_view name) const {
    for (Node* root : m_roots()) {
        if (root == nullptr) {
            continue;
        }
        if (Node* found = FindActiveIn(*root, name)) {
            return found;
        }
    }
    return nullptr;
}

void EventSystem::HandleKey(KeyCode key) {
    InputField* field = Focused();
    if (field == nullptr) {
        return;
    }
    switch (key) {
    case KeyCode::Backspace:
        field->PressKey(EditKey::Backspace);
        break;
    case KeyCode::Delete:
        field->PressKey(EditKey::Delete);
        break;
    case KeyCode::Left:
        field->PressKey(EditKey::Left);
        break;
    case KeyCode::Right:
        field->PressKey(EditKey::Right);
        break;
    case KeyCode::Home:
        field->PressKey(EditKey::Home);
        break;
    case KeyCode::End:
        field->PressKey(EditKey::End);
        break;
    case KeyCode::Enter:
        // Enter is not passed to the field as an edit key; it ends the edit.
        ClearFocus();
        break;
    default:
        break;
    }
}

void EventSystem::HandleTouch(const Touch& touch) {
    if (touch.finger != 0) {
        return; // one pointer drives the UI; more fingers are for gestures of the game
    }
    const Vec2 at{touch.x, touch.y};
    switch (touch.phase) {
    case TouchPhase::Began: {
        m_pointer_down = true;
        m_dragging = false;
        m_down_at = at;
        m_last_at = at;
        m_drag_list = NodeRef{};
        // The list is picked once, at the press, and stays the drag's target even when the finger
        // leaves it. Only the first root that is hit is considered.
        for (Node* root : m_roots()) {
            if (root == nullptr) {
                continue;
            }
            if (Node* hit = root->HitTest(at)) {
                if (ScrollList* list = EnclosingList(hit)) {
                    // Kept as a NodeRef because the list may be destroyed between two touch
                    // events; each move checks it again.
                    m_drag_list = list->Ref();
                }
                break;
            }
        }
        return;
    }
    case TouchPhase::Moved: {
        // Ignores moves without a press, such as those that follow a cancelled touch.
        if (!m_pointer_down) {
            return;
        }
        // Measured from the press point, not from the last move: an offset of (12, 16) is 20 units
        // and still a tap, (18, 24) is 30 and a drag. Once set, m_dragging stays set until the
        // touch ends, even if the finger returns.
        if (!m_dragging && std::hypot(at.x - m_down_at.x, at.y - m_down_at.y) > kDragThreshold) {
            m_dragging = true;
        }
        if (m_dragging) {
            if (auto* list = static_cast<ScrollList*>(m_drag_list.Get())) {
                // Canvas y points up: moving the finger up (dy > 0) scrolls further down.
                list->Drag(at.y - m_last_at.y);
            }
        }
        // Updated before the drag starts as well, so the list does not jump by the threshold. For
        // y going 100, 120, 130 the drag starts at the third point and moves the list by 10, not
        // 30.
        m_last_at = at;
        return;
    }
    case TouchPhase::Ended:
        // A drag ends without a tap. Otherwise the tap lands at the release point, which may be up
        // to the threshold away from the press.
        if (m_pointer_down && !m_dragging) {
            TapAt(at);
        }
        m_pointer_down = false;
        m_dragging = false;
        return;
    case TouchPhase::Cancelled:
        // Forgets the press without tapping anything.
        m_pointer_down = false;
        m_dragging = false;
        return;
    }
}

} // namespace vexo::engine
