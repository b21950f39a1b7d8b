// Input routing: taps through the hit test, focus and end-edit, typed text, drags.
#include "engine/EventSystem.h"

#include "engine/Button.h"
#include "engine/InputField.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Drives an EventSystem with synthetic touches, keys and text against a small scene, and observes
// the effects on the nodes. Each test feeds events through Handle, Process or the tap helpers; the
// system picks a target by hit test over the root nodes, keeps track of the focused field, and
// exposes the keys left over for the screen. One Process call stands for one frame, which matters
// for key presses and for drags. The fixture's button and field record clicks and finished edits.
class EventSystemTest : public ::testing::Test {
protected:
    // Play covers y 250 to 350 and the field y -50 to 50, so a tap can hit only one of them. The
    // phone content type and the limit of 10 shape the text that the typing test expects.
    void SetUp() override {
        play = scene.Add<Button>("Play");
        play->SetSize({300, 100});
        play->SetLocalPosition({0, 300});
        play->AddOnClick([this] { ++clicks; });
        field = scene.Add<InputField>("Mobile");
        field->SetSize({600, 100});
        field->SetContentType(ContentType::Phone);
        field->SetCharacterLimit(10);
        field->AddOnEndEdit([this](const std::string& t) { end_edits.push_back(t); });
    }
    Node overlay{"overlay"};
    Node scene{"scene"};
    // The roots are listed in the order they are hit: the overlay comes before the scene. Declared
    // after both nodes, the event system is also destroyed before them.
    EventSystem events{[this] { return std::vector<Node*>{&overlay, &scene}; }};
    Button* play = nullptr;
    InputField* field = nullptr;
    int clicks = 0;
    std::vector<std::string> end_edits;
};

TEST_F(EventSystemTest, TapByNameGoesThroughTheHitTest) {
    EXPECT_TRUE(events.TapOnNode("Play"));
    EXPECT_EQ(clicks, 1);
    // A loader panel over everything takes the tap instead.
    auto* loader = overlay.Add<Image>("Loader");
    loader->SetSize({1080, 1920});
    // The name is found, but the tap goes to whatever is on top at that spot, so the result is
    // false and the button is not clicked.
    EXPECT_FALSE(events.TapOnNode("Play"));
    EXPECT_EQ(clicks, 1);
    loader->SetActive(false);
    play->SetInteractable(false);
    EXPECT_FALSE(events.TapOnNode("Play"));
    play->SetActive(false);
    EXPECT_FALSE(events.TapOnNode("Play")) << "inactive nodes are not found";
    EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, TypingGoesToTheFocusedFieldAndATapElsewhereEndsTheEdit) {
    events.Handle(TextInput{"98"});
    EXPECT_EQ(field->GetText(), "") << "no field has focus yet";
    ASSERT_TRUE(events.TapOnNode("Mobile"));
    EXPECT_EQ(events.Focused(), field);
    // The field drops the x and stops at ten digits, giving 9876543210; Backspace then removes the
    // last one. Text and keys in one batch are handled in order.
    events.Process({TextInput{"98765x43210123"}, KeyDown{KeyCode::Backspace}});
    EXPECT_EQ(field->GetText(), "987654321");
    events.TapAt({0, 0}); // inside the field: still editing
    EXPECT_TRUE(field->Focused());
    events.TapOnNode("Play");
    EXPECT_FALSE(field->Focused());
    EXPECT_EQ(end_edits, (std::vector<std::string>{"987654321"}));
    EXPECT_EQ(clicks, 1) << "the tap that ended the edit still reaches the button";
}

TEST_F(EventSystemTest, EnterAndBackEndTheEditAndBackGoesToTheScreenOnlyWithoutAnEdit) {
    events.TapOnNode("Mobile");
    events.Process({KeyDown{KeyCode::Enter}});
    EXPECT_EQ(end_edits.size(), 1u);
    events.TapOnNode("Mobile");
    // With an edit open, Back is used up by closing it. The release in the next frame belongs to
    // that press and has to be hidden too, or a screen reacting to releases would close along with
    // the edit.
    events.Process({KeyDown{KeyCode::Back}});
    EXPECT_EQ(end_edits.size(), 2u);
    EXPECT_FALSE(events.Keys().Pressed(KeyCode::Back)) << "the press only closed the edit";
    events.Process({KeyUp{KeyCode::Back}});
    EXPECT_FALSE(events.Keys().Released(KeyCode::Back)) << "nor does its release reach the screen";
    // Press and release within one frame must both be visible, so a quick key stroke is not lost.
    events.Process({KeyDown{KeyCode::Back}, KeyUp{KeyCode::Back}});
    EXPECT_TRUE(events.Keys().Pressed(KeyCode::Back));
    EXPECT_TRUE(events.Keys().Released(KeyCode::Back));
    events.Process({});
    EXPECT_FALSE(events.Keys().Pressed(KeyCode::Back)) << "a press lasts one frame";
}

// Supplies 100 rows of height 100, each a button that records the text it shows when tapped.
class Numbers : public ScrollListDataSource {
public:
    int Count() const override { return 100; }
    float CellHeight() const override { return 100; }
    std::unique_ptr<Node> CreateCell() override {
        auto b = std::make_unique<Button>("Cell");
        b->SetSize({400, 100});
        // The label is read at the time of the tap, so a cell that has been bound to another row
        // reports the current one. The raw pointer is captured because the unique_ptr itself is
        // returned to the caller.
        b->AddOnClick([this, raw = b.get()] { tapped.push_back(raw->FindAs<Text>("T")->GetText()); });
        b->Add<Text>("T");
        return b;
    }
    void BindCell(Node& cell, int index) override { cell.FindAs<Text>("T")->SetText(std::to_string(index)); }
    std::vector<std::string> tapped;
};

TEST_F(EventSystemTest, DragScrollsAListAndIsNoTap) {
    Numbers numbers;
    auto* list = scene.Add<ScrollList>("List");
    list->SetSize({400, 400});
    list->SetLocalPosition({0, -600});
    list->SetDataSource(&numbers);
    // The finger moves up from -500 to -250, which scrolls by 250. It ends above the list, whose
    // top edge is at -400, so the drag must keep following a touch that has left the list.
    events.Process({Touch{0, TouchPhase::Began, 0, -500}, Touch{0, TouchPhase::Moved, 0, -450},
                    Touch{0, TouchPhase::Moved, 0, -250}, Touch{0, TouchPhase::Ended, 0, -250}});
    EXPECT_FLOAT_EQ(list->ScrollOffset(), 250);
    EXPECT_TRUE(numbers.tapped.empty());
    // A short press is a tap on the cell under it: offset 250, so y -500 (100 below the
    // viewport top) shows row 3.
    events.Process({Touch{0, TouchPhase::Began, 0, -500}, Touch{0, TouchPhase::Ended, 0, -505}});
    EXPECT_EQ(numbers.tapped, (std::vector<std::string>{"3"}));
}

} // namespace
} // namespace vexo::engine
