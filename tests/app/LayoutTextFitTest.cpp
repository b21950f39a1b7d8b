// Every text that the game's screens are built with, measured with the real font as the
// desktop renderer draws it, in a small and in a full-size window: it fits its box at or
// above its minimum size without an ellipsis, and a box drawn on a shape stays inside it.
#include "LayoutScenes.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/TtfText.h"
#include "engine/Node.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vexo::app {
namespace {

using engine::Node;
using layout::kScenes;
using layout::PathOf;
using layout::SceneCase;
using layout::Walk;

struct WindowCase {
    int width;
    int height;
};

// Both have the 1080 x 1920 shape of the canvas, so width and height give the same scale: 0.5 for
// the first window and 1 for the second. The small one shows where rounding to whole pixels makes
// a text too wide.
const WindowCase kWindows[] = {{540, 960}, {1080, 1920}};

// Texts that the screens set while they run, with the longest value they show.
struct RunTimeText {
    // Compared with the node's Name() exactly. Scenes without such a node pass over the entry, so
    // one table serves them all.
    const char* node;
    const char* text;
};

const RunTimeText kRunTimeTexts[] = {
    {"txtLobbyWallet", "100000.00"},
    {"txtLobbyWinnings", "100000.00"},
    {"txtwinuserrank", "You are Winner"},
    {"HudMessage", "Loading..."},
    {"Timertext_0", "30"},
    {"txtOnlinePlayerPerAmount", "Players available : 100000"},
    {"PricePoolText_0", "1000000"},
    {"txtCreatedRoomCode", "99999999"},
    {"txtCreatedRoomInfo", "The room could not be created, try again later"},
    {"counterModeAvailableBalance", "1000000.5"},
    {"timerModeAvailableBalance", "1000000.5"},
};

// Window pixels per unit of the node's own space. The smaller ratio keeps the whole canvas in the
// window, and the length of (c, d) gives the node's scale whatever its rotation: a node scaled to
// 0.8 in the 540 x 960 window gets 0.8 * 0.5 = 0.4.
float UnitPixels(const Node& node, const WindowCase& window) {
    const float scale =
        std::min(static_cast<float>(window.width) / 1080.0f, static_cast<float>(window.height) / 1920.0f);
    const engine::Affine m = node.WorldTransform();
    return std::sqrt(m.c * m.c + m.d * m.d) * scale;
}

bool IsShape(const Node& node) {
    switch (node.Kind()) {
    case engine::NodeKind::Image:
    case engine::NodeKind::Button:
    case engine::NodeKind::Toggle:
        return true;
    default:
        return false;
    }
}

// Each test gets a fresh fixture and so a newly started scene; texts changed by one test do not
// reach another. The collected pointers belong to the runner's tree and are valid as long as it
// stands.
class LayoutTextFitTest : public ::testing::TestWithParam<SceneCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(runner.Start(GetParam().build_index));
        runner.Advance(GetParam().after_seconds);
        for (Node* root : runner.GetApp().DrawRoots()) {
            if (root != nullptr) {
                Walk(*root, [this](Node& node) {
                    if (auto* text = dynamic_cast<engine::Text*>(&node); text != nullptr) {
                        texts.push_back(text);
                    }
                });
            }
        }
        // With no texts found the loops below would have nothing to check and would pass.
        ASSERT_FALSE(texts.empty());
    }

    void ExpectFits(const engine::Text& text, const WindowCase& window) {
        const float unit_px = UnitPixels(text, window);
        // An empty text has nothing to fit, and a node scaled to almost nothing has no usable
        // pixel size. Hidden texts are still measured, since their screens may be shown later.
        if (text.GetText().empty() || unit_px <= 0.01f) {
            return;
        }
        const engine::FittedText& fitted = fonts.FitNode(text, unit_px);
        EXPECT_FALSE(fitted.ellipsized)
            << PathOf(text) << " \"" << text.GetText() << "\" at " << window.width << "x" << window.height
            << " does not fit its box of " << text.Size().x << " x " << text.Size().y << " even at "
            << text.MinFontSize();
    }

    HeadlessRunner runner{&RegisterGameScenes};
    desktop::TtfText fonts;
    std::vector<engine::Text*> texts;
};

TEST_P(LayoutTextFitTest, EveryTextFitsItsBox) {
    for (const WindowCase& window : kWindows) {
        SCOPED_TRACE(std::to_string(window.width) + "x" + std::to_string(window.height));
        for (const engine::Text* text : texts) {
            ExpectFits(*text, window);
        }
    }
}

TEST_P(LayoutTextFitTest, TheLongestRunTimeTextsFit) {
    for (const RunTimeText& sample : kRunTimeTexts) {
        for (engine::Text* text : texts) {
            // The search goes on after a match, because several nodes may share a name and each
            // has its own box.
            if (text->Name() != sample.node) {
                continue;
            }
            SCOPED_TRACE(sample.node);
            // The sample is left in place: both windows measure it, and the scene is dropped after
            // the test.
            text->SetText(sample.text);
            for (const WindowCase& window : kWindows) {
                ExpectFits(*text, window);
            }
        }
    }
}

TEST_P(LayoutTextFitTest, ATextOnAShapeStaysInsideIt) {
    for (const engine::Text* text : texts) {
        const Node* parent = text->Parent();
        if (parent == nullptr || !IsShape(*parent)) {
            continue;
        }
        const engine::Rect outer = parent->LocalRect();
        const engine::Rect inner = text->LocalRect();
        // Takes the text's corners into its parent's space, where the parent's own rectangle can
        // be compared directly, so no window size is needed. Four corners are enough, as an affine
        // transform keeps the box convex.
        const engine::Affine m = text->LocalTransform();
        for (engine::Vec2 corner :
             {engine::Vec2{inner.x, inner.y}, engine::Vec2{inner.x + inner.w, inner.y},
              engine::Vec2{inner.x, inner.y + inner.h}, engine::Vec2{inner.x + inner.w, inner.y + inner.h}}) {
            const engine::Vec2 p = m.Apply(corner);
            // Half a unit for rounding: on a shape that ends at x = 100, a corner at 100.5 passes
            // and one at 101 fails.
            constexpr float kSlack = 0.5f;
            EXPECT_TRUE(p.x >= outer.x - kSlack && p.x <= outer.x + outer.w + kSlack &&
                        p.y >= outer.y - kSlack && p.y <= outer.y + outer.h + kSlack)
                << PathOf(*text) << " reaches (" << p.x << ", " << p.y << ") outside its " << parent->Name();
        }
    }
}

// Runs the three tests on each of the four scenes, twelve in all. Test names may not hold spaces,
// so SceneTestName turns "offline match" into "offline_match".
INSTANTIATE_TEST_SUITE_P(Scenes, LayoutTextFitTest, ::testing::ValuesIn(kScenes), layout::SceneTestName);

} // namespace
} // namespace vexo::app
