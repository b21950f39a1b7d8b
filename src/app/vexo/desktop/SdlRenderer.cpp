// The SDL drawing of the UI tree.
#include "app/vexo/desktop/SdlRenderer.h"

#include "app/vexo/desktop/AssetPaths.h"
#include "app/vexo/desktop/SvgRaster.h"
#include "app/vexo/desktop/TtfText.h"
#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Line.h"
#include "engine/ParticleEffect.h"
#include "engine/Picture.h"
#include "engine/Text.h"
#include "engine/Toggle.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <librsvg/rsvg.h>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace vexo::app::desktop {

using engine::Affine;
using engine::Color;
using engine::Node;
using engine::Rect;
using engine::Vec2;

namespace {

// The canvas is always this many units, whatever the window's size. Its origin is in the middle
// and y points up, so x runs from -540 to 540 and y from -960 to 960.
constexpr float kCanvasW = 1080;
constexpr float kCanvasH = 1920;
constexpr float kPi = 3.14159265358979323846f;
// The longest texture side in pixels: Sprite clamps a request to it, while PictureTextureFor
// refuses a larger picture.
constexpr int kMaxTexture = 4096;
// The largest float below 1: floats between 0.5 and 1 lie 2^-24 apart.
constexpr float kLastUv = 1.0f - 0x1p-24f;
// Cached text textures beyond this are dropped when they were not drawn in the last frame.
constexpr std::size_t kTextCacheSoftLimit = 400;
// The limits count entries, not bytes. They are soft: Trim leaves textures drawn in this frame or
// the last one, so a busy scene may hold more.
constexpr std::size_t kSpriteCacheSoftLimit = 200;
constexpr std::size_t kPictureCacheSoftLimit = 64;

// Opacity scales the alpha only. Clamping comes before the cast because a value above 255 would
// not fit a Uint8. An alpha of 0.5 at opacity 0.5 gives 63.75, stored as 64.
SDL_Color ToSdl(const Color& c, float opacity) {
    auto channel = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a * opacity)};
}

// WCAG relative luminance of a colour (its alpha ignored).
float Luminance(const Color& c) {
    // Undoes the sRGB curve, since luminance is a weighted sum of linear light and not of the
    // stored channel values.
    auto linear = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

// The order of the two colours does not matter. The result runs from 1 for equal luminance to 21
// for black on white (1.05 / 0.05).
float ContrastRatio(const Color& a, const Color& b) {
    const float la = Luminance(a);
    const float lb = Luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// The check mark of a switched-on toggle: green where green reads on the toggle's face
// (3:1, as for any mark that is not text), otherwise white or near-black, whichever reads
// better, so that a green or yellow toggle shows its mark too.
Color MarkFor(const Color& face) {
    constexpr Color kGreenMark = Color::Rgb(0x2E7D32);
    constexpr Color kLight = Color::Rgb(0xFFFFFF);
    constexpr Color kDark = Color::Rgb(0x1B1B1B);
    // On a white face the green reaches about 5.1 and is used. On a face of that same green the
    // ratio is 1, so the choice falls to white (about 5.1) over near-black (about 3.4).
    if (ContrastRatio(kGreenMark, face) >= 3) {
        return kGreenMark;
    }
    return ContrastRatio(kLight, face) >= ContrastRatio(kDark, face) ? kLight : kDark;
}

// With (a, b) this is how long one local x unit becomes under a transform, with (c, d) one y unit.
// Unlike a or d alone it does not change when the node is rotated.
float ColumnLength(float a, float b) {
    return std::sqrt(a * a + b * b);
}

// Rounds a pixel size up to a step of about 12 %, so that a node being scaled by a tween
// reuses a few textures instead of rasterising one per frame.
float Bucket(float px) {
    // Six steps per doubling, always rounded up so that a texture is shrunk and not enlarged when
    // drawn. 100 px gives 2^(40/6), about 101.6, and 102 px already falls in the next step, about
    // 114. The floor of 1 keeps the logarithm from going negative.
    px = std::max(px, 1.0f);
    return std::exp2(std::ceil(std::log2(px) * 6.0f) / 6.0f);
}

// Names one cached line of text. The colour is left out because the texture is white and gets its
// tint when drawn, so one texture serves every colour.
struct TextKey {
    std::string text;
    int px;
    bool bold;
    friend bool operator<(const TextKey& a, const TextKey& b) {
        // Size and weight are compared first, so the strings are compared only when both are
        // equal.
        return std::tie(a.px, a.bold, a.text) < std::tie(b.px, b.bold, b.text);
    }
};

// A cache entry that owns its texture. A sprite that could not be rasterised or uploaded is kept
// with a null texture, so that the attempt is not repeated in the next frame.
struct Texture {
    SDL_Texture* texture = nullptr;
    int w = 0;
    int h = 0;
    // The frame the texture was last drawn in, or a later frame number for a preloaded one that
    // has to outlive a stretch of not being drawn.
    std::uint64_t used = 0;
};

// A decoded picture's texture, found by the picture's address. The weak reference says when no
// image holds the picture any more, and tells a new picture at a freed one's address from it.
struct PictureTexture {
    // Being weak, it does not keep the picture alive: the cache follows the images and not the
    // other way round.
    std::weak_ptr<const engine::Picture> picture;
    SDL_Texture* texture = nullptr; // null when the upload failed; not retried
    std::uint64_t used = 0;
};

} // namespace

// Holds the view of the last Draw and the caches. Draw sets the view, walks the nodes, which fill
// the caches on demand, and trims the caches last, when no texture pointer is in use any more.
struct SdlRenderer::Impl {
    // Borrowed, not destroyed here. It has to outlive this object: SDL frees a renderer's textures
    // along with it, and the caches would then destroy them a second time.
    SDL_Renderer* r = nullptr;
    // Window pixels per canvas unit; ox and oy are the window position of the canvas's top left
    // corner. All three keep these starting values until the first Draw, and preloading picks its
    // texture sizes by the scale found here.
    float scale = 1;
    float ox = 0;
    float oy = 0;
    // Counts calls of Draw, the first being 1. The caches measure age in these frames, so nothing
    // ages while nothing is drawn.
    std::uint64_t frame = 0;
    // One parsed file per sprite name, owned here until the destructor and used for every size of
    // that sprite.
    std::unordered_map<std::string, RsvgHandle*> svgs;
    std::set<std::string> missing; // sprites that failed once are not retried
    // Keyed by name and pixel size, as in "name@64x32", so a sprite shown at two sizes has two
    // entries.
    std::map<std::string, Texture> sprites;
    TtfText fonts;
    std::map<TextKey, Texture> texts;
    std::unordered_map<const engine::Picture*, PictureTexture> pictures;
    // The clip rectangles in force, in window pixels, innermost last. Each is already cut to the
    // one below it, so the last alone is what SDL needs. During Draw the lowest is the canvas.
    std::vector<SDL_Rect> clips;

    ~Impl() {
        for (auto& [k, t] : sprites) {
            SDL_DestroyTexture(t.texture);
        }
        for (auto& [k, t] : pictures) {
            SDL_DestroyTexture(t.texture);
        }
        for (auto& [k, t] : texts) {
            SDL_DestroyTexture(t.texture);
        }
        for (auto& [k, h] : svgs) {
            g_object_unref(h);
        }
    }

    // Turns y over, since window y points down. In a 540 x 960 window the scale is 0.5 with no
    // bars, so canvas point (100, 200) lands on (320, 380).
    SDL_FPoint ToWindow(Vec2 c) const {
        return {ox + (c.x + kCanvasW / 2) * scale, oy + (kCanvasH / 2 - c.y) * scale};
    }

    // --- geometry -------------------------------------------------------------------------

    void Triangles(const std::vector<SDL_Vertex>& verts, const std::vector<int>& indices, SDL_Texture* tex) {
        // The first vertex is read below, so an empty list has to end here.
        if (verts.empty()) {
            return;
        }
        if (tex == nullptr) {
            // A shape without a picture takes the renderer's own blend mode: blended when it is
            // translucent (a dim darkens what lies below), copied when opaque, which the
            // software renderer fills several times faster.
            SDL_SetRenderDrawBlendMode(r, verts.front().color.a < 255 ? SDL_BLENDMODE_BLEND
                                                                      : SDL_BLENDMODE_NONE);
        }
        // With a texture SDL uses the blend mode set on that texture when it was made. Without one
        // it uses the mode chosen above from the first vertex, which stands for all because the
        // callers give a shape a single colour.
        SDL_RenderGeometry(r, tex, verts.data(), static_cast<int>(verts.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }

    // Takes a local point through the node's transform and then the view. The colour multiplies
    // the texture, which is how white text and sprites get their tint.
    SDL_Vertex Vertex(const Affine& m, Vec2 local, SDL_Color col, float u = 0, float v = 0) const {
        return {ToWindow(m.Apply(local)), col, {u, v}};
    }

    // The rectangle is in local units, and the u and v ranges say which part of the texture covers
    // it. Textured quads go through triangles even when upright.
    void Quad(const Affine& m, const Rect& rc, SDL_Color col, SDL_Texture* tex = nullptr, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1) {
        if (tex == nullptr && m.b == 0 && m.c == 0) {
            // An upright plain rectangle (a backdrop, a bar): the software renderer fills it a
            // row at a time, where triangles cost a test per pixel.
            const SDL_FPoint p0 = ToWindow(m.Apply({rc.x, rc.y + rc.h}));
            // A transform with a negative scale swaps the corners, so the smaller coordinate is
            // taken as the origin and the difference without its sign as the size.
            const SDL_FPoint p1 = ToWindow(m.Apply({rc.x + rc.w, rc.y}));
            const SDL_FRect area{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x),
                                 std::fabs(p1.y - p0.y)};
            SDL_SetRenderDrawBlendMode(r, col.a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r, col.r, col.g, col.b, col.a);
            SDL_RenderFillRectF(r, &area);
            return;
        }
        // Local y points up, texture v points down: the top edge takes v0.
        const std::vector<SDL_Vertex> verts{
            Vertex(m, {rc.x, rc.y + rc.h}, col, u0, v0), Vertex(m, {rc.x + rc.w, rc.y + rc.h}, col, u1, v0),
            Vertex(m, {rc.x + rc.w, rc.y}, col, u1, v1), Vertex(m, {rc.x, rc.y}, col, u0, v1)};
        Triangles(verts, {0, 1, 2, 0, 2, 3}, tex);
    }

    // A convex polygon as a fan around its first point.
    void Fan(const Affine& m, const std::vector<Vec2>& points, SDL_Color col, SDL_Texture* tex = nullptr,
             const Rect* uv_rect = nullptr) {
        // Fewer than three points enclose no area and would yield no triangle.
        if (points.size() < 3) {
            return;
        }
        std::vector<SDL_Vertex> verts;
        verts.reserve(points.size());
        for (const Vec2& p : points) {
            float u = 0;
            float v = 0;
            // With a uv_rect each point takes the texel at its place in that rectangle, so a
            // partial shape uncovers the picture instead of squeezing it. The top edge gets v 0.
            // An empty rectangle is left out because of the division.
            if (uv_rect != nullptr && uv_rect->w > 0 && uv_rect->h > 0) {
                u = (p.x - uv_rect->x) / uv_rect->w;
                v = 1 - (p.y - uv_rect->y) / uv_rect->h;
                // The software renderer maps a coordinate of 1 to the texel past the edge and
                // drops the whole triangle; just below 1 is the last texel everywhere.
                u = std::clamp(u, 0.0f, kLastUv);
                v = std::clamp(v, 0.0f, kLastUv);
            }
            verts.push_back(Vertex(m, p, col, u, v));
        }
        std::vector<int> indices;
        // Four points give the triangles 0-1-2 and 0-2-3. The last point is not joined back to the
        // first rim point, so a shape that goes all the way round its centre has to repeat that
        // point.
        for (int i = 1; i + 1 < static_cast<int>(points.size()); ++i) {
            indices.insert(indices.end(), {0, i, i + 1});
        }
        Triangles(verts, indices, tex);
    }

    // The radius is cut to half the shorter side, which turns a larger one into a pill: a 100 x 40
    // rectangle asked for 50 gets 20. At half a unit or less the corners are left square.
    void RoundedRect(const Affine& m, const Rect& rc, float radius, SDL_Color col) {
        radius = std::clamp(radius, 0.0f, std::min(rc.w, rc.h) / 2);
        if (radius <= 0.5f) {
            Quad(m, rc, col);
            return;
        }
        // Counter-clockwise from the top right, so that corner k is rounded by the arc from k * 90
        // to k * 90 + 90 degrees. The loops below rely on this order.
        const Vec2 centres[4] = {{rc.x + rc.w - radius, rc.y + rc.h - radius},
                                 {rc.x + radius, rc.y + rc.h - radius},
                                 {rc.x + radius, rc.y + radius},
                                 {rc.x + rc.w - radius, rc.y + radius}};
        constexpr int kSteps = 8;
        if (col.a == 255 && m.b == 0 && m.c == 0) {
            // Opaque and upright: two filled bands and a quarter disc in each corner, since the
            // software renderer fills rectangles far faster than triangles. The pieces overlap
            // by a little so that no seam shows; being opaque, the overlap does not.
            const float seam = 1 / std::max(scale * std::fabs(m.a), 1e-3f);
            // This band has the full height and spans the corner centres; the next has the full
            // width. Together they leave just the four corner squares for the quarter discs.
            Quad(m, {rc.x + radius - seam, rc.y, rc.w - 2 * radius + 2 * seam, rc.h}, col);
            Quad(m, {rc.x, rc.y + radius - seam, rc.w, rc.h - 2 * radius + 2 * seam}, col);
            for (int corner = 0; corner < 4; ++corner) {
                std::vector<Vec2> quarter{centres[corner]};
                for (int i = 0; i <= kSteps; ++i) {
                    const float a =
                        (static_cast<float>(corner) * 90 + 90.0f * static_cast<float>(i) / kSteps) * kPi /
                        180;
                    quarter.push_back(
                        {centres[corner].x + std::cos(a) * radius, centres[corner].y + std::sin(a) * radius});
                }
                Fan(m, quarter, col);
            }
            return;
        }
        // Translucent or turned: one fan around the middle whose triangles do not overlap, since
        // an overlap would be blended twice and show as a darker strip.
        std::vector<Vec2> pts{{rc.x + rc.w / 2, rc.y + rc.h / 2}};
        for (int corner = 0; corner < 4; ++corner) {
            for (int i = 0; i <= kSteps; ++i) {
                const float a =
                    (static_cast<float>(corner) * 90 + 90.0f * static_cast<float>(i) / kSteps) * kPi / 180;
                pts.push_back(
                    {centres[corner].x + std::cos(a) * radius, centres[corner].y + std::sin(a) * radius});
            }
        }
        // Closes the fan. Without it the wedge between the last corner's end and the first
        // corner's start, along the right edge, would stay empty.
        pts.push_back(pts[1]);
        Fan(m, pts, col);
    }

    // A fan of twelve triangles, used for line joints and particles. The loop runs to kSteps
    // inclusive, so the last point repeats the first and closes the circle.
    void Circle(const Affine& m, Vec2 centre, float radius, SDL_Color col) {
        std::vector<Vec2> pts{centre};
        constexpr int kSteps = 12;
        for (int i = 0; i <= kSteps; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / kSteps;
            pts.push_back({centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius});
        }
        Fan(m, pts, col);
    }

    // The part of the rectangle swept from the fill origin through `amount` of a full turn.
    static std::vector<Vec2> RadialFan(const Rect& rc, engine::FillOrigin origin, bool clockwise,
                                       float amount) {
        const Vec2 c{rc.x + rc.w / 2, rc.y + rc.h / 2};
        const float hw = rc.w / 2;
        const float hh = rc.h / 2;
        // Angles are in degrees, counter-clockwise from the right, because local y points up;
        // hence the bottom is at -90.
        float start = -90;
        switch (origin) {
        case engine::FillOrigin::Bottom:
            start = -90;
            break;
        case engine::FillOrigin::Right:
            start = 0;
            break;
        case engine::FillOrigin::Top:
            start = 90;
            break;
        case engine::FillOrigin::Left:
            start = 180;
            break;
        }
        // Clockwise means falling angles. From the top, clockwise, an amount of 0.25 runs from 90
        // down to 0 and covers the top right quarter.
        const float sweep = 360 * std::clamp(amount, 0.0f, 1.0f) * (clockwise ? -1.0f : 1.0f);
        // The point where a ray from the centre leaves the rectangle: the nearer of its crossings
        // with a vertical and a horizontal side. For 200 x 100 at 45 degrees the distances are
        // about 141 and 71, so it ends at (50, 50) from the centre. A ray parallel to a side gets
        // a huge distance for it, which leaves the other to decide.
        auto edge = [&](float deg) {
            const float a = deg * kPi / 180;
            const float dx = std::cos(a);
            const float dy = std::sin(a);
            const float tx = std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : 1e9f;
            const float ty = std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : 1e9f;
            const float t = std::min(tx, ty);
            return Vec2{c.x + dx * t, c.y + dy * t};
        };
        // Samples every few degrees plus the corners, so the cut follows the rectangle.
        std::vector<float> angles;
        // A quarter turn takes 18 steps of 5 degrees. At least one step is taken, since the count
        // is a divisor below.
        const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 5)));
        for (int i = 0; i <= steps; ++i) {
            angles.push_back(start + sweep * static_cast<float>(i) / static_cast<float>(steps));
        }
        // The direction of the top right corner, about 26.6 degrees for 200 x 100. The other three
        // follow by symmetry.
        const float corner = std::atan2(hh, hw) * 180 / kPi;
        for (float base : {corner, 180 - corner, 180 + corner, 360 - corner}) {
            // The sweep can reach from -450 to 540 degrees, so each corner is also tried whole
            // turns away. A corner exactly at either end is skipped, the samples already having
            // it.
            for (float k = -720; k <= 720; k += 360) {
                const float a = base + k;
                const float lo = std::min(start, start + sweep);
                const float hi = std::max(start, start + sweep);
                if (a > lo && a < hi) {
                    angles.push_back(a);
                }
            }
        }
        // The corners were appended after the samples, but the fan joins neighbours in the list,
        // so the angles have to run in order from one end of the sweep to the other.
        std::sort(angles.begin(), angles.end());
        if (clockwise) {
            std::reverse(angles.begin(), angles.end());
        }
        // The centre comes first, so every triangle starts there. That keeps a sweep of more than
        // half a turn right although its outline is not convex.
        std::vector<Vec2> pts{c};
        for (float a : angles) {
            pts.push_back(edge(a));
        }
        return pts;
    }

    // --- sprites --------------------------------------------------------------------------

    RsvgHandle* Svg(const std::string& sprite) {
        // Both ways to fail below, no path and an unreadable file, put the name into `missing`.
        // The message is thus printed once and the disk is left alone in later frames.
        if (auto it = svgs.find(sprite); it != svgs.end()) {
            return it->second;
        }
        if (missing.contains(sprite)) {
            return nullptr;
        }
        auto path = SpritePath(sprite);
        if (!path) {
            std::fprintf(stderr, "%s\n", path.ErrorMessage().c_str());
            missing.insert(sprite);
            return nullptr;
        }
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(path->c_str(), &error);
        if (handle == nullptr) {
            std::fprintf(stderr, "desktop: cannot read %s: %s\n", path->c_str(),
                         error ? error->message : "?");
            if (error != nullptr) {
                g_error_free(error);
            }
            missing.insert(sprite);
            return nullptr;
        }
        svgs[sprite] = handle;
        return handle;
    }

    // `keep_until`: a frame number before which the cache keeps the texture even unused.
    SDL_Texture* Sprite(const std::string& sprite, int w, int h, std::uint64_t keep_until = 0) {
        w = std::clamp(w, 1, kMaxTexture);
        h = std::clamp(h, 1, kMaxTexture);
        const std::string key = sprite + "@" + std::to_string(w) + "x" + std::to_string(h);
        if (auto it = sprites.find(key); it != sprites.end()) {
            // Takes the maximum so that drawing never shortens a keep: an entry kept until frame
            // 610 and drawn in frame 10 stays at 610.
            it->second.used = std::max({it->second.used, frame, keep_until});
            return it->second.texture;
        }
        RsvgHandle* handle = Svg(sprite);
        if (handle == nullptr) {
            return nullptr;
        }
        const auto pixels = RasteriseSvg(handle, sprite, w, h);
        if (!pixels) {
            std::fprintf(stderr, "desktop: %s\n", pixels.ErrorMessage().c_str());
        }
        SDL_Texture* texture =
            pixels ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h) : nullptr;
        if (texture != nullptr) {
            // A row is w pixels of four bytes each, without padding.
            SDL_UpdateTexture(texture, nullptr, pixels->data(), w * 4);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        }
        // Stored even when the texture is null, so a sprite that fails at this size is not
        // rasterised again while the entry lasts.
        sprites[key] = {texture, w, h, std::max(frame, keep_until)};
        return texture;
    }

    // Picks the texture size for a sprite from the pixels its rectangle covers in the window,
    // whatever its rotation.
    SDL_Texture* SpriteFor(const std::string& sprite, const Affine& m, const Rect& rc,
                           std::uint64_t keep_until = 0) {
        const float px_w = rc.w * ColumnLength(m.a, m.b) * scale;
        const float px_h = rc.h * ColumnLength(m.c, m.d) * scale;
        const float longest = std::max(px_w, px_h);
        // Less than half a pixel is not worth a texture, and the division below needs a size above
        // 0. DrawImage treats the null as a missing sprite and draws nothing.
        if (longest < 0.5f) {
            return nullptr;
        }
        // Both sides grow by the same factor, which keeps the proportions: 100 x 50 px becomes 102
        // x 51. The quad is still drawn at its true size.
        const float k = Bucket(longest) / longest;
        return Sprite(sprite, static_cast<int>(std::lround(px_w * k)),
                      static_cast<int>(std::lround(px_h * k)), keep_until);
    }

    // --- pictures -------------------------------------------------------------------------

    // The picture's texture, uploaded on first use and scaled by the renderer when drawn.
    SDL_Texture* PictureTextureFor(const std::shared_ptr<const engine::Picture>& picture) {
        if (auto it = pictures.find(picture.get()); it != pictures.end()) {
            const auto& known = it->second.picture;
            // Neither owner coming before the other means both share one control block, hence the
            // same picture. The weak reference keeps that block from being reused, so a new
            // picture at the same address compares as different and replaces the stale texture.
            if (!known.owner_before(picture) && !picture.owner_before(known)) {
                it->second.used = frame;
                return it->second.texture;
            }
            SDL_DestroyTexture(it->second.texture);
            pictures.erase(it);
        }
        SDL_Texture* texture = nullptr;
        if (picture->Valid() && picture->width > 0 && picture->height > 0 && picture->width <= kMaxTexture &&
            picture->height <= kMaxTexture) {
            // RGBA32 names the order of the bytes in memory, red first, on either endianness,
            // which matches the picture's rgba data.
            texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, picture->width,
                                        picture->height);
        }
        if (texture == nullptr) {
            std::fprintf(stderr, "desktop: cannot upload a picture of %d x %d: %s\n", picture->width,
                         picture->height, SDL_GetError());
        } else {
            SDL_UpdateTexture(texture, nullptr, picture->rgba.data(), picture->width * 4);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        }
        pictures[picture.get()] = {picture, texture, frame};
        return texture;
    }

    // --- text -----------------------------------------------------------------------------

    // One line of text in white, tinted when drawn.
    const Texture* TextTexture(const std::string& text, int px, bool bold) {
        if (text.empty()) {
            return nullptr;
        }
        TextKey key{text, px, bold};
        if (auto it = texts.find(key); it != texts.end()) {
            // Keeps a later frame number set by PreloadNode, as Sprite does for its entries.
            it->second.used = std::max(it->second.used, frame);
            return &it->second;
        }
        TTF_Font* font = fonts.Font(px, bold);
        if (font == nullptr) {
            return nullptr;
        }
        const SDL_Color white{255, 255, 255, 255};
        SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), white);
        if (surface == nullptr) {
            return nullptr;
        }
        Texture t;
        t.texture = SDL_CreateTextureFromSurface(r, surface);
        t.w = surface->w;
        t.h = surface->h;
        t.used = frame;
        SDL_FreeSurface(surface);
        if (t.texture == nullptr) {
            return nullptr;
        }
        SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
        // The pointer stays good while further texts are added, because a std::map does not move
        // its entries. It ends when Trim drops the entry, so no caller may hold it beyond the
        // current Draw.
        return &(texts[key] = t);
    }

    // Draws the one line of an input field inside `rc` (local units), left-aligned,
    // vertically centred; text wider than the rectangle is drawn smaller so that it fits.
    void DrawFieldText(const Affine& m, const Rect& rc, const std::string& text, float font_size,
                       SDL_Color col) {
        const float unit_px = ColumnLength(m.c, m.d) * scale; // pixels per local unit, vertically
        if (unit_px <= 0.01f || text.empty()) {
            return;
        }
        // Rendered at the size it will have on screen, so the letters stay sharp, but at no fewer
        // than 4 px. PreloadNode and TextWidth round the same way.
        const int px = std::max(4, static_cast<int>(std::lround(font_size * unit_px)));
        const Texture* t = TextTexture(text, px, false);
        if (t == nullptr) {
            return;
        }
        float w = static_cast<float>(t->w) / unit_px;
        float h = static_cast<float>(t->h) / unit_px;
        // Width and height shrink together: 300 units of text in a field of 200 are drawn at two
        // thirds in both directions.
        if (w > rc.w && rc.w > 0) {
            const float k = rc.w / w;
            w *= k;
            h *= k;
        }
        Quad(m, {rc.x, rc.y + (rc.h - h) / 2, w, h}, col, t->texture);
    }

    // The whole-pixel size a run of a fitted text is drawn at.
    static int RunPixels(const engine::TextRun& run) {
        // Drawing and preloading both go through here, so a preloaded run has exactly the key that
        // drawing looks up later.
        return std::max(4, static_cast<int>(std::lround(run.size)));
    }

    // A text node fitted into its rectangle: every line drawn on its own, aligned, the block
    // of lines centred vertically. The runs of a line stand side by side on one baseline, which
    // sits as far below the line's top as its largest run needs.
    void DrawFittedText(const Affine& m, const engine::Text& text, SDL_Color col) {
        const float unit_px = ColumnLength(m.c, m.d) * scale; // pixels per local unit, vertically
        if (unit_px <= 0.01f || text.GetText().empty()) {
            return;
        }
        const Rect rc = text.LocalRect();
        const engine::FittedText& fitted = fonts.FitNode(text, unit_px);
        // The fitted line height is in pixels; from here on all is in local units again.
        const float skip = fitted.line_height / unit_px;
        // The top of the block of lines. In a rectangle from -50 to 50 with two lines of 30 it is
        // 30. The loop steps down first, so `top` is then the bottom edge of the line at hand: 0,
        // then -30.
        float top = rc.y + (rc.h + skip * static_cast<float>(fitted.line_runs.size())) / 2;
        std::vector<std::pair<const Texture*, int>> pieces; // a texture and its font's ascent
        for (const std::vector<engine::TextRun>& line : fitted.line_runs) {
            top -= skip;
            pieces.clear();
            float width = 0;
            int ascent = 0;
            // The first pass over the runs only measures: alignment needs the whole width and the
            // baseline needs the largest ascent before anything can be drawn. A run without a
            // texture takes up no room.
            for (const engine::TextRun& run : line) {
                const int px = RunPixels(run);
                const Texture* t = TextTexture(run.text, px, text.Bold());
                if (t == nullptr) {
                    continue;
                }
                const int run_ascent = fonts.Ascent(px, text.Bold());
                pieces.emplace_back(t, run_ascent);
                width += static_cast<float>(t->w) / unit_px;
                ascent = std::max(ascent, run_ascent);
            }
            float x = rc.x + (rc.w - width) / 2;
            if (text.Align() == engine::TextAlign::Left) {
                x = rc.x;
            } else if (text.Align() == engine::TextAlign::Right) {
                x = rc.x + rc.w - width;
            }
            const float baseline = top + skip - static_cast<float>(ascent) / unit_px;
            for (const auto& [t, run_ascent] : pieces) {
                const float w = static_cast<float>(t->w) / unit_px;
                const float h = static_cast<float>(t->h) / unit_px;
                // Puts each run's own ascent above the shared baseline. With a line top at 100,
                // ascents of 40 and 20 and one pixel per unit, the baseline is at 60 and the
                // smaller run's top at 80.
                Quad(m, {x, baseline + static_cast<float>(run_ascent) / unit_px - h, w, h}, col, t->texture);
                x += w;
            }
        }
    }

    // The width in local units of text rendered at the size DrawFieldText uses, for placing the
    // caret. Empty text gives 0, which puts the caret at the start.
    float TextWidth(const std::string& text, float font_size, bool bold, float unit_px) {
        const int px = std::max(4, static_cast<int>(std::lround(font_size * unit_px)));
        TTF_Font* font = fonts.Font(px, bold);
        int w = 0;
        int h = 0;
        if (font == nullptr || text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) {
            return 0;
        }
        return static_cast<float>(w) / unit_px;
    }

    // --- nodes ----------------------------------------------------------------------------

    void DrawImage(const engine::Image& image, const Affine& m, const Color& tint, float opacity) {
        const Rect rc = image.LocalRect();
        const SDL_Color col = ToSdl(tint, opacity);
        // Leaves before any texture is made, so a fully transparent image costs no rasterising.
        if (col.a == 0) {
            return;
        }
        // A picture shows in place of the sprite; one that cannot be uploaded leaves the sprite.
        SDL_Texture* tex = image.GetPicture() ? PictureTextureFor(image.GetPicture()) : nullptr;
        if (tex == nullptr && !image.Sprite().empty()) {
            tex = SpriteFor(image.Sprite(), m, rc);
        }
        // A sprite that is named but has no texture draws nothing, where an image without a sprite
        // name is a plain shape and draws its rounded rectangle.
        const bool sprite_missing = !image.Sprite().empty() && tex == nullptr;
        switch (image.GetFillMethod()) {
        case engine::FillMethod::None:
            break;
        case engine::FillMethod::Horizontal:
        case engine::FillMethod::Vertical: {
            const Rect f = image.FilledRect();
            if (f.w <= 0 || f.h <= 0) {
                return;
            }
            if (tex != nullptr) {
                // Crops the texture to the filled part. With the left half filled u runs from 0 to
                // 0.5; with the bottom quarter filled v runs from 0.75 to 1.
                const float u0 = (f.x - rc.x) / rc.w;
                const float u1 = (f.x + f.w - rc.x) / rc.w;
                const float v0 = 1 - (f.y + f.h - rc.y) / rc.h;
                const float v1 = 1 - (f.y - rc.y) / rc.h;
                Quad(m, f, col, tex, u0, v0, u1, v1);
            } else if (!sprite_missing) {
                RoundedRect(m, f, std::min(image.CornerRadius(), f.w / 2), col);
            }
            return;
        }
        case engine::FillMethod::Radial360: {
            if (image.FillAmount() <= 0) {
                return;
            }
            const auto pts = RadialFan(rc, image.GetFillOrigin(), image.FillClockwise(), image.FillAmount());
            if (tex != nullptr || !sprite_missing) {
                // The whole rectangle is handed over for the texture coordinates, so the picture
                // stands still while the sweep uncovers it.
                Fan(m, pts, col, tex, &rc);
            }
            return;
        }
        }
        if (tex != nullptr) {
            Quad(m, rc, col, tex);
        } else if (!sprite_missing) {
            RoundedRect(m, rc, image.CornerRadius(), col);
        }
    }

    void DrawNode(Node& node, const Affine& parent, float parent_opacity, bool skip_overlays) {
        // Draws a node, then its children on top. An inactive node hides its whole subtree; an
        // overlay met in the first pass is left with its subtree for the second pass in Draw.
        if (!node.ActiveSelf() || (skip_overlays && node.Overlay())) {
            return;
        }
        // The local transform acts first and the ancestors' after it. Opacity multiplies down the
        // tree in the same way, so a faded parent fades its children and a nearly invisible one
        // ends the walk here.
        const Affine m = parent * node.LocalTransform();
        const float opacity = parent_opacity * node.Opacity();
        if (opacity <= 0.001f) {
            return;
        }
        Color tint = node.GetColor();
        const Rect rc = node.LocalRect();
        switch (node.Kind()) {
        case engine::NodeKind::Plain:
        case engine::NodeKind::ScrollList:
            break;
        case engine::NodeKind::Image:
            DrawImage(static_cast<engine::Image&>(node), m, tint, opacity);
            break;
        case engine::NodeKind::Button: {
            auto& button = static_cast<engine::Button&>(node);
            if (!button.Interactable()) {
                // Darkens the button's own face and keeps its alpha. The children are drawn with
                // their own colours.
                tint = {tint.r * 0.55f, tint.g * 0.55f, tint.b * 0.55f, tint.a};
            }
            DrawImage(button, m, tint, opacity);
            break;
        }
        case engine::NodeKind::Toggle: {
            auto& toggle = static_cast<engine::Toggle&>(node);
            DrawImage(toggle, m, tint, opacity);
            if (toggle.IsOn()) {
                // A 100 x 100 toggle gets a mark of 56 x 56, 22 units in from each side, with
                // corners of radius 20.
                const float inset = std::min(rc.w, rc.h) * 0.22f;
                RoundedRect(m, {rc.x + inset, rc.y + inset, rc.w - 2 * inset, rc.h - 2 * inset},
                            std::min(rc.w, rc.h) * 0.2f, ToSdl(MarkFor(tint), opacity));
            }
            break;
        }
        case engine::NodeKind::Dropdown: {
            auto& dropdown = static_cast<engine::Dropdown&>(node);
            DrawImage(dropdown, m, tint, opacity);
            // A triangle pointing down, centred half the field's height in from the right edge:
            // with a height of 100 it sits 50 units in and is 36 wide.
            const float s = rc.h * 0.18f;
            const Vec2 c{rc.x + rc.w - rc.h * 0.5f, rc.y + rc.h / 2};
            Fan(m, {{c.x - s, c.y + s * 0.5f}, {c.x + s, c.y + s * 0.5f}, {c.x, c.y - s * 0.6f}},
                ToSdl(Color::Rgb(0x555555), opacity));
            break;
        }
        case engine::NodeKind::InputField: {
            auto& field = static_cast<engine::InputField&>(node);
            DrawImage(field, m, tint, opacity);
            // Dark ink on a light face and white on a dark one, judged by a weighted brightness of
            // the tint.
            const float luma = 0.3f * tint.r + 0.59f * tint.g + 0.11f * tint.b;
            const Color ink = luma > 0.5f ? Color::Rgb(0x212121) : Color::Rgb(0xFFFFFF);
            // 5 % of the width, at most 28 units: a field 400 wide gets 20, and the limit applies
            // from 560 on.
            const float pad = std::min(28.0f, rc.w * 0.05f);
            const Rect inner{rc.x + pad, rc.y, rc.w - 2 * pad, rc.h};
            const std::string shown = field.DisplayText();
            if (shown.empty()) {
                // Lighter than typed text, yet at 4.5:1 on the field's face.
                Color hint = ink;
                hint.a *= 0.68f;
                DrawFieldText(m, inner, field.Placeholder(), field.FontSize(), ToSdl(hint, opacity));
            } else {
                DrawFieldText(m, inner, shown, field.FontSize(), ToSdl(ink, opacity));
            }
            if (field.Focused()) {
                const float unit_px = ColumnLength(m.c, m.d) * scale;
                std::string before;
                if (field.GetContentType() == engine::ContentType::Password ||
                    field.GetContentType() == engine::ContentType::Pin) {
                    // Measures one star per character before the caret, so the caret's place does
                    // not depend on the real characters.
                    before.assign(static_cast<std::size_t>(field.Caret()), '*');
                } else {
                    // Caret counts characters; walk that many UTF-8 sequences.
                    std::size_t bytes = 0;
                    for (int i = 0; i < field.Caret() && bytes < shown.size(); ++i) {
                        ++bytes;
                        // Skips the continuation bytes, whose top two bits are 10. With the caret
                        // after an e-acute the walk covers its two bytes C3 A9, so the cut never
                        // splits a character.
                        while (bytes < shown.size() &&
                               (static_cast<unsigned char>(shown[bytes]) & 0xC0) == 0x80) {
                            ++bytes;
                        }
                    }
                    before = shown.substr(0, bytes);
                }
                // Limited to the inner width, so the caret stops at the right edge when the text
                // measures wider than the field.
                const float x =
                    inner.x + std::min(inner.w, TextWidth(before, field.FontSize(), false, unit_px));
                const float h = field.FontSize() * 1.1f;
                Quad(m, {x, rc.y + (rc.h - h) / 2, 3, h}, ToSdl(ink, opacity));
            }
            break;
        }
        case engine::NodeKind::Text: {
            auto& text = static_cast<engine::Text&>(node);
            DrawFittedText(m, text, ToSdl(tint, opacity));
            break;
        }
        case engine::NodeKind::Line: {
            auto& line = static_cast<engine::Line&>(node);
            const auto& pts = line.Points();
            const SDL_Color col = ToSdl(tint, opacity);
            const float half = line.Width() / 2;
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                const Vec2 a = pts[i];
                const Vec2 b = pts[i + 1];
                const float len = std::hypot(b.x - a.x, b.y - a.y);
                // Two equal points have no direction, and dividing by their distance would spoil
                // the vertices.
                if (len <= 0) {
                    continue;
                }
                // Square to the segment and half the line's width long. From (0, 0) to (10, 0) at
                // width 4 it is (0, 2), so the strip spans y from -2 to 2.
                const Vec2 n{-(b.y - a.y) / len * half, (b.x - a.x) / len * half};
                Fan(m, {a + n, b + n, b - n, a - n}, col);
                // Joints go only where two segments meet; the two ends of the line stay flat.
                if (i > 0) {
                    Circle(m, a, half, col); // a round joint
                }
            }
            break;
        }
        case engine::NodeKind::ParticleEffect: {
            auto& fx = static_cast<engine::ParticleEffect&>(node);
            for (const auto& p : fx.Particles()) {
                Color c = p.color;
                // Fades evenly over the particle's life: at half its lifetime it has half its
                // alpha.
                c.a *= 1 - p.age / p.lifetime;
                Circle(m, p.position, p.size / 2, ToSdl(c, opacity));
            }
            break;
        }
        }
        // The node's own face is already drawn, so the clip holds for the children alone.
        const bool clip = node.ClipsChildren();
        if (clip) {
            PushClip(m, rc);
        }
        for (std::size_t i = 0; i < node.ChildCount(); ++i) {
            // Later children cover earlier ones. Overlays are left out here even when this node is
            // an overlay itself, as Draw goes through the collected overlays one by one.
            DrawNode(*node.Child(i), m, opacity, true);
        }
        if (clip) {
            PopClip();
        }
    }

    // SDL clips to upright rectangles only, so a turned node clips to the box around its four
    // corners in the window.
    void PushClip(const Affine& m, const Rect& rc) {
        float x0 = 1e9f;
        float y0 = 1e9f;
        float x1 = -1e9f;
        float y1 = -1e9f;
        for (Vec2 corner : {Vec2{rc.x, rc.y}, Vec2{rc.x + rc.w, rc.y}, Vec2{rc.x, rc.y + rc.h},
                            Vec2{rc.x + rc.w, rc.y + rc.h}}) {
            const SDL_FPoint p = ToWindow(m.Apply(corner));
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        // Rounded outwards so that no partly covered pixel is lost: from 10.6 to 20.2 the clip
        // starts at 10 and is 11 wide.
        SDL_Rect next{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                      static_cast<int>(std::ceil(x1 - std::floor(x0))),
                      static_cast<int>(std::ceil(y1 - std::floor(y0)))};
        if (!clips.empty()) {
            SDL_Rect both;
            // Without any overlap an empty clip goes on the stack. Each push thus still has its
            // entry for PopClip, and clips nested deeper stay empty too.
            if (SDL_IntersectRect(&clips.back(), &next, &both) == SDL_FALSE) {
                both = {0, 0, 0, 0};
            }
            next = both;
        }
        clips.push_back(next);
        SDL_RenderSetClipRect(r, &clips.back());
    }

    // Has to pair with a PushClip: it brings back the clip that was in force before it, at the
    // lowest the canvas.
    void PopClip() {
        clips.pop_back();
        SDL_RenderSetClipRect(r, clips.empty() ? nullptr : &clips.back());
    }

    // Ancestors' transform and opacity of a node drawn in the overlay pass.
    static void Chain(const Node& node, Affine* m, float* opacity) {
        // Collected from the parent upwards and applied from the root down, the order in which
        // DrawNode would have come to the node. The node's own transform and opacity are left out
        // because DrawNode adds them. The ancestors' clips are not carried over, so an overlay may
        // reach beyond them.
        std::vector<const Node*> up;
        for (const Node* n = node.Parent(); n != nullptr; n = n->Parent()) {
            up.push_back(n);
        }
        *m = Affine{};
        *opacity = 1;
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
            *m = *m * (*it)->LocalTransform();
            *opacity *= (*it)->Opacity();
        }
    }

    // Runs at the end of Draw. While a cache is over its limit, every entry drawn in neither this
    // frame nor the last is dropped, not just enough to get below the limit.
    void Trim() {
        auto trim = [this](auto& cache, std::size_t limit) {
            if (cache.size() <= limit) {
                return;
            }
            for (auto it = cache.begin(); it != cache.end();) {
                // In frame 10 an entry last used in frame 9 stays and one from frame 8 goes. One
                // kept until a later frame passes this test until that frame has gone by.
                if (it->second.used + 1 < frame) {
                    SDL_DestroyTexture(it->second.texture);
                    it = cache.erase(it);
                } else {
                    ++it;
                }
            }
        };
        trim(texts, kTextCacheSoftLimit);
        trim(sprites, kSpriteCacheSoftLimit);
        trim(pictures, kPictureCacheSoftLimit);
        // A picture that no image holds any more cannot be drawn again.
        std::erase_if(pictures, [](const auto& entry) {
            if (!entry.second.picture.expired()) {
                return false;
            }
            SDL_DestroyTexture(entry.second.texture);
            return true;
        });
    }

    // The smaller ratio lets the whole canvas fit, and the rest is split into two equal bars. A
    // window of 800 x 800 gets a scale of about 0.417, a canvas 450 wide and bars of 175 left and
    // right. Both sides must be above 0, as ToCanvas divides by the scale.
    void SetView(int width, int height) {
        scale = std::min(static_cast<float>(width) / kCanvasW, static_cast<float>(height) / kCanvasH);
        ox = (static_cast<float>(width) - kCanvasW * scale) / 2;
        oy = (static_cast<float>(height) - kCanvasH * scale) / 2;
    }
};

SdlRenderer::SdlRenderer(SDL_Renderer* renderer)
    : m(std::make_unique<Impl>()) {
    m->r = renderer;
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
SdlRenderer::~SdlRenderer() = default;

// Draws one frame in two passes over the roots and leaves presenting it to the caller. Null roots
// are skipped.
void SdlRenderer::Draw(const std::vector<engine::Node*>& roots, int width, int height) {
    // Comes before any drawing, so that the textures used below are stamped with this frame and
    // survive the Trim at the end.
    ++m->frame;
    m->SetView(width, height);
    SDL_RenderSetClipRect(m->r, nullptr);
    SDL_SetRenderDrawColor(m->r, 12, 10, 24, 255);
    SDL_RenderClear(m->r);
    // The canvas itself, so the letterbox bars read as bars.
    const SDL_FRect canvas{m->ox, m->oy, kCanvasW * m->scale, kCanvasH * m->scale};
    SDL_SetRenderDrawColor(m->r, 26, 16, 48, 255);
    SDL_RenderFillRectF(m->r, &canvas);
    SDL_Rect canvas_clip{static_cast<int>(std::lround(m->ox)), static_cast<int>(std::lround(m->oy)),
                         static_cast<int>(std::lround(canvas.w)), static_cast<int>(std::lround(canvas.h))};
    // The canvas is the lowest clip, which keeps nodes that reach beyond it out of the letterbox
    // bars.
    m->clips.assign(1, canvas_clip);
    SDL_RenderSetClipRect(m->r, &m->clips.back());
    for (Node* root : roots) {
        if (root != nullptr) {
            m->DrawNode(*root, Affine{}, 1, true);
        }
    }
    // A second loop over all roots, not a step of the first, so that an overlay of any root lies
    // above the ordinary nodes of every root.
    for (Node* root : roots) {
        if (root == nullptr || !root->ActiveSelf()) {
            continue;
        }
        std::vector<Node*> overlays;
        root->CollectOverlays(&overlays);
        for (Node* overlay : overlays) {
            Affine chain;
            float opacity = 1;
            Impl::Chain(*overlay, &chain, &opacity);
            m->DrawNode(*overlay, chain, opacity, false);
        }
    }
    m->clips.clear();
    SDL_RenderSetClipRect(m->r, nullptr);
    m->Trim();
}

// Makes the texture for a sprite shown at this size in canvas units, with the rounding of
// SpriteFor so that drawing finds the same key. It is not kept beyond the usual trimming, unlike
// what PreloadNode makes.
void SdlRenderer::Preload(const std::string& sprite, engine::Vec2 canvas_size) {
    const float longest = std::max(canvas_size.x, canvas_size.y) * m->scale;
    if (longest < 0.5f) {
        return;
    }
    const float k = Bucket(longest) / longest;
    m->Sprite(sprite, static_cast<int>(std::lround(canvas_size.x * m->scale * k)),
              static_cast<int>(std::lround(canvas_size.y * m->scale * k)));
}

engine::Vec2 SdlRenderer::ToCanvas(float x, float y) const {
    // Undoes ToWindow with the view of the last Draw: in a 540 x 960 window the point (320, 380)
    // gives canvas (100, 200). Points in the bars come out beyond the canvas's edges.
    return {(x - m->ox) / m->scale - kCanvasW / 2, kCanvasH / 2 - (y - m->oy) / m->scale};
}

engine::Vec2 SdlRenderer::FromCanvas(engine::Vec2 canvas) const {
    return {(canvas.x + kCanvasW / 2) * m->scale + m->ox, (kCanvasH / 2 - canvas.y) * m->scale + m->oy};
}

void SdlRenderer::PreloadNode(const engine::Node& node) {
    // Kept this many frames even when not drawn, so that the splash's frames do not drop
    // what the next scene needs.
    constexpr std::uint64_t kKeepFrames = 600;
    // The same product of transforms that drawing builds up on its way down, so the pixel sizes
    // and with them the cache keys agree, as long as the scale and the node's transform stay the
    // same.
    const Affine world = node.WorldTransform();
    const Rect rc = node.LocalRect();
    const float unit_px = ColumnLength(world.c, world.d) * m->scale;
    auto keep_text = [&](const std::string& text, float font_size, bool bold) {
        if (text.empty() || unit_px <= 0.01f) {
            return;
        }
        const int px = std::max(4, static_cast<int>(std::lround(font_size * unit_px)));
        if (const Texture* t = m->TextTexture(text, px, bold)) {
            // The cache hands out const entries, but the map's own entries are not const, so the
            // stamp may be written. Drawing takes the maximum and leaves it in place.
            const_cast<Texture*>(t)->used = m->frame + kKeepFrames;
        }
    };
    if (const auto* text = dynamic_cast<const engine::Text*>(&node)) {
        if (text->GetText().empty() || unit_px <= 0.01f) {
            return;
        }
        // Fits the text as DrawFittedText does, because the runs and their sizes, not the node's
        // raw text, are what the cache is keyed by.
        const engine::FittedText& fitted = m->fonts.FitNode(*text, unit_px);
        for (const std::vector<engine::TextRun>& line : fitted.line_runs) {
            for (const engine::TextRun& run : line) {
                if (const Texture* t = m->TextTexture(run.text, Impl::RunPixels(run), text->Bold())) {
                    const_cast<Texture*>(t)->used = m->frame + kKeepFrames;
                }
            }
        }
        return;
    }
    if (const auto* field = dynamic_cast<const engine::InputField*>(&node)) {
        // Prepares what the field would show now: the placeholder while it is empty. There is no
        // return after it, since a field has a face as well, which the image case below preloads.
        keep_text(field->DisplayText().empty() ? field->Placeholder() : field->DisplayText(),
                  field->FontSize(), false);
    }
    if (const auto* image = dynamic_cast<const engine::Image*>(&node);
        image != nullptr && !image->Sprite().empty()) {
        m->SpriteFor(image->Sprite(), world, rc, m->frame + kKeepFrames);
    }
}

// Counts entries, including those kept with a null texture after a failure; the parsed SVG files
// are not part of it.
std::size_t SdlRenderer::CachedTextures() const {
    return m->sprites.size() + m->texts.size() + m->pictures.size();
}

} // namespace vexo::app::desktop
