// The retained UI tree: a node has a name, an active flag, a transform relative to its
// parent, a colour and the children it owns. Widgets derive from Node.
#pragma once

#include "engine/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::engine {

class Node;

enum class NodeKind {
    Plain,
    Text,
    Image,
    Button,
    InputField,
    Toggle,
    Dropdown,
    ScrollList,
    Line,
    ParticleEffect
};

// A non-owning reference to a node that reads null once the node is destroyed. Tweens,
// controllers and the event system hold these instead of raw pointers.
class NodeRef {
public:
    NodeRef() = default;
    Node* Get() const { return m_node.expired() ? nullptr : *m_node.lock(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool Expired() const { return m_node.expired(); }

private:
    friend class Node;
    explicit NodeRef(std::weak_ptr<Node*> node)
        : m_node(std::move(node)) {}
    std::weak_ptr<Node*> m_node;
};

class Node {
public:
    explicit Node(std::string name = {});
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual NodeKind Kind() const { return NodeKind::Plain; }

    const std::string& Name() const { return m_name; }
    void SetName(std::string name);

    // The node's own flag; a node is shown, hit and updated only when it and every
    // ancestor are active.
    bool ActiveSelf() const { return m_active; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    // Position of the node's pivot in its parent's space (the parent's pivot is the origin).
    Vec2 LocalPosition() const { return m_position; }
    void SetLocalPosition(Vec2 position);
    Vec2 Size() const { return m_size; }
    void SetSize(Vec2 size);
    Vec2 Scale() const { return m_scale; }
    void SetScale(Vec2 scale);
    // Degrees, counter-clockwise.
    float Rotation() const { return m_rotation; }
    void SetRotation(float degrees);
    // Where the pivot sits inside the node's rectangle: (0,0) lower left, (0.5,0.5) centre.
    Vec2 Pivot() const { return m_pivot; }
    void SetPivot(Vec2 pivot);

    // The node's own tint (not inherited).
    const Color& GetColor() const { return m_color; }
    void SetColor(const Color& color);
    // Group opacity, multiplied down the subtree (a fade of a whole panel).
    float Opacity() const { return m_opacity; }
    void SetOpacity(float opacity);
    float EffectiveOpacity() const;

    // A clipping node cuts drawing and hits of its children to its own rectangle.
    bool ClipsChildren() const { return m_clips_children; }
    void SetClipsChildren(bool clips);
    // Whether a tap on this node's rectangle stops here (panels block what lies below).
    bool RaycastTarget() const { return m_raycast_target; }
    void SetRaycastTarget(bool target);
    // An overlay subtree (an open drop-down list) is drawn after, and hit before, the rest
    // of the tree, wherever it sits.
    bool Overlay() const { return m_overlay; }
    void SetOverlay(bool overlay);

    Node* Parent() const { return m_parent; }
    Node* Root();

    // Constructs a child of type T (a Node or a widget) and returns it; the parent owns it.
    template <class T = Node, class... Args> T* Add(Args&&... args) {
        auto child = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = child.get();
        AddChild(std::move(child));
        return raw;
    }
    Node* AddChild(std::unique_ptr<Node> child);
    // Takes a child out of the tree and hands it to the caller; nullptr if not a child.
    std::unique_ptr<Node> Detach(Node* child);
    // Destroys a direct child (and its subtree); references to them read null afterwards.
    void RemoveChild(Node* child);
    void DestroyChildren();
    std::size_t ChildCount() const { return m_children.size(); }
    Node* Child(std::size_t index) const;
    // Moves the node within its parent's children; the last child is drawn on top.
    void SetSiblingIndex(std::size_t index);
    void SetAsLastSibling();

    // Depth-first search of this node and its descendants by name (inactive ones included).
    Node* Find(std::string_view name);
    template <class T> T* FindAs(std::string_view name) { return dynamic_cast<T*>(Find(name)); }
    // Follows a path of child names separated by '/', starting below this node.
    Node* FindPath(std::string_view path);

    Affine LocalTransform() const;
    Affine WorldTransform() const;
    Vec2 WorldPosition() const;
    void SetWorldPosition(Vec2 world);
    // The node's rectangle in its own space (its pivot at the origin).
    Rect LocalRect() const;
    // The world point mapped into this node's own space.
    bool WorldToLocal(Vec2 world, Vec2* local) const;
    bool ContainsWorldPoint(Vec2 world) const;

    // The topmost active raycast target under the world point in this subtree, honouring
    // clipping ancestors; nullptr when nothing is hit.
    Node* HitTest(Vec2 world);

    NodeRef Ref() const { return NodeRef(m_self); }

    // A counter on the root that grows with every visible change anywhere in the tree; the
    // front end redraws only when it moved.
    std::uint64_t Revision() const;
    void MarkChanged();

    // Called once a frame for active nodes by UpdateTree.
    virtual void Update(float /*dt*/) {}
    // Active overlay nodes in this subtree, in drawing order (the overlay node itself
    // included when it is one).
    void CollectOverlays(std::vector<Node*>* out);

    // Whether this node animates by itself and needs frames even without input.
    virtual bool NeedsFrames() const { return false; }
    // A tap that ended on this node; returns whether the node took it.
    virtual bool OnTap(Vec2 /*world*/) { return false; }

    void UpdateTree(float dt);
    bool TreeNeedsFrames() const;

protected:
    // Widgets that take taps by default set this in their constructor.
    void SetRaycastTargetDefault(bool target) { m_raycast_target = target; }

private:
    Node* HitTestRecursive(Vec2 world, bool skip_overlays);
    bool ClippedByAncestors(Vec2 world) const;

    std::string m_name;
    bool m_active = true;
    Vec2 m_position;
    Vec2 m_size{100, 100};
    Vec2 m_scale{1, 1};
    float m_rotation = 0;
    Vec2 m_pivot{0.5f, 0.5f};
    Color m_color;
    float m_opacity = 1;
    bool m_clips_children = false;
    bool m_raycast_target = false;
    bool m_overlay = false;
    std::uint64_t m_revision = 0;
    Node* m_parent = nullptr;
    std::vector<std::unique_ptr<Node>> m_children;
    std::shared_ptr<Node*> m_self;
};

} // namespace vexo::engine
