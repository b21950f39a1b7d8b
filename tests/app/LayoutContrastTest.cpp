// Every text of the game's screens reads on what is drawn under it: the screens are drawn by
// the desktop renderer offscreen with their texts hidden, and each text's colour is compared
// with the pixels under its lines (WCAG relative-luminance contrast, at least 4.5:1). The
// check mark of a switched-on toggle reads on the toggle (at least 3:1, as for any mark that
// is not text). An empty input field's placeholder reaches 4.5:1 too: there the screen is
// drawn with and without it, and its strongest pixel counts (the core of a stroke has the
// ink's colour, its smoothed edges less). A panel that is hidden or parked off the screen is shown for its
// own texts.
#include "LayoutScenes.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "app/vexo/desktop/TtfText.h"
#include "engine/InputField.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/Toggle.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

namespace vexo::app {
namespace {

using engine::Node;
using engine::Vec2;
using layout::kScenes;
using layout::PathOf;
using layout::SceneCase;
using layout::Walk;

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr float kScale = 0.5f; // window pixels per canvas unit
constexpr double kTextContrast = 4.5;
constexpr double kMarkContrast = 3.0;

// Panels that slide in: where they stand when shown.
const std::map<std::string, Vec2> kShownAt = {
    {"TitleUI", {0, 0}},
    {"enterMobileNoUI", {0, 0}},
    {"enterOtpUI", {0, 0}},
    {"signupUpdateProfile", {0, 0}},
    {"facebookUpdateProfile", {0, 0}},
};

double Channel(unsigned v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(double r, double g, double b) {
    return 0.2126 * Channel(static_cast<unsigned>(std::lround(r))) +
           0.7152 * Channel(static_cast<unsigned>(std::lround(g))) +
           0.0722 * Channel(static_cast<unsigned>(std::lround(b)));
}

double Contrast(double l1, double l2) {
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

struct Rgb {
    double r, g, b;
};

Rgb FromPixel(std::uint32_t p) {
    return {static_cast<double>((p >> 16) & 0xFF), static_cast<double>((p >> 8) & 0xFF),
            static_cast<double>(p & 0xFF)};
}

double Luminance(const Rgb& c) {
    return Luminance(c.r, c.g, c.b);
}

struct PixelBox {
    int x0, y0, x1, y1; // half-open
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// A rectangle in a node's own space as window pixels, clamped to the window.
PixelBox ToPixels(const Node& node, const engine::Rect& rc) {
    const engine::Affine m = node.WorldTransform();
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (Vec2 corner : {Vec2{rc.x, rc.y}, Vec2{rc.x + rc.w, rc.y}, Vec2{rc.x, rc.y + rc.h},
                        Vec2{rc.x + rc.w, rc.y + rc.h}}) {
        const Vec2 c = m.Apply(corner);
        const float px = (c.x + 540) * kScale;
        const float py = (960 - c.y) * kScale;
        x0 = std::min(x0, px);
        y0 = std::min(y0, py);
        x1 = std::max(x1, px);
        y1 = std::max(y1, py);
    }
    return {std::max(0, static_cast<int>(std::ceil(x0))), std::max(0, static_cast<int>(std::ceil(y0))),
            std::min(kWidth, static_cast<int>(std::floor(x1))),
            std::min(kHeight, static_cast<int>(std::floor(y1)))};
}

// The hidden or parked nodes that must be shown for this node to be on screen.
std::vector<Node*> ViewOf(Node& node) {
    std::vector<Node*> view;
    for (Node* n = &node; n != nullptr; n = n->Parent()) {
        if (!n->ActiveSelf() || kShownAt.contains(n->Name())) {
            view.push_back(n);
        }
    }
    return view;
}

class LayoutContrastTest : public ::testing::TestWithParam<SceneCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(runner.Start(GetParam().build_index));
        runner.Advance(GetParam().after_seconds);
        surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        draw = std::make_unique<desktop::SdlRenderer>(renderer);
        for (Node* root : runner.GetApp().DrawRoots()) {
            if (root != nullptr) {
                Walk(*root, [this](Node& node) { all.push_back(&node); });
            }
        }
    }

    void TearDown() override {
        draw.reset();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (surface != nullptr) {
            SDL_FreeSurface(surface);
        }
    }

    // Draws the screen with every text hidden.
    void DrawBackground() {
        std::vector<std::pair<engine::Text*, engine::Color>> colours;
        for (Node* node : all) {
            if (auto* text = dynamic_cast<engine::Text*>(node)) {
                colours.emplace_back(text, text->GetColor());
                engine::Color clear = text->GetColor();
                clear.a = 0;
                text->SetColor(clear);
            }
        }
        draw->Draw(runner.GetApp().DrawRoots(), kWidth, kHeight);
        SDL_RenderPresent(renderer);
        for (auto& [text, colour] : colours) {
            text->SetColor(colour);
        }
    }

    std::uint32_t Pixel(int x, int y) const {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(surface->pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * surface->pitch);
        return row[x];
    }

    // The contrast that 95 % of the pixels under the box reach: a few pixels of an outline or
    // of a picture's edge under a corner of the box do not decide, a patch of them does.
    double RobustContrast(const Rgb& ink, double alpha, const PixelBox& box) const {
        std::vector<double> ratios;
        for (int y = box.y0; y < box.y1; ++y) {
            for (int x = box.x0; x < box.x1; ++x) {
                const Rgb bg = FromPixel(Pixel(x, y));
                const Rgb shown{alpha * ink.r + (1 - alpha) * bg.r, alpha * ink.g + (1 - alpha) * bg.g,
                                alpha * ink.b + (1 - alpha) * bg.b};
                ratios.push_back(Contrast(Luminance(shown), Luminance(bg)));
            }
        }
        if (ratios.empty()) {
            return 0;
        }
        const std::size_t k = ratios.size() / 20;
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(k), ratios.end());
        return ratios[k];
    }

    // The boxes of the text's lines as the renderer lays them out.
    std::vector<PixelBox> LineBoxes(const engine::Text& text) {
        std::vector<PixelBox> boxes;
        const engine::Affine m = text.WorldTransform();
        const float unit_px = std::sqrt(m.c * m.c + m.d * m.d) * kScale;
        if (unit_px <= 0.01f) {
            return boxes;
        }
        const engine::FittedText& fitted = fonts.FitNode(text, unit_px);
        const float skip = fitted.line_height / unit_px;
        const engine::Rect rc = text.LocalRect();
        float top = rc.y + (rc.h + skip * static_cast<float>(fitted.line_runs.size())) / 2;
        for (const std::vector<engine::TextRun>& line : fitted.line_runs) {
            top -= skip;
            float w = 0;
            for (const engine::TextRun& run : line) {
                const int px = std::max(4, static_cast<int>(std::lround(run.size)));
                w += fonts.Measure(run.text, px, text.Bold()).width / unit_px;
            }
            float x = rc.x + (rc.w - w) / 2;
            if (text.Align() == engine::TextAlign::Left) {
                x = rc.x;
            } else if (text.Align() == engine::TextAlign::Right) {
                x = rc.x + rc.w - w;
            }
            const PixelBox box = ToPixels(text, {x, top, w, skip});
            if (!box.Empty()) {
                boxes.push_back(box);
            }
        }
        return boxes;
    }

    void CheckText(const engine::Text& text) {
        const engine::Color c = text.GetColor();
        const double alpha = c.a * text.EffectiveOpacity();
        const Rgb ink{c.r * 255.0, c.g * 255.0, c.b * 255.0};
        for (const PixelBox& box : LineBoxes(text)) {
            const double ratio = RobustContrast(ink, alpha, box);
            EXPECT_GE(ratio, kTextContrast) << PathOf(text) << " \"" << text.GetText() << "\" reads at "
                                            << ratio << ":1 on the pixels around #" << std::hex
                                            << (Pixel((box.x0 + box.x1) / 2, box.y0) & 0xFFFFFF) << std::dec;
        }
    }

    std::vector<std::uint32_t> Snapshot() const {
        std::vector<std::uint32_t> pixels;
        pixels.reserve(static_cast<std::size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels.push_back(Pixel(x, y));
            }
        }
        return pixels;
    }

    // Placeholders of the empty fields among `items`, drawn once hidden and once shown.
    void CheckPlaceholders(const std::vector<Node*>& items) {
        std::vector<std::pair<engine::InputField*, std::string>> fields;
        for (Node* item : items) {
            auto* field = dynamic_cast<engine::InputField*>(item);
            if (field != nullptr && field->ActiveInHierarchy() && field->DisplayText().empty() &&
                !field->Placeholder().empty()) {
                fields.emplace_back(field, field->Placeholder());
                field->SetPlaceholder("");
            }
        }
        if (fields.empty()) {
            return;
        }
        DrawBackground();
        const std::vector<std::uint32_t> without = Snapshot();
        for (auto& [field, placeholder] : fields) {
            field->SetPlaceholder(placeholder);
        }
        DrawBackground();
        for (auto& [field, placeholder] : fields) {
            const PixelBox box = ToPixels(*field, field->LocalRect());
            double best = 1;
            for (int y = box.y0; y < box.y1; ++y) {
                for (int x = box.x0; x < box.x1; ++x) {
                    const Rgb bg = FromPixel(without[static_cast<std::size_t>(y) * kWidth + x]);
                    best = std::max(best, Contrast(Luminance(FromPixel(Pixel(x, y))), Luminance(bg)));
                }
            }
            EXPECT_GE(best, kTextContrast) << PathOf(*field) << " placeholder \"" << placeholder << "\"";
        }
    }

    void CheckMark(const engine::Toggle& toggle) {
        const engine::Rect rc = toggle.LocalRect();
        // The mark fills the middle; the toggle's own face shows in a ring near its edge.
        const float inset = std::min(rc.w, rc.h) * 0.1f;
        const PixelBox mark =
            ToPixels(toggle, {rc.x + rc.w * 0.4f, rc.y + rc.h * 0.4f, rc.w * 0.2f, rc.h * 0.2f});
        const PixelBox face = ToPixels(toggle, {rc.x + inset, rc.y + rc.h / 2 - 2, inset, 4});
        if (mark.Empty() || face.Empty()) {
            return;
        }
        const Rgb mark_colour = FromPixel(Pixel((mark.x0 + mark.x1) / 2, (mark.y0 + mark.y1) / 2));
        const Rgb face_colour = FromPixel(Pixel((face.x0 + face.x1) / 2, (face.y0 + face.y1) / 2));
        EXPECT_GE(Contrast(Luminance(mark_colour), Luminance(face_colour)), kMarkContrast) << PathOf(toggle);
    }

    HeadlessRunner runner{&RegisterGameScenes};
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<desktop::SdlRenderer> draw;
    desktop::TtfText fonts;
    std::vector<Node*> all;
};

TEST_P(LayoutContrastTest, TextsAndMarksReadOnTheirBackground) {
    // Texts and switched-on toggles grouped by the panels that must be shown for them.
    std::map<std::vector<Node*>, std::vector<Node*>> views;
    for (Node* node : all) {
        // A text that the screen fills in while it runs (a name, an amount, an error) is
        // checked with a stand-in.
        if (auto* text = dynamic_cast<engine::Text*>(node); text != nullptr && text->GetText().empty()) {
            text->SetText("Sample 0");
        }
        const auto* text = dynamic_cast<engine::Text*>(node);
        const auto* toggle = dynamic_cast<engine::Toggle*>(node);
        if ((text != nullptr && text->GetColor().a > 0) || toggle != nullptr ||
            dynamic_cast<engine::InputField*>(node) != nullptr) {
            views[ViewOf(*node)].push_back(node);
        }
    }
    ASSERT_FALSE(views.empty());
    for (const auto& [view, items] : views) {
        std::vector<std::pair<Node*, bool>> active;
        std::vector<std::pair<Node*, Vec2>> positions;
        for (Node* n : view) {
            active.emplace_back(n, n->ActiveSelf());
            n->SetActive(true);
            if (auto it = kShownAt.find(n->Name()); it != kShownAt.end()) {
                positions.emplace_back(n, n->LocalPosition());
                n->SetLocalPosition(it->second);
            }
        }
        DrawBackground();
        for (Node* item : items) {
            if (const auto* text = dynamic_cast<engine::Text*>(item);
                text != nullptr && item->ActiveInHierarchy()) {
                CheckText(*text);
            }
        }
        CheckPlaceholders(items);
        // Each toggle switched on in turn (without telling its listeners), then as it was.
        std::vector<std::pair<engine::Toggle*, bool>> states;
        for (Node* item : items) {
            if (auto* toggle = dynamic_cast<engine::Toggle*>(item)) {
                states.emplace_back(toggle, toggle->IsOn());
            }
        }
        for (auto& [toggle, was_on] : states) {
            if (!toggle->ActiveInHierarchy()) {
                continue;
            }
            toggle->SetIsOnWithoutNotify(true);
            DrawBackground();
            CheckMark(*toggle);
            toggle->SetIsOnWithoutNotify(was_on);
        }
        for (auto& [toggle, was_on] : states) {
            if (was_on) {
                toggle->SetIsOnWithoutNotify(true); // a group's choice comes back
            }
        }
        for (auto& [n, position] : positions) {
            n->SetLocalPosition(position);
        }
        for (auto& [n, was] : active) {
            n->SetActive(was);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, LayoutContrastTest, ::testing::ValuesIn(kScenes), layout::SceneTestName);

} // namespace
} // namespace vexo::app
