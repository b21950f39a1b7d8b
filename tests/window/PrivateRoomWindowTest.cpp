// Joining a private room by its code through the real window: a code that names no room
// lands on the table's failure panel, whose "Try another code" returns to the join-by-code
// panel with the code still typed in.
#include "WindowFixture.h"
#include "engine/InputField.h"
#include "shell/TitleScreen.h"

#include <gtest/gtest.h>

namespace vexo::testing {
namespace {

class PrivateRoomWindow : public WindowTest {};

TEST_F(PrivateRoomWindow, AWrongRoomCodeOffersAnotherTryWithTheCodeKept) {
    OpenWindow(1, BackEnd::Running);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    SignIn("9876500012", "codeplayer");
    if (HasFatalFailure()) {
        return;
    }
    WindowDriver& w = Window();
    // The session is on the realtime connection once the menu's "join" is answered; a table
    // asked for before that is refused for that reason, not for its code.
    ASSERT_TRUE(w.RunUntil([] {
        return shell::TitleScreen::Instance != nullptr && shell::TitleScreen::Instance->ISRegistred;
    })) << w.Describe();
    ASSERT_TRUE(w.ClickUntil("btnPrivateRoom", [&] { return w.TakesTap("btnPvtJoinOpen"); })) << w.Describe();
    ASSERT_TRUE(w.ClickUntil("btnPvtJoinOpen", [&] { return w.TakesTap("inpjoinroom"); })) << w.Describe();
    ASSERT_TRUE(w.ClickUntil("inpjoinroom", [&] { return w.Focused("inpjoinroom"); }));
    w.Type("999999");
    ASSERT_TRUE(w.ClickUntil("btnPvtJoinRoom", [&] { return w.Scene() == 3; })) << w.Describe();
    ASSERT_TRUE(w.RunUntil([&] { return w.TakesTap("JoinfaliedTryCode"); }))
        << w.Describe("JoinfaliedTryCode");
    EXPECT_FALSE(w.TextShows("Please join first"));
    w.Picture("12-wrong-room-code");
    ASSERT_TRUE(w.ClickUntil("JoinfaliedTryCode", [&] { return w.Scene() == 1; })) << w.Describe();
    ASSERT_TRUE(w.RunUntil([&] { return w.TakesTap("inpjoinroom"); })) << w.Describe("inpjoinroom");
    auto* field = dynamic_cast<engine::InputField*>(w.Find("inpjoinroom"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetText(), "999999");
}

} // namespace
} // namespace vexo::testing
