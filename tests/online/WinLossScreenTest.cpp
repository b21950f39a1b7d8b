#include "online/WinLossScreen.h"

#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Picture.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vexo::engine::Image;
using vexo::engine::Node;
using vexo::engine::Text;
using vexo::online::WinLossScreen;

// Four seat panels with a name and a picture each.
struct Panels {
    Panels() {
        for (int s = 0; s < 4; ++s) {
            names[s] = root.Add<Text>("Name_" + std::to_string(s), "Seat " + std::to_string(s));
            pics[s] = root.Add<Image>("Pic_" + std::to_string(s), "pics/seat" + std::to_string(s));
            ui[s].txtPlayerName = names[s];
            ui[s].ProfilePic = pics[s];
        }
    }
    Node root{"Panels"};
    std::array<Text*, 4> names{};
    std::array<Image*, 4> pics{};
    std::array<vexo::match::PlayerUI, 4> ui{};
};

class WinLossScreenTest : public ::testing::Test {
protected:
    WinLossScreenTest() {
        vexo::online::BuildWinLossLayout(root);
        screen = std::make_unique<WinLossScreen>(
            root, [this] { ++sound_off; }, nullptr);
    }
    std::string TextOf(const std::string& name) { return root.FindAs<Text>(name)->GetText(); }
    bool Shown(const std::string& name) { return root.Find(name)->ActiveInHierarchy(); }

    Node root{"Scene"};
    Panels panels;
    std::unique_ptr<WinLossScreen> screen;
    int sound_off = 0;
};

TEST_F(WinLossScreenTest, LocalWinnerShowsTheWinPanel) {
    struct Row {
        int count;
        const char* title;
    };
    for (const Row row : {Row{2, "You are Winner"}, Row{3, "You are Winner"}, Row{4, "1 Winner"}}) {
        SCOPED_TRACE(row.count);
        screen->WinUI->SetActive(false);
        screen->ShowLocalWinnerLosser({0}, 0, panels.ui, row.count);
        EXPECT_TRUE(Shown("WinUI"));
        EXPECT_FALSE(Shown("LossUI"));
        EXPECT_EQ(TextOf("txtwinuserrank"), row.title);
    }
    EXPECT_EQ(sound_off, 3);
}

TEST_F(WinLossScreenTest, OneOtherWinnerFillsTheFirstAndLastRows) {
    root.FindAs<Text>("LossAmount_0")->SetText("stale");
    // Seat 2's downloaded picture goes along with its row; seat 0 still shows its sprite.
    auto downloaded =
        std::make_shared<const vexo::engine::Picture>(vexo::engine::Picture{1, 1, {9, 9, 9, 255}});
    panels.pics[2]->SetPicture(downloaded);
    screen->ShowLocalWinnerLosser({2}, 0, panels.ui, 2);
    EXPECT_TRUE(Shown("LossUI"));
    EXPECT_FALSE(Shown("WinUI"));
    EXPECT_FALSE(Shown("LossRow_1"));
    EXPECT_FALSE(Shown("LossRow_2"));
    EXPECT_EQ(TextOf("LossName_0"), "Seat 2");
    EXPECT_EQ(root.FindAs<Image>("LossPic_0")->Sprite(), "pics/seat2");
    EXPECT_EQ(root.FindAs<Image>("LossPic_0")->GetPicture(), downloaded);
    EXPECT_EQ(TextOf("LossName_3"), "Seat 0");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->Sprite(), "pics/seat0");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->GetPicture(), nullptr);
    EXPECT_EQ(TextOf("LossAmount_0"), "");
}

TEST_F(WinLossScreenTest, SeveralWinnersFillRowsInOrderAndTheLocalPicture) {
    screen->ShowLocalWinnerLosser({3, 1, 2}, 0, panels.ui, 4);
    EXPECT_TRUE(Shown("LossRow_1"));
    EXPECT_EQ(TextOf("LossName_0"), "Seat 3");
    EXPECT_EQ(TextOf("LossName_1"), "Seat 1");
    EXPECT_EQ(TextOf("LossName_2"), "Seat 2");
    EXPECT_EQ(root.FindAs<Image>("LossPic_3")->Sprite(), "pics/seat0");
}

} // namespace
