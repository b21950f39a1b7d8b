// The retained UI tree: ownership, lookup, transforms and hit testing.
#include "engine/Node.h"

#include <algorithm>
#include <cassert>

namespace vexo::engine {

// Keeps a tree in which parents own their children and children point back with a plain pointer.
// Changes that go through MarkChanged climb to the root and raise its counter, so Revision tells
// from any node whether the tree changed. World transforms, opacity and activity are not cached
// but worked out on each call by walking up the parents. Hit testing maps the world point into
// each node's own space through the inverse transform, overlays first. Updates run from parent to
// child and stop at inactive nodes.
Node::Node(std::string name)
    : m_name(std::move(name))
    , m_self(std::make_shared<Node*>(this)) {}

Node::~Node() {
    // Children go first so that a child's references read null before the parent's do.
    m_children.clear();
}

void Node::SetName(std::string name) {
    m_name = std::move(name);
}

bool Node::ActiveInHierarchy() const {
    for (const Node* n = this; n != nullptr; n = n->m_parent) {
        if (!n->m_active) {
            return false;
        }
    }
    return true;
}

void Node::SetActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    MarkChanged();
}

void Node::SetLocalPosition(Vec2 position) {
    if (m_position == position) {
        return;
    }
    m_position = position;
    MarkChanged();
}

void Node::SetSize(Vec2 size) {
    if (m_size == size) {
        return;
    }
    m_size = size;
    MarkChanged();
}

void Node::SetScale(Vec2 scale) {
    if (m_scale == scale) {
        return;
    }
    m_scale = scale;
    MarkChanged();
}

void Node::SetRotation(float degrees) {
    if (m_rotation == degrees) {
        return;
    }
    m_rotation = degrees;
    MarkChanged();
}

void Node::SetPivot(Vec2 pivot) {
    m_pivot = pivot;
    MarkChanged();
}

void Node::SetColor(const Color& color) {
    if (m_color == color) {
        return;
    }
    m_color = color;
    MarkChanged();
}

void Node::SetOpacity(float opacity) {
    // Clamped before the comparison, so setting 2 on a fully opaque node counts as no change.
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (m_opacity == opacity) {
        return;
    }
    m_opacity = opacity;
    MarkChanged();
}

float Node::EffectiveOpacity() const {
    float result = 1;
    for (const Node* n = this; n != nullptr; n = n->m_parent) {
        // Opacities multiply along the parents: 0.5 inside 0.5 gives 0.25.
        result *= n->m_opacity;
    }
    return result;
}

void Node::SetClipsChildren(bool clips) {
    m_clips_children = clips;
    MarkChanged();
}

void Node::SetRaycastTarget(bool target) {
    // HitTestRecursive reads the flag on each call, so the revision is left alone.
    m_raycast_target = target;
}

void Node::SetOverlay(bool overlay) {
    m_overlay = overlay;
    MarkChanged();
}

Node* Node::Root() {
    Node* n = this;
    while (n->m_parent != nullptr) {
        n = n->m_parent;
    }
    return n;
}

// Takes ownership; the child must be non-null and without a parent. The returned pointer stays
// good only while the child exists.
Node* Node::AddChild(std::unique_ptr<Node> child) {
    assert(child && "AddChild needs a node");
    assert(child->m_parent == nullptr && "a node has one parent");
    child->m_parent = this;
    m_children.push_back(std::move(child));
    MarkChanged();
    return m_children.back().get();
}

std::unique_ptr<Node> Node::Detach(Node* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const std::unique_ptr<Node>& c) { return c.get() == child; });
    if (it == m_children.end()) {
        // Only direct children are found; for others, or null, nothing changes and the revision
        // stays.
        return nullptr;
    }
    std::unique_ptr<Node> owned = std::move(*it);
    m_children.erase(it);
    // From here the child is the root of its own tree with its own revision, and AddChild accepts
    // it again.
    owned->m_parent = nullptr;
    MarkChanged();
    return owned;
}

void Node::RemoveChild(Node* child) {
    // The child is already unlinked when it is destroyed, and a null result from Detach makes this
    // do nothing.
    Detach(child).reset();
}

void Node::DestroyChildren() {
    if (m_children.empty()) {
        return;
    }
    // Move out first: a destructor that looks at this node sees no half-dead children.
    auto children = std::move(m_children);
    // A moved-from vector has no promised content, so it is emptied explicitly before the
    // destructors run.
    m_children.clear();
    children.clear();
    MarkChanged();
}

Node* Node::Child(std::size_t index) const {
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

void Node::SetSiblingIndex(std::size_t index) {
    if (m_parent == nullptr) {
        return;
    }
    auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const std::unique_ptr<Node>& c) { return c.get() == this; });
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    // The index counts places after this node was taken out: moving A to 1 in A, B, C gives B, A,
    // C. Anything too large means last.
    index = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), std::move(self));
    MarkChanged();
}

void Node::SetAsLastSibling() {
    if (m_parent != nullptr) {
        SetSiblingIndex(m_parent->m_children.size());
    }
}

// Depth first, starting with this node, so the first match in tree order wins; inactive nodes are
// found too.
Node* Node::Find(std::string_view name) {
    if (m_name == name) {
        return this;
    }
    for (auto& child : m_children) {
        if (Node* found = child->Find(name)) {
            return found;
        }
    }
    return nullptr;
}

// Follows direct children name by name and takes the first match at each level, without going back
// to try a sibling of the same name. Empty parts are skipped, so "/a//b/" equals "a/b", and an
// empty path gives this node.
Node* Node::FindPath(std::string_view path) {
    Node* current = this;
    while (!path.empty() && current != nullptr) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty()) {
            continue;
        }
        Node* next = nullptr;
        for (auto& child : current->m_children) {
            if (child->m_name == part) {
                next = child.get();
                break;
            }
        }
        current = next;
    }
    return current;
}

Affine Node::LocalTransform() const {
    // Read from right to left: scale, then rotate, then move. Unrotated, with scale 2 and position
    // (100, 0), the point (10, 0) lands on (120, 0).
    return Affine::Translation(m_position) * Affine::Rotation(m_rotation) * Affine::Scaling(m_scale);
}

Affine Node::WorldTransform() const {
    Affine result = LocalTransform();
    for (const Node* n = m_parent; n != nullptr; n = n->m_parent) {
        // The parent goes on the left because its transform applies after the child's.
        result = n->LocalTransform() * result;
    }
    return result;
}

Vec2 Node::WorldPosition() const {
    if (m_parent == nullptr) {
        return m_position;
    }
    // The position is given in the parent's space, so this node's own rotation and scale play no
    // part.
    return m_parent->WorldTransform().Apply(m_position);
}

void Node::SetWorldPosition(Vec2 world) {
    if (m_parent == nullptr) {
        SetLocalPosition(world);
        return;
    }
    bool ok = false;
    const Affine inverse = m_parent->WorldTransform().Inverse(&ok);
    // A parent chain scaled to zero cannot be inverted; the node then stays where it is.
    if (ok) {
        SetLocalPosition(inverse.Apply(world));
    }
}

Rect Node::LocalRect() const {
    // The pivot is the origin of local space: size 200 by 100 with pivot (0.5, 0.5) gives a
    // rectangle from (-100, -50).
    return {-m_pivot.x * m_size.x, -m_pivot.y * m_size.y, m_size.x, m_size.y};
}

bool Node::WorldToLocal(Vec2 world, Vec2* local) const {
    bool ok = false;
    const Affine inverse = WorldTransform().Inverse(&ok);
    if (!ok) {
        // Leaves *local unset, so callers must check the result before reading it, as
        // ContainsWorldPoint does through its short circuit.
        return false;
    }
    *local = inverse.Apply(world);
    return true;
}

bool Node::ContainsWorldPoint(Vec2 world) const {
    Vec2 local;
    return WorldToLocal(world, &local) && LocalRect().Contains(local);
}

Node* Node::HitTest(Vec2 world) {
    if (!ActiveInHierarchy()) {
        return nullptr;
    }
    std::vector<Node*> overlays;
    CollectOverlays(&overlays);
    // Walked backwards so that the overlay collected last, which lies on top, is asked first.
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        // HitTestRecursive looks only downwards from where it starts, so clipping by the parents
        // has to be checked separately.
        if ((*it)->ClippedByAncestors(world)) {
            continue;
        }
        // False lets the overlay itself through; with true it would be skipped as an overlay.
        if (Node* hit = (*it)->HitTestRecursive(world, false)) {
            return hit;
        }
    }
    if (ClippedByAncestors(world)) {
        return nullptr;
    }
    return HitTestRecursive(world, true);
}

bool Node::ClippedByAncestors(Vec2 world) const {
    for (const Node* n = m_parent; n != nullptr; n = n->m_parent) {
        if (n->m_clips_children && !n->ContainsWorldPoint(world)) {
            return true;
        }
    }
    return false;
}

void Node::CollectOverlays(std::vector<Node*>* out) {
    if (!m_active) {
        return;
    }
    if (m_overlay) {
        out->push_back(this);
        return; // an overlay's own subtree is hit and drawn with it
    }
    for (auto& child : m_children) {
        child->CollectOverlays(out);
    }
}

Node* Node::HitTestRecursive(Vec2 world, bool skip_overlays) {
    if (!m_active || (skip_overlays && m_overlay)) {
        return nullptr;
    }
    const bool inside = ContainsWorldPoint(world);
    // A node that does not clip may have children reaching outside its rectangle, and those can
    // still be hit.
    if (!m_clips_children || inside) {
        // Later children are drawn on top, so they are asked first.
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            if (Node* hit = (*it)->HitTestRecursive(world, true)) {
                return hit;
            }
        }
    }
    // Reached when no child took the point, so a child wins over its parent.
    return m_raycast_target && inside ? this : nullptr;
}

std::uint64_t Node::Revision() const {
    const Node* n = this;
    while (n->m_parent != nullptr) {
        n = n->m_parent;
    }
    return n->m_revision;
}

void Node::MarkChanged() {
    Node* n = this;
    while (n->m_parent != nullptr) {
        n = n->m_parent;
    }
    ++n->m_revision;
}

void Node::UpdateTree(float dt) {
    if (!m_active) {
        return;
    }
    Update(dt);
    // Index loop: an update may add children (a dropdown opening its list).
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        // The size is read afresh each round, so children appended during the pass are updated in
        // it too.
        m_children[i]->UpdateTree(dt);
    }
}

bool Node::TreeNeedsFrames() const {
    // Matches UpdateTree, which skips inactive nodes: a hidden animation asks for no frames.
    if (!m_active) {
        return false;
    }
    if (NeedsFrames()) {
        return true;
    }
    return std::any_of(m_children.begin(), m_children.end(),
                       [](const std::unique_ptr<Node>& c) { return c->TreeNeedsFrames(); });
}

} // namespace vexo::engine
