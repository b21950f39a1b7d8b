// The drop-down: options, its overlay list and choosing by tap.
#include "engine/Dropdown.h"

#include "engine/Button.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

class DropdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        dropdown = root.Add<Dropdown>("Fee");
        dropdown->AddOptions({"₹10", "₹25", "₹50"});
        dropdown->AddOnValueChanged([this](int v) { values.push_back(v); });
        cover = root.Add<Button>("Cover"); // a later sibling over the list's place
        cover->SetSize({1000, 1000});
        cover->SetLocalPosition({0, -560}); // its top edge just below the drop-down
    }
    bool TapAt(Vec2 p) {
        Node* hit = root.HitTest(p);
        return hit != nullptr && hit->OnTap(p);
    }
    Node root{"root"};
    Dropdown* dropdown = nullptr;
    Button* cover = nullptr;
    std::vector<int> values;
};

TEST_F(DropdownTest, TapOpensTheListAboveEverythingAndChoosing) {
    EXPECT_EQ(dropdown->Value(), 0);
    EXPECT_EQ(dropdown->FindAs<Text>("Label")->GetText(), "₹10");
    ASSERT_TRUE(TapAt({0, 0}));
    ASSERT_TRUE(dropdown->IsExpanded());
    // Item 2 lies below the drop-down, where the cover is; the list is hit first.
    auto* item = dropdown->Find("Item 2");
    ASSERT_NE(item, nullptr);
    const Vec2 p = item->WorldPosition();
    EXPECT_EQ(root.HitTest(p), item);
    ASSERT_TRUE(TapAt(p));
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_EQ(dropdown->Value(), 2);
    EXPECT_EQ(dropdown->CaptionText(), "₹50");
    EXPECT_EQ(values, (std::vector<int>{2}));
}

TEST_F(DropdownTest, TapBesideTheListClosesItWithoutChoosing) {
    dropdown->Show();
    ASSERT_TRUE(TapAt({2000, 2000}));
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_TRUE(values.empty());
}

TEST_F(DropdownTest, ValuesAreClampedAndClearingEmpties) {
    dropdown->SetValue(9);
    EXPECT_EQ(dropdown->Value(), 2);
    dropdown->SetValue(2);
    EXPECT_EQ(values.size(), 1u) << "the same value is no change";
    dropdown->ClearOptions();
    EXPECT_EQ(dropdown->Value(), -1);
    EXPECT_EQ(dropdown->CaptionText(), "");
    dropdown->Show();
    EXPECT_FALSE(dropdown->IsExpanded()) << "nothing to show";
}

} // namespace
} // namespace vexo::engine
