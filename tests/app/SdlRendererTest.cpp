// The desktop renderer, drawn into memory at a tenth of the canvas: where panels, fills,
// clips, letterbox bars and decoded pictures land, and how long picture textures are kept.
// Colours are checked at points well inside each region.
#include "app/vexo/desktop/SdlRenderer.h"

#include "app/vexo/desktop/SdlFrontEnd.h"
#include "engine/Image.h"
#include "engine/Picture.h"
#include "engine/Text.h"
#include "ui/ExtensionMethods.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vexo::app {
namespace {

using engine::Color;
using engine::Image;
using engine::Node;

constexpr int kW = 108;
constexpr int kH = 192;

struct Pixels {
    std::vector<std::uint32_t> data;
    int width = kW;
    std::uint32_t At(int x, int y) const { return data.at(static_cast<std::size_t>(y * width + x)); }
    bool IsRed(int x, int y) const {
        const auto p = At(x, y);
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
    }
};

Pixels Render(Node& root, int width = kW, int height = kH) {
    auto pixels = desktop::RenderOffscreen({&root}, width, height);
    EXPECT_TRUE(pixels) << pixels.ErrorMessage();
    return {pixels ? *pixels : std::vector<std::uint32_t>(static_cast<std::size_t>(width * height)), width};
}

Image* RedPanel(Node& root, const char* name, engine::Vec2 size, engine::Vec2 position) {
    auto* panel = root.Add<Image>(name);
    panel->SetSize(size);
    panel->SetLocalPosition(position);
    panel->SetColor(Color::Rgb(0xFF0000));
    return panel;
}

TEST(SdlRendererTest, CanvasYPointsUpFromTheCentre) {
    Node root("root");
    // The upper left quarter of the canvas.
    RedPanel(root, "Quarter", {540, 960}, {-270, 480});
    const Pixels px = Render(root);
    EXPECT_TRUE(px.IsRed(20, 40));
    EXPECT_FALSE(px.IsRed(80, 40)) << "right half";
    EXPECT_FALSE(px.IsRed(20, 150)) << "lower half";
}

TEST(SdlRendererTest, FillsShowTheirPartFromTheirOrigin) {
    struct Case {
        const char* name;
        engine::FillMethod method;
        engine::FillOrigin origin;
        float amount;
        bool upper_left;
        bool upper_right;
        bool lower_left;
        bool lower_right;
    };
    using FM = engine::FillMethod;
    using FO = engine::FillOrigin;
    const Case cases[] = {
        {"horizontal from the left", FM::Horizontal, FO::Left, 0.5f, true, false, true, false},
        {"horizontal from the right", FM::Horizontal, FO::Right, 0.5f, false, true, false, true},
        {"vertical from the bottom", FM::Vertical, FO::Bottom, 0.5f, false, false, true, true},
        {"vertical from the top", FM::Vertical, FO::Top, 0.5f, true, true, false, false},
        {"radial quarter from the top, clockwise", FM::Radial360, FO::Top, 0.25f, false, true, false, false},
        {"radial three quarters from the top", FM::Radial360, FO::Top, 0.75f, false, true, true, true},
        {"radial nothing", FM::Radial360, FO::Bottom, 0.0f, false, false, false, false},
        {"no fill method shows all", FM::None, FO::Left, 0.1f, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node root("root");
        Image* panel = RedPanel(root, "Panel", {1080, 1920}, {0, 0});
        panel->SetFillMethod(c.method);
        panel->SetFillOrigin(c.origin);
        panel->SetFillAmount(c.amount);
        const Pixels px = Render(root);
        EXPECT_EQ(px.IsRed(25, 45), c.upper_left);
        EXPECT_EQ(px.IsRed(83, 45), c.upper_right);
        EXPECT_EQ(px.IsRed(25, 147), c.lower_left);
        EXPECT_EQ(px.IsRed(83, 147), c.lower_right);
    }
}

TEST(SdlRendererTest, ClippingInactiveAndTransparentNodesPaintNothingOutside) {
    Node root("root");
    auto* clip = root.Add<Node>("Clip");
    clip->SetSize({540, 1920});
    clip->SetLocalPosition({-270, 0}); // the left half
    clip->SetClipsChildren(true);
    RedPanel(*clip, "Wide", {1080, 1920}, {270, 0});
    auto* hidden = RedPanel(root, "Hidden", {540, 960}, {270, 480});
    hidden->SetActive(false);
    auto* faded = RedPanel(root, "Faded", {540, 960}, {270, -480});
    faded->SetOpacity(0);
    const Pixels px = Render(root);
    EXPECT_TRUE(px.IsRed(20, 100));
    EXPECT_FALSE(px.IsRed(80, 40)) << "cut by the clip, and the hidden panel is off";
    EXPECT_FALSE(px.IsRed(80, 150)) << "fully faded";
}

TEST(SdlRendererTest, ATranslucentPanelDarkensWhatLiesBelow) {
    // A popup's rounded dim, in the tree and as an overlay drawn after the tree: both show the
    // red below at 40 %, never a see-through black that hides it.
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay" : "in the tree");
        Node root("root");
        RedPanel(root, "Below", {1080, 1920}, {0, 0});
        auto* popup = root.Add<Node>("Popup");
        popup->SetSize({1080, 1920});
        popup->SetOverlay(overlay);
        auto* dim = popup->Add<Image>("Dim");
        dim->SetSize({1080, 1920});
        dim->SetColor(Color::Rgb(0x000000, 0.6f));
        dim->SetCornerRadius(24); // drawn as a fan of triangles, not as a rectangle
        const Pixels px = Render(root);
        const auto p = px.At(50, 100);
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 102, 3) << std::hex << p;
        EXPECT_GE((p >> 24) & 0xFF, 250u) << "opaque" << std::hex << p;
    }
}

TEST(SdlRendererTest, AnOpaqueRoundedPanelLeavesNoSeamAndRoundsItsCorners) {
    // Drawn as bands and corner discs: every pixel inside the panel but off its corners is red,
    // across the bands' joins; the far corner pixels keep the canvas.
    for (const engine::Vec2 position : {engine::Vec2{0, 0}, engine::Vec2{3.3f, -7.7f}}) {
        SCOPED_TRACE(position.x);
        Node root("root");
        RedPanel(root, "Card", {800, 1200}, position)->SetCornerRadius(200);
        const Pixels px = Render(root);
        // The panel spans pixels 14 to 93 and 36 to 155, corners of radius 20.
        int missing = 0;
        for (int y = 37; y < 155; ++y) {
            for (int x = 15; x < 93; ++x) {
                const bool in_corner_box = (x < 34 || x >= 74) && (y < 56 || y >= 136);
                if (!in_corner_box && !px.IsRed(x, y)) {
                    ++missing;
                }
            }
        }
        EXPECT_EQ(missing, 0);
        EXPECT_TRUE(px.IsRed(20, 96)) << "the left band";
        EXPECT_FALSE(px.IsRed(15, 37)) << "outside the rounded corner";
        EXPECT_TRUE(px.IsRed(30, 44)) << "inside the corner's disc";
    }
}

TEST(SdlRendererTest, WideOutputIsLetterboxedAndCentred) {
    Node root("root");
    RedPanel(root, "Everything", {1080, 1920}, {0, 0});
    const Pixels px = Render(root, 2 * kW, kH);
    EXPECT_TRUE(px.IsRed(kW, kH / 2)) << "the canvas sits in the middle";
    EXPECT_FALSE(px.IsRed(10, kH / 2)) << "a bar on the left";
    EXPECT_FALSE(px.IsRed(2 * kW - 10, kH / 2)) << "a bar on the right";
}

// Each line of a wrapped text keeps the text's alignment: the short second line of a
// centred text sits in the middle, of a left-aligned one at the left edge, of a right-aligned
// one at the right edge. Drawn at half the canvas so that the font is big enough to find.
TEST(SdlRendererTest, WrappedLinesKeepTheirAlignment) {
    struct Case {
        const char* name;
        engine::TextAlign align;
        float expected_centre; // of the second line's ink, as a share of the box's width
    };
    const Case cases[] = {
        {"centred", engine::TextAlign::Center, 0.5f},
        {"left", engine::TextAlign::Left, 0.1f},
        {"right", engine::TextAlign::Right, 0.9f},
    };
    constexpr int kW2 = 540;
    constexpr int kH2 = 960;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node root("root");
        // The box spans the canvas's width: 540 pixels, from x 0.
        auto* text = root.Add<engine::Text>("Wrapped", "MMMMMMMMMMMMMM MM");
        text->SetSize({1080, 400});
        text->SetFontSize(120);
        text->SetWrap(true);
        text->SetAlign(c.align);
        text->SetColor(Color::Rgb(0xFF0000));
        const Pixels px = Render(root, kW2, kH2);
        // The lower half of the box (rows 480 to 580) holds the second line only.
        int left = kW2;
        int right = -1;
        for (int y = 480; y < 580; ++y) {
            for (int x = 0; x < kW2; ++x) {
                if (px.IsRed(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, left) << "no second line drawn";
        EXPECT_LT(right - left, kW2 / 3) << "the second line is the short one";
        EXPECT_NEAR((left + right) / 2.0f / kW2, c.expected_centre, 0.1f);
    }
}

// Where red ink lies in a band of rows, and the glyphs it makes: columns of ink side by side.
struct Ink {
    int left = 1 << 20;
    int right = -1;
    int top = 1 << 20;
    int bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    void Add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

std::vector<Ink> GlyphsInRows(const Pixels& px, int width, int y0, int y1) {
    std::vector<Ink> glyphs;
    bool in_glyph = false;
    for (int x = 0; x < width; ++x) {
        bool column_has_ink = false;
        for (int y = y0; y < y1; ++y) {
            if (px.IsRed(x, y)) {
                if (!in_glyph) {
                    glyphs.emplace_back();
                    in_glyph = true;
                }
                glyphs.back().Add(x, y);
                column_has_ink = true;
            }
        }
        in_glyph = column_has_ink;
    }
    return glyphs;
}

Ink Span(const std::vector<Ink>& glyphs) {
    Ink all;
    for (const Ink& g : glyphs) {
        all.Add(g.left, g.top);
        all.Add(g.right, g.bottom);
    }
    return all;
}

// The registration count of a tournament: "3" drawn at 25 on the baseline of "/16" at 60,
// against the same count as plain text and the tags left as written when rich text is off.
// Drawn at the canvas's own size so that one canvas unit is one pixel.
TEST(SdlRendererTest, RichTextDrawsItsRunsAtTheirSizesOnOneBaseline) {
    constexpr int kFullW = 1080;
    constexpr int kFullH = 1920;
    Node root("root");
    auto add = [&](const char* name, const char* string, float y, bool rich) {
        auto* text = root.Add<engine::Text>(name, string);
        text->SetSize({1000, 200});
        text->SetLocalPosition({0, y});
        text->SetFontSize(60);
        text->SetWrap(true);
        text->SetRichText(rich);
        text->SetColor(Color::Rgb(0xFF0000));
    };
    // Rows 460..660, 860..1060 and 1260..1460 of the picture.
    add("Plain", "3/16", 400, false);
    add("Rich", "<size=25>3</size>/16", 0, true);
    add("Literal", "<size=25>3</size>/16", -400, false);
    const Pixels px = Render(root, kFullW, kFullH);
    const std::vector<Ink> plain = GlyphsInRows(px, kFullW, 460, 660);
    const std::vector<Ink> rich = GlyphsInRows(px, kFullW, 860, 1060);
    const std::vector<Ink> literal = GlyphsInRows(px, kFullW, 1260, 1460);
    ASSERT_GE(plain.size(), 3u);
    ASSERT_GE(rich.size(), 3u);
    ASSERT_GE(literal.size(), 3u);

    const Ink plain_all = Span(plain);
    const Ink rich_all = Span(rich);
    EXPECT_LT(rich_all.Width(), plain_all.Width()) << "the count is drawn smaller than in \"3/16\"";
    EXPECT_LT(rich_all.Width() * 2, Span(literal).Width()) << "no tag is drawn";
    EXPECT_NEAR((rich_all.left + rich_all.right) / 2.0f, kFullW / 2.0f, 4) << "the line is centred";

    // The first glyph is the "3": 25/60 of the plain one's height, standing on the baseline
    // of the last glyph, the "6" at the full size.
    const Ink& small_three = rich.front();
    const Ink& three = plain.front();
    const float ratio = static_cast<float>(small_three.Height()) / static_cast<float>(three.Height());
    EXPECT_NEAR(ratio, 25.0f / 60.0f, 0.08f);
    EXPECT_EQ(rich.back().Height(), plain.back().Height()) << "the \"6\" keeps its size";
    EXPECT_NEAR(small_three.bottom, rich.back().bottom, 2) << "one baseline";
    EXPECT_NEAR(three.bottom, plain.back().bottom, 2);
}

// A white opaque square cut to a circle, as a profile picture arrives.
std::shared_ptr<const engine::Picture> RoundWhite(int side) {
    engine::Picture square;
    square.width = side;
    square.height = side;
    square.rgba.assign(static_cast<std::size_t>(side * side * 4), 0xFF);
    return std::make_shared<const engine::Picture>(ui::ExtensionMethods::RoundCrop(square));
}

TEST(SdlRendererTest, APictureIsDrawnRoundTintedAndFilledLikeASprite) {
    struct Case {
        const char* name;
        engine::FillMethod method;
        engine::FillOrigin origin;
        float amount;
        bool centre, left, right, top, bottom;
    };
    using FM = engine::FillMethod;
    using FO = engine::FillOrigin;
    const Case cases[] = {
        {"whole", FM::None, FO::Left, 1, true, true, true, true, true},
        {"left half", FM::Horizontal, FO::Left, 0.5f, false, true, false, false, true},
        {"lower half", FM::Vertical, FO::Bottom, 0.5f, true, true, true, false, true},
        {"radial half from the bottom, clockwise", FM::Radial360, FO::Bottom, 0.5f, false, true, false, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node root("root");
        // 800 x 800 canvas units at the centre: pixels 14..94 across and 56..136 down, a circle
        // of radius 40 around (54, 96). The white picture shows in the node's red.
        Image* pic = RedPanel(root, "ProfilePic", {800, 800}, {0, 0});
        pic->SetPicture(RoundWhite(64));
        pic->SetFillMethod(c.method);
        pic->SetFillOrigin(c.origin);
        pic->SetFillAmount(c.amount);
        const Pixels px = Render(root);
        EXPECT_EQ(px.IsRed(56, 98), c.centre) << "just right of and below the centre";
        EXPECT_EQ(px.IsRed(20, 100), c.left) << "left, inside the circle";
        EXPECT_EQ(px.IsRed(88, 100), c.right) << "right, inside the circle";
        EXPECT_EQ(px.IsRed(58, 62), c.top) << "top, just right of the middle";
        EXPECT_EQ(px.IsRed(50, 130), c.bottom) << "bottom, just left of the middle";
        EXPECT_FALSE(px.IsRed(17, 59)) << "the node's corner is outside the circle";
        EXPECT_FALSE(px.IsRed(91, 133)) << "the node's corner is outside the circle";
    }
}

// A renderer drawing into a surface in memory, for tests that count its textures.
class SdlRendererCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(m_surface, nullptr) << SDL_GetError();
        m_sdl = SDL_CreateSoftwareRenderer(m_surface);
        ASSERT_NE(m_sdl, nullptr) << SDL_GetError();
        renderer = std::make_unique<desktop::SdlRenderer>(m_sdl);
    }
    void TearDown() override {
        renderer.reset();
        if (m_sdl != nullptr) {
            SDL_DestroyRenderer(m_sdl);
        }
        if (m_surface != nullptr) {
            SDL_FreeSurface(m_surface);
        }
        SDL_Quit();
    }

    std::unique_ptr<desktop::SdlRenderer> renderer;

private:
    SDL_Surface* m_surface = nullptr;
    SDL_Renderer* m_sdl = nullptr;
};

// One texture per picture, whichever images show it, released when no image holds it.
TEST_F(SdlRendererCache, APictureTextureIsUploadedOnceAndDroppedWithThePicture) {
    Node root("root");
    Image* seat = root.Add<Image>("ProfilePic");
    Image* card = root.Add<Image>("JoinProfilePic");
    auto picture = RoundWhite(32);
    seat->SetPicture(picture);
    card->SetPicture(picture);
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 1u) << "two images, one picture";
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 1u) << "kept while shown";

    card->SetPicture(RoundWhite(16));
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 2u);

    picture.reset();
    seat->ClearPicture();
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 1u) << "the first picture is gone with its last image";
    card->ClearPicture();
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 0u);
}

// A rich text's runs are kept as textures of their own: a run that stays the same is not drawn
// again when another run of the text changes.
TEST_F(SdlRendererCache, RichTextRunsAreCachedOneTextureEach) {
    Node root("root");
    auto* text = root.Add<engine::Text>("txtPlayerJoined", "<size=25>3</size>/16");
    text->SetSize({440, 70});
    text->SetFontSize(44);
    text->SetRichText(true);
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 2u) << "\"3\" and \"/16\"";
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 2u) << "nothing new for the same text";
    text->SetText("<size=25>4</size>/16");
    renderer->Draw({&root}, kW, kH);
    EXPECT_EQ(renderer->CachedTextures(), 3u) << "only the new count is drawn";
}

} // namespace
} // namespace vexo::app
