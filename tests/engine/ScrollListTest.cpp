// The recycling list: only visible cells exist, cells are rebound when they scroll.
#include "engine/ScrollList.h"

#include "engine/Text.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Drives a ScrollList of 100-high rows through a 350-high view and checks which cells exist, which
// are bound again and which are reported hidden. The fixture attaches a data source that logs each
// bound index and each hidden cell's text, and tests clear a log before the step they measure.
// Cells are told apart by their text, since a recycled cell is the same object showing another
// row.
class Rows : public ScrollListDataSource {
public:
    int Count() const override { return count; }
    float CellHeight() const override { return 100; }
    std::unique_ptr<Node> CreateCell() override {
        auto cell = std::make_unique<Text>("Row");
        cell->SetSize({400, 100});
        return cell;
    }
    void BindCell(Node& cell, int index) override {
        static_cast<Text&>(cell).SetText("row " + std::to_string(index));
        binds.push_back(index);
    }
    // The text read here must still be the old row's, so the list has to report a cell before it
    // binds it to a new row.
    void CellHidden(Node& cell) override { hidden.push_back(static_cast<Text&>(cell).GetText()); }
    int count = 50;
    std::vector<int> binds;
    std::vector<std::string> hidden;
};

class ScrollListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = root.Add<ScrollList>("List");
        list->SetSize({400, 350}); // 3.5 rows
        // No reload follows, so the first cells have to come out of these two calls alone.
        list->SetDataSource(&rows);
    }
    // Skips inactive children, because a recycled cell may stay a child while it shows nothing.
    // Sorting makes the result independent of child order, but it sorts as text: "row 10" would
    // come before "row 2".
    std::vector<std::string> ActiveTexts() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list->ChildCount(); ++i) {
            auto* cell = static_cast<Text*>(list->Child(i));
            if (cell->ActiveSelf()) {
                out.push_back(cell->GetText());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    Node root{"root"};
    Rows rows;
    // Points into root's tree, which owns the list.
    ScrollList* list = nullptr;
};

TEST_F(ScrollListTest, OnlyVisibleCellsExist) {
    EXPECT_EQ(list->ChildCount(), 4u);
    EXPECT_EQ(ActiveTexts(), (std::vector<std::string>{"row 0", "row 1", "row 2", "row 3"}));
    EXPECT_EQ(list->FirstVisible(), 0);
    EXPECT_EQ(list->LastVisible(), 3);
}

TEST_F(ScrollListTest, ScrollingRebindsRecycledCells) {
    rows.binds.clear();
    list->ScrollBy(250); // the viewport shows 250..600: rows 2 to 5
    EXPECT_EQ(ActiveTexts(), (std::vector<std::string>{"row 2", "row 3", "row 4", "row 5"}));
    EXPECT_EQ(rows.binds, (std::vector<int>{4, 5})) << "rows that stayed are not bound again";
    // Five is the most rows a 350-high view can touch: at offset 75 it shows 75..425, which is
    // rows 0 to 4.
    EXPECT_LE(list->CellsCreated(), 5u);

    rows.binds.clear();
    list->ScrollBy(10000); // to the end: every cell is reused
    const std::size_t created = list->CellsCreated();
    // 50 rows are 5000 high, so the offset stops at 5000 - 350 = 4650.
    EXPECT_EQ(list->ScrollOffset(), list->MaxScrollOffset());
    EXPECT_EQ(list->LastVisible(), 49);
    EXPECT_EQ(list->CellForIndex(49) != nullptr, true);
    EXPECT_EQ(static_cast<Text*>(list->CellForIndex(49))->GetText(), "row 49");
    EXPECT_EQ(list->CellForIndex(0), nullptr);
    EXPECT_EQ(list->CellsCreated(), created) << "no new cells made for a long scroll";
    EXPECT_EQ(list->ChildCount(), created);
}

TEST_F(ScrollListTest, CellsSitInOrderFromTheTop) {
    list->SetScrollOffset(30);
    Node* first = list->CellForIndex(0);
    Node* second = list->CellForIndex(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Viewport top is at +175; row 0's centre is half a row below it, raised by the scroll.
    EXPECT_FLOAT_EQ(first->LocalPosition().y, 175 - 50 + 30);
    // One cell height below row 0: 55 against 155.
    EXPECT_FLOAT_EQ(second->LocalPosition().y, 175 - 150 + 30);
    // A hit on the part of row 0 scrolled above the viewport goes nowhere.
    first->SetRaycastTarget(true);
    // Row 0 now spans 105 to 205, so both points lie on it, but only 170 is under the view's top
    // at 175.
    EXPECT_EQ(root.HitTest({0, 190}), nullptr);
    EXPECT_EQ(root.HitTest({0, 170}), first);
}

TEST_F(ScrollListTest, ReloadClampsAndRebinds) {
    list->ScrollBy(4000);
    rows.count = 2;
    rows.binds.clear();
    list->ReloadData();
    // Two rows are 200 high, less than the view, so the only valid offset left is 0.
    EXPECT_EQ(list->ScrollOffset(), 0);
    EXPECT_EQ(ActiveTexts(), (std::vector<std::string>{"row 0", "row 1"}));
    EXPECT_EQ(rows.binds.size(), 2u);
    rows.count = 0;
    list->ReloadData();
    EXPECT_TRUE(ActiveTexts().empty());
    EXPECT_LT(list->LastVisible(), list->FirstVisible());
}

TEST_F(ScrollListTest, CellsThatLeaveTheViewAreReported) {
    list->ScrollBy(250); // rows 2 to 5 stay
    EXPECT_EQ(rows.hidden, (std::vector<std::string>{"row 0", "row 1"}));
    rows.hidden.clear();
    rows.count = 0;
    list->ReloadData();
    EXPECT_EQ(rows.hidden.size(), 4u) << "an emptied list reports every cell it showed";
}

TEST_F(ScrollListTest, TheScrollListenerHearsEveryMove) {
    std::vector<float> positions;
    list->SetOnScroll([&] { positions.push_back(list->NormalizedPosition()); });
    const float max = list->MaxScrollOffset();
    list->SetScrollOffset(max / 2);
    list->SetScrollOffset(max / 2); // no move
    list->SetScrollOffset(max + 500);
    // The repeated offset adds no entry, and the one past the end is clamped before it is
    // reported. The log is compared before the reload, so this test does not settle whether a
    // reload calls the listener.
    EXPECT_EQ(positions, (std::vector<float>{0.5f, 1.0f}));
    rows.count = 2; // shorter than the view: nothing scrolls, the end is in sight
    list->ReloadData();
    EXPECT_EQ(list->NormalizedPosition(), 1.0f);
}

} // namespace
} // namespace vexo::engine
