// Toggles alone and in groups.
#include "engine/Toggle.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Switches toggles by code and by tap, alone and inside a ToggleGroup, and checks their state and
// what their listeners hear. Turning one toggle on makes the group turn the other off. Toggle and
// group refer to each other, so destroying either one has to undo the link on the other side.
TEST(ToggleTest, GroupKeepsOneOnAndReportsBothChanges) {
    Node root("root");
    auto* group = root.Add<ToggleGroup>("Group");
    auto* a = root.Add<Toggle>("A");
    auto* b = root.Add<Toggle>("B");
    a->SetGroup(group);
    b->SetGroup(group);
    std::vector<std::string> log;
    a->AddOnValueChanged([&](bool on) { log.push_back(std::string("a ") + (on ? "on" : "off")); });
    b->AddOnValueChanged([&](bool on) { log.push_back(std::string("b ") + (on ? "on" : "off")); });

    a->SetIsOn(true);
    b->OnTap({});
    EXPECT_FALSE(a->IsOn());
    EXPECT_TRUE(b->IsOn());
    EXPECT_EQ(group->ActiveToggle(), b);
    b->OnTap({});
    EXPECT_TRUE(b->IsOn()) << "the last toggle on stays on";
    // The old toggle reports off before the new one reports on, and the refused second tap reports
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"a on", "a off", "b on"}));

    group->SetAllowSwitchOff(true);
    b->OnTap({});
    EXPECT_FALSE(group->AnyTogglesOn());
}

TEST(ToggleTest, DestroyedToggleLeavesItsGroupAndViceVersa) {
    Node root("root");
    auto* group = root.Add<ToggleGroup>("Group");
    auto* a = root.Add<Toggle>("A");
    a->SetGroup(group);
    a->SetIsOn(true);
    root.RemoveChild(a);
    EXPECT_TRUE(group->Toggles().empty());
    auto* b = root.Add<Toggle>("B");
    b->SetGroup(group);
    root.RemoveChild(group);
    EXPECT_EQ(b->Group(), nullptr);
    // With the group gone, nothing holds the last toggle on, so it can be switched off.
    b->SetIsOn(true);
    b->SetIsOn(false);
    EXPECT_FALSE(b->IsOn());
}

TEST(ToggleTest, NotInteractableIgnoresTaps) {
    Toggle t("T");
    t.SetInteractable(false);
    EXPECT_FALSE(t.OnTap({}));
    EXPECT_FALSE(t.IsOn());
}

} // namespace
} // namespace vexo::engine
