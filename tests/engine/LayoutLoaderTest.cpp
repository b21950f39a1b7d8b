// Layout files: the tree they describe, and the faults that must fail cleanly.
#include "engine/LayoutLoader.h"

#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Line.h"
#include "engine/Text.h"
#include "engine/Toggle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vexo::engine {
namespace {

// One layout text covers the node kinds and the properties they take, and is loaded both from
// memory and from a file. LoadLayout reads the JSON and adds the nodes it describes under the
// given root, or returns an error that names the faulty place and leaves the root without
// children. The tests look nodes up by name and type and compare their properties with the text
// here.
constexpr const char* kLayout = R"({
  "nodes": [
    { "type": "image", "name": "Background", "sprite": "menu/background", "size": [1080, 1920] },
    { "name": "Panel", "position": [0, 2000], "active": false, "children": [
        { "type": "text", "name": "Title", "text": "Login", "font_size": 64, "bold": true,
          "align": "left", "color": "#FFC107" },
        { "type": "input", "name": "Mobile", "content_type": "phone", "char_limit": 10,
          "placeholder": "Mobile number", "size": [700, 110] },
        { "type": "button", "name": "Send", "sprite": "menu/button", "interactable": false,
          "rotation": 15, "scale": 2 },
        { "type": "image", "name": "Ring", "fill_method": "radial360", "fill_origin": "top",
          "fill_amount": 0.25, "color": "#00000080" },
        { "type": "toggle", "name": "Sound", "is_on": true },
        { "type": "dropdown", "name": "Fee", "options": ["10", "25"] },
        { "type": "line", "name": "Hint", "points": [[0, 0], [10, 20]], "width": 6 }
    ] }
  ]
})";

TEST(LayoutLoaderTest, BuildsTheDescribedTree) {
    Node root("root");
    ASSERT_TRUE(LoadLayout(kLayout, root));
    // Only Background and Panel hang directly on the root; the other seven nodes are Panel's
    // children. The lookups by name below still reach them, although Panel is inactive.
    ASSERT_EQ(root.ChildCount(), 2u);
    auto* background = root.FindAs<Image>("Background");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Sprite(), "menu/background");
    EXPECT_EQ(background->Size(), (Vec2{1080, 1920}));

    Node* panel = root.FindPath("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->ActiveSelf());
    EXPECT_EQ(panel->LocalPosition(), (Vec2{0, 2000}));

    auto* title = root.FindAs<Text>("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), "Login");
    EXPECT_TRUE(title->Bold());
    EXPECT_EQ(title->Align(), TextAlign::Left);
    EXPECT_EQ(title->GetColor(), Color::Rgb(0xFFC107));

    auto* mobile = root.FindAs<InputField>("Mobile");
    ASSERT_NE(mobile, nullptr);
    EXPECT_EQ(mobile->GetContentType(), ContentType::Phone);
    EXPECT_EQ(mobile->CharacterLimit(), 10);

    auto* send = root.FindAs<Button>("Send");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->Interactable());
    // A single number in the layout sets both axes: "scale": 2 becomes {2, 2}.
    EXPECT_EQ(send->Scale(), (Vec2{2, 2}));
    EXPECT_EQ(send->Rotation(), 15);

    auto* ring = root.FindAs<Image>("Ring");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetFillMethod(), FillMethod::Radial360);
    EXPECT_EQ(ring->GetFillOrigin(), FillOrigin::Top);
    EXPECT_EQ(ring->FillAmount(), 0.25f);
    // Eight digits carry alpha in the last pair: 0x80 is 128, so alpha is 128 / 255, about 0.502.
    // The comparison allows for float rounding.
    EXPECT_NEAR(ring->GetColor().a, 128.0f / 255, 1e-6);

    EXPECT_TRUE(root.FindAs<Toggle>("Sound")->IsOn());
    // The layout names no selection, so the caption is the first option.
    EXPECT_EQ(root.FindAs<Dropdown>("Fee")->CaptionText(), "10");
    EXPECT_EQ(root.FindAs<Line>("Hint")->Points().size(), 2u);
}

TEST(LayoutLoaderTest, FaultsFailWithTheirPlaceAndAddNothing) {
    struct Case {
        const char* name;
        std::string json;
        // A fragment that the error message must contain: either the path of the faulty key or the
        // words for the kind of fault.
        const char* mentions;
    };
    // Each pass opens one more node inside the children of the last, so the text nests two levels
    // more than kMaxLayoutDepth passes would. Both loops must run equally often: with unbalanced
    // brackets the text would fail as invalid JSON and never reach the depth check.
    std::string deep = R"({"nodes":[)";
    for (int i = 0; i < kMaxLayoutDepth + 2; ++i) {
        deep += R"({"children":[)";
    }
    deep += "{}";
    for (int i = 0; i < kMaxLayoutDepth + 2; ++i) {
        deep += "]}";
    }
    deep += "]}";
    // The misspelt-key row puts a good node before the bad one, so the check for an empty root
    // also shows that nodes read before a fault are not kept. The path counts from zero, which
    // makes the second node nodes[1]. In the row after it the key is a real one, but belongs to
    // images and buttons, not to text.
    const Case cases[] = {
        {"not json", "{nodes:", "not valid JSON"},
        {"no node list", R"({"node": []})", "\"nodes\" list"},
        {"unknown type", R"({"nodes":[{"type":"slider"}]})", "unknown node type"},
        {"misspelt key", R"({"nodes":[{"name":"A"},{"type":"text","colr":"#FFFFFF"}]})", "nodes[1].colr"},
        {"key of another kind", R"({"nodes":[{"type":"text","sprite":"x"}]})", "nodes[0].sprite"},
        {"wrong value type", R"({"nodes":[{"size":"big"}]})", "needs [x, y]"},
        {"bad colour", R"({"nodes":[{"color":"#12345G"}]})", "hexadecimal"},
        {"bad enum", R"({"nodes":[{"type":"input","content_type":"digits"}]})", "needs one of"},
        {"negative limit", R"({"nodes":[{"type":"input","char_limit":-1}]})", "whole number"},
        {"nested fault", R"({"nodes":[{"children":[{"children":[{"rotation":"x"}]}]}]})",
         "nodes[0].children[0].children[0].rotation"},
        {"too deep", deep, "nested deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each row keeps the child count from depending on the rows before.
        Node root("root");
        auto loaded = LoadLayout(c.json, root);
        // Stops the test if a faulty layout loads, because the next line reads an error message
        // that only a failed load has.
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.ErrorMessage().find(c.mentions), std::string::npos) << loaded.ErrorMessage();
        EXPECT_EQ(root.ChildCount(), 0u) << "all or nothing";
    }
}

TEST(LayoutLoaderTest, ReadsFilesAndReportsMissingOnes) {
    const auto dir = std::filesystem::path(VEXO_BINARY_ROOT) / "test-output" / "layouts";
    std::filesystem::create_directories(dir);
    const auto file = dir / "panel.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(file) << kLayout;
    Node root("root");
    ASSERT_TRUE(LoadLayoutFile(file, root));
    EXPECT_NE(root.Find("Mobile"), nullptr);
    // The folder exists and only the file is missing, so the failure comes from the file itself.
    auto missing = LoadLayoutFile(dir / "none.json", root);
    EXPECT_FALSE(missing);
}

} // namespace
} // namespace vexo::engine
