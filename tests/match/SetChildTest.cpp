// Places of the tokens that share a square.
#include "match/SetChild.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexo::match {
namespace {

// The four-place columns differ in their third number, 1 to 4, so seats 0 and 2, which share the
// first number -20, can still be told apart.
SetChild Layout() {
    SetChild layout;
    layout.OnePlayer = {{0, 0, 0, 100, 100}};
    layout.TwoPlayer = {{-20, 0, 0, 70, 70}, {20, 0, 0, 70, 70}};
    layout.ThreePlayer = {{-25, 10, 0, 60, 60}, {25, 10, 0, 60, 60}, {0, -20, 0, 60, 60}};
    layout.FourPlayer = {
        {-20, 20, 1, 50, 50}, {20, 20, 2, 50, 50}, {-20, -20, 3, 50, 50}, {20, -20, 4, 50, 50}};
    return layout;
}

TEST(SetChildTest, OneToFourTokensTakeTheirTemplatePlaces) {
    const SetChild layout = Layout();
    // Indexed by token count minus one: three tokens look up templates[2]. The pointers lead into
    // layout, so it must outlive them.
    const std::vector<SlotRect>* templates[] = {&layout.OnePlayer, &layout.TwoPlayer, &layout.ThreePlayer,
                                                &layout.FourPlayer};
    for (int count = 1; count <= 4; ++count) {
        SCOPED_TRACE(count);
        // Seats do not matter below five tokens.
        const std::vector<int> seats(static_cast<std::size_t>(count), 3);
        const auto places = layout.SetGridChild(seats);
        ASSERT_EQ(places.size(), seats.size());
        for (int k = 0; k < count; ++k) {
            ASSERT_TRUE(places[k]);
            // The k-th token takes the k-th entry of the template, whatever its seat.
            EXPECT_EQ(*places[k], (*templates[count - 1])[k]);
        }
    }
}

TEST(SetChildTest, ArrivalAndDepartureReLayTheSquare) {
    const SetChild layout = Layout();
    // Each call gets the full list of seats on the square, so an arrival is a longer list and a
    // departure a shorter one.
    auto two = layout.SetGridChild(std::vector<int>{0, 1});
    EXPECT_EQ(*two[1], layout.TwoPlayer[1]);
    auto three = layout.SetGridChild(std::vector<int>{0, 1, 2});
    EXPECT_EQ(*three[0], layout.ThreePlayer[0]);
    EXPECT_EQ(*three[2], layout.ThreePlayer[2]);
    // The token that stays behind was second in the list before; alone, it must move to the single
    // centred place.
    auto one = layout.SetGridChild(std::vector<int>{1});
    EXPECT_EQ(*one[0], layout.OnePlayer[0]);
    EXPECT_TRUE(layout.SetGridChild(std::vector<int>{}).empty());
}

TEST(SetChildTest, SixTokensStackBySeat) {
    const SetChild layout = Layout();
    // Children in order: seat 0, 2, 0, 2, 0, 2. The last child takes its seat's first offset.
    const std::vector<int> seats{0, 2, 0, 2, 0, 2};
    const auto places = layout.SetGridChild(seats);
    // Count from the back: seat 0 has its last child at index 4 with y 21, and its earlier ones at
    // 2 and 0 sit 5 higher each, 26 and 31. Seat 2 runs from -21 at index 5 to -16 and -11.
    const float expected_y[] = {31, -11, 26, -16, 21, -21};
    for (std::size_t k = 0; k < seats.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(places[k]);
        const SlotRect& column = layout.FourPlayer[static_cast<std::size_t>(seats[k])];
        EXPECT_EQ(places[k]->x, column.x);
        EXPECT_EQ(places[k]->z, column.z);
        EXPECT_EQ(places[k]->y, expected_y[k]);
        EXPECT_EQ(places[k]->width, column.width);
        EXPECT_EQ(places[k]->height, column.height);
    }
}

TEST(SetChildTest, SeatsOneAndThreeStackFromTheirOwnStarts) {
    const SetChild layout = Layout();
    const auto places = layout.SetGridChild(std::vector<int>{1, 3, 1, 3, 1});
    EXPECT_EQ(places[4]->y, 21);
    EXPECT_EQ(places[2]->y, 26);
    EXPECT_EQ(places[0]->y, 31);
    EXPECT_EQ(places[3]->y, -21);
    EXPECT_EQ(places[1]->y, -16);
    EXPECT_EQ(places[1]->x, layout.FourPlayer[3].x);
}

TEST(SetChildTest, UnknownSeatKeepsItsPlace) {
    const SetChild layout = Layout();
    // Seats 7 and -1 have no column and get an empty place, yet they count towards the five
    // tokens: the three of seat 0 are stacked, not put on the three-token template.
    const auto places = layout.SetGridChild(std::vector<int>{0, 7, 0, -1, 0});
    EXPECT_FALSE(places[1]);
    EXPECT_FALSE(places[3]);
    EXPECT_EQ(places[4]->y, 21);
    EXPECT_EQ(places[2]->y, 26);
    EXPECT_EQ(places[0]->y, 31);
}

TEST(SetChildTest, MissingTemplatesLeaveTokensAlone) {
    SetChild empty;
    const auto few = empty.SetGridChild(std::vector<int>{0, 1});
    EXPECT_FALSE(few[0]);
    EXPECT_FALSE(few[1]);
    // Two tokens ask for a template and five for the seat columns; with neither filled in, both
    // paths must answer with empty places.
    const auto many = empty.SetGridChild(std::vector<int>{0, 1, 2, 3, 0});
    for (const auto& place : many) {
        EXPECT_FALSE(place);
    }
}

} // namespace
} // namespace vexo::match
