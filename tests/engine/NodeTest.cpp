// The UI tree: ownership, lookup, transforms and hit testing through nested transforms.
#include "engine/Node.h"

#include "engine/Button.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Lookup ignores activity: switching Inner off leaves Label findable by name and by path. Find
// reaches a node several levels down, while FindPath has to name the levels in order from the
// direct children.
TEST(NodeTest, FindsByNameAndPathIncludingInactive) {
    Node root("root");
    auto* panel = root.Add<Node>("Panel");
    auto* inner = panel->Add<Node>("Inner");
    auto* label = inner->Add<Node>("Label");
    inner->SetActive(false);

    EXPECT_EQ(root.Find("Label"), label);
    EXPECT_EQ(root.FindPath("Panel/Inner/Label"), label);
    // Empty segments, from a doubled or trailing slash, are skipped, so this resolves exactly like
    // "Panel/Inner".
    EXPECT_EQ(root.FindPath("Panel//Inner/"), inner);
    EXPECT_EQ(root.FindPath("Inner/Label"), nullptr) << "a path starts at the direct children";
    EXPECT_EQ(root.Find("Missing"), nullptr);
    // Label's own flag stays true; it is inactive in the hierarchy because its parent Inner is
    // off.
    EXPECT_FALSE(label->ActiveInHierarchy());
    EXPECT_TRUE(label->ActiveSelf());
}

TEST(NodeTest, DestroyingAChildClearsEveryReferenceToItsSubtree) {
    Node root("root");
    auto* panel = root.Add<Node>("Panel");
    // The references are taken before the removal because the raw pointers cannot be tested
    // afterwards: nothing in a plain Node* tells that its node is gone.
    NodeRef panel_ref = panel->Ref();
    NodeRef leaf_ref = panel->Add<Node>("Leaf")->Ref();
    ASSERT_TRUE(leaf_ref);

    // Removal destroys the panel together with its leaf, so panel dangles from here on and must
    // not be dereferenced.
    root.RemoveChild(panel);

    EXPECT_FALSE(panel_ref);
    EXPECT_FALSE(leaf_ref);
    EXPECT_EQ(root.ChildCount(), 0u);
}

TEST(NodeTest, DetachHandsOwnershipToTheCaller) {
    Node root("root");
    auto* panel = root.Add<Node>("Panel");
    NodeRef ref = panel->Ref();
    // Unlike RemoveChild, Detach keeps the node alive and returns the owning pointer, so the
    // earlier reference still holds and the node can be given to another tree.
    auto owned = root.Detach(panel);
    ASSERT_EQ(owned.get(), panel);
    EXPECT_EQ(owned->Parent(), nullptr);
    EXPECT_TRUE(ref);
    Node other("other");
    other.AddChild(std::move(owned));
    EXPECT_EQ(other.Find("Panel"), panel);
    // The pointer is still valid here because the other tree owns the node. Asking a node to
    // detach something that is not its child yields null and leaves the real owner alone.
    EXPECT_EQ(root.Detach(panel), nullptr) << "not a child any more";
}

TEST(NodeTest, WorldTransformComposesTranslateRotateScale) {
    Node root("root");
    auto* parent = root.Add<Node>("Parent");
    parent->SetLocalPosition({100, 50});
    parent->SetRotation(90);
    parent->SetScale({2, 2});
    auto* child = parent->Add<Node>("Child");
    child->SetLocalPosition({10, 0});

    // Scaled by 2 then turned a quarter counter-clockwise: (10, 0) -> (0, 20), then moved.
    const Vec2 world = child->WorldPosition();
    // The comparison allows a small error because a quarter turn through floating-point sine and
    // cosine is not exact.
    EXPECT_NEAR(world.x, 100, 1e-4);
    EXPECT_NEAR(world.y, 70, 1e-4);

    // Setting a world position runs the parent's transform backwards: (80, 50) less (100, 50) is
    // (-20, 0), turned back a quarter it is (0, 20), and divided by the scale of 2 it is (0, 10).
    child->SetWorldPosition({80, 50});
    EXPECT_NEAR(child->LocalPosition().x, 0, 1e-4);
    EXPECT_NEAR(child->LocalPosition().y, 10, 1e-4);
}

// A button inside a rotated, scaled parent inside a moved, scaled grandparent.
class NestedHitTest : public ::testing::Test {
protected:
    void SetUp() override {
        outer = root.Add<Node>("Outer");
        outer->SetLocalPosition({200, 100});
        outer->SetScale({0.5f, 0.5f});
        inner = outer->Add<Node>("Inner");
        inner->SetRotation(90);
        inner->SetScale({2, 1});
        button = inner->Add<Button>("Button");
        button->SetSize({100, 20}); // local 100 wide, 20 high
        button->SetLocalPosition({40, 0});
    }
    // The root owns the whole tree by value; the three pointers below only observe nodes in it and
    // are valid from SetUp until the fixture is destroyed.
    Node root{"root"};
    Node* outer = nullptr;
    Node* inner = nullptr;
    Button* button = nullptr;
};

TEST_F(NestedHitTest, HitsExactlyTheTransformedRectangle) {
    // In the inner space the button covers x in [-10, 90], y in [-10, 10]. Inner scale (2, 1)
    // stretches x to [-20, 180], the quarter turn maps (x, y) to (-y, x), the outer half
    // scale halves it and moves it: world x in [195, 205], y in [90, 190].
    struct Case {
        const char* name;
        Vec2 point;
        bool hit;
    };
    // Tracing the centre back: (200, 140) less (200, 100) is (0, 40), halving undone gives (0,
    // 80), the turn undone gives (80, 0), and the scale (2, 1) undone gives (40, 0), the button's
    // own position. The last case, (240, 100), would land there too if the rotation were ignored;
    // with it, the point ends at (0, -80), outside the height of 20.
    const Case cases[] = {
        {"centre", {200, 140}, true},
        {"near top end", {200, 189}, true},
        {"near bottom end", {200, 91}, true},
        {"left edge inside", {195.5f, 140}, true},
        {"just left", {194, 140}, false},
        {"just right", {206, 140}, false},
        {"above", {200, 192}, false},
        {"below", {200, 88}, false},
        {"where it would be unrotated", {240, 100}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root.HitTest(c.point) == button, c.hit);
    }
}

TEST_F(NestedHitTest, InactiveAncestorsAndZeroScaleHideTheButton) {
    inner->SetActive(false);
    EXPECT_EQ(root.HitTest({200, 140}), nullptr);
    // Inner is switched on again first, so that the second miss can come only from the scale. A
    // scale of zero has no inverse, so no local point can be computed for the tap.
    inner->SetActive(true);
    outer->SetScale({0, 0});
    EXPECT_EQ(root.HitTest({200, 140}), nullptr) << "a collapsed node is hit by nothing";
}

TEST(NodeTest, LaterSiblingsAreHitFirstAndClippingCutsChildren) {
    Node root("root");
    auto* below = root.Add<Button>("Below");
    below->SetSize({200, 200});
    auto* above = root.Add<Button>("Above");
    above->SetSize({100, 100});
    // Both buttons are centred on the origin. (0, 0) lies in both and goes to the later sibling;
    // (80, 80) is beyond the 50 that Above reaches to each side but within the 100 of Below.
    EXPECT_EQ(root.HitTest({0, 0}), above);
    EXPECT_EQ(root.HitTest({80, 80}), below);
    above->SetSiblingIndex(0);
    EXPECT_EQ(root.HitTest({0, 0}), below) << "moved under its sibling";

    auto* clip = root.Add<Node>("Clip");
    clip->SetSize({50, 50});
    clip->SetClipsChildren(true);
    auto* wide = clip->Add<Button>("Wide");
    wide->SetSize({400, 400});
    EXPECT_EQ(root.HitTest({10, 10}), wide);
    // Wide reaches 200 to each side but its clip only 25, and Below ends at 100, so nothing else
    // can catch this point.
    EXPECT_EQ(root.HitTest({150, 0}), nullptr) << "outside the clip even though inside the child";
    EXPECT_EQ(wide->HitTest({150, 0}), nullptr) << "a clipping ancestor also cuts a subtree test";
}

TEST(NodeTest, PlainNodesLetTapsThroughAndOverlaysComeFirst) {
    Node root("root");
    auto* button = root.Add<Button>("Button");
    button->SetSize({100, 100});
    auto* group = root.Add<Node>("Group"); // a plain container above it
    group->SetSize({500, 500});
    // Group is the later sibling and covers the button, yet a plain Node is no target itself, so
    // the search goes on to what lies beneath.
    EXPECT_EQ(root.HitTest({0, 0}), button);

    auto* popup_host = button->Add<Node>("Host");
    auto* popup = popup_host->Add<Button>("Popup");
    popup->SetSize({60, 60});
    auto* cover = root.Add<Button>("Cover");
    cover->SetSize({500, 500});
    EXPECT_EQ(root.HitTest({0, 0}), cover);
    // The flag sits on the host, not on the popup, and lifts the host's subtree above Cover
    // although the button that holds it comes earlier in the tree.
    popup_host->SetOverlay(true);
    EXPECT_EQ(root.HitTest({0, 0}), popup) << "an overlay is hit before later siblings";
}

TEST(NodeTest, RevisionMovesOnVisibleChangesOnly) {
    Node root("root");
    auto* child = root.Add<Node>("Child");
    // The revision is read at the root while the child changes, so a change has to be visible from
    // the top of the tree. Only growth is checked, not by how much.
    const auto before = root.Revision();
    child->SetLocalPosition(child->LocalPosition());
    EXPECT_EQ(root.Revision(), before) << "setting the same value is no change";
    child->SetLocalPosition({1, 2});
    EXPECT_GT(root.Revision(), before);
    const auto after_move = root.Revision();
    child->SetActive(false);
    EXPECT_GT(root.Revision(), after_move);
}

} // namespace
} // namespace vexo::engine
