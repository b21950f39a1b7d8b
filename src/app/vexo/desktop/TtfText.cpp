// Fonts, measuring and fitting through SDL_ttf.
#include "app/vexo/desktop/TtfText.h"

#include "app/vexo/desktop/AssetPaths.h"
#include "engine/Text.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexo::app::desktop {

namespace {
// Kept fits beyond this are dropped all at once; a screen holds a few hundred texts.
constexpr std::size_t kFitCacheLimit = 4000;
// The same character as the literal in FitKeyed: the font is asked for this one and the fit uses
// that one, so they must change together.
constexpr char32_t kEllipsisGlyph = 0x2026;
} // namespace

TtfText::TtfText() {
    // SDL_ttf counts its starts: this object's reference keeps it up until the fonts are closed.
    m_started_ttf = TTF_Init() == 0;
    // A failed start is only reported. The flag remembers it, so that the destructor calls
    // TTF_Quit only for a start that succeeded.
    if (!m_started_ttf) {
        std::fprintf(stderr, "desktop: SDL_ttf did not start: %s\n", TTF_GetError());
    }
}

TtfText::~TtfText() {
    // Fonts are closed before TTF_Quit, which may shut the library down under them. Null entries
    // are sizes that could not be opened.
    for (auto& [key, font] : m_fonts) {
        if (font != nullptr) {
            TTF_CloseFont(font);
        }
    }
    if (m_started_ttf) {
        TTF_Quit();
    }
}

TTF_Font* TtfText::Font(int px, bool bold) {
    // Clamped before the key is made, so that requests for 2 and 4 pixels share one entry.
    px = std::clamp(px, 4, 400);
    const auto key = std::make_pair(px, bold);
    // A kept nullptr is returned as well, so a size that failed is neither tried nor reported
    // again.
    if (auto it = m_fonts.find(key); it != m_fonts.end()) {
        return it->second;
    }
    // The path is looked up once per weight and shared by all sizes. If the lookup fails it stays
    // empty, and the next new size asks again.
    std::string& file = m_font_files[bold ? 1 : 0];
    if (file.empty()) {
        auto found = FontFile(bold);
        if (!found) {
            std::fprintf(stderr, "%s\n", found.ErrorMessage().c_str());
            m_fonts[key] = nullptr;
            return nullptr;
        }
        file = *found;
    }
    TTF_Font* font = TTF_OpenFont(file.c_str(), px);
    if (font == nullptr) {
        std::fprintf(stderr, "desktop: cannot open font %s: %s\n", file.c_str(), TTF_GetError());
    }
    m_fonts[key] = font;
    return font;
}

engine::TextExtent TtfText::Measure(std::string_view text, int px, bool bold) {
    TTF_Font* font = Font(px, bold);
    if (font == nullptr) {
        return {};
    }
    int w = 0;
    int h = 0;
    // SDL_ttf needs a terminated string, which a string_view does not promise.
    const std::string line(text);
    if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) != 0) {
        w = 0;
    }
    // The height is the font's line distance and not the measured one, so an empty line or one
    // that cannot be measured still takes up a full line with zero width.
    return {static_cast<float>(w), static_cast<float>(TTF_FontLineSkip(font))};
}

int TtfText::Ascent(int px, bool bold) {
    TTF_Font* font = Font(px, bold);
    return font != nullptr ? TTF_FontAscent(font) : 0;
}

const engine::FittedText& TtfText::Fit(std::string_view text, float box_w, float box_h, float font_px,
                                       float min_px, bool bold, bool wrap) {
    const int px = std::max(4, static_cast<int>(std::lround(font_px)));
    // Whole pixels let nearly equal requests share one kept fit. The box is rounded down so that
    // the text is not granted a pixel it lacks: 200.7 becomes 200. The minimum is held within 4
    // and px, so 30 with a font of 20 becomes 20.
    return FitKeyed({std::string(text),
                     {},
                     static_cast<int>(std::floor(box_w)),
                     static_cast<int>(std::floor(box_h)),
                     px,
                     std::clamp(static_cast<int>(std::lround(min_px)), 4, px),
                     bold,
                     wrap});
}

const engine::FittedText& TtfText::FitRuns(const std::vector<engine::TextRun>& runs, float box_w, float box_h,
                                           float font_px, float min_px, bool bold, bool wrap) {
    const int px = std::max(4, static_cast<int>(std::lround(font_px)));
    FitKey key{{},
               {},
               static_cast<int>(std::floor(box_w)),
               static_cast<int>(std::floor(box_h)),
               px,
               std::clamp(static_cast<int>(std::lround(min_px)), 4, px),
               bold,
               wrap};
    key.runs.reserve(runs.size());
    for (const engine::TextRun& run : runs) {
        // The size goes first and the text second, as FitKeyed unpacks them. A size that rounds to
        // 0 is raised to 1, and Font raises it further to 4 when it is measured.
        key.runs.emplace_back(std::max(1, static_cast<int>(std::lround(run.size))), run.text);
    }
    return FitKeyed(std::move(key));
}

const engine::FittedText& TtfText::FitKeyed(FitKey key) {
    // Callers get a reference into the map. Adding entries does not move it, but the clearing
    // below ends it, so it must not be held across a later fit.
    if (auto it = m_fits.find(key); it != m_fits.end()) {
        return it->second;
    }
    if (m_fits.size() >= kFitCacheLimit) {
        m_fits.clear();
    }
    // The glyph is looked up at the smallest size; every size of a weight comes from the same
    // file, so the answer holds for all of them.
    TTF_Font* font = Font(key.min_px, key.bold);
    const bool has_ellipsis = font != nullptr && TTF_GlyphIsProvided32(font, kEllipsisGlyph) != 0;
    engine::TextFitRequest request;
    request.text = key.text;
    for (const auto& [run_px, run_text] : key.runs) {
        request.runs.push_back({run_text, static_cast<float>(run_px)});
    }
    request.box_width = static_cast<float>(key.w);
    request.box_height = static_cast<float>(key.h);
    request.font_size = static_cast<float>(key.px);
    request.min_font_size = static_cast<float>(key.min_px);
    request.size_step = 1;
    request.wrap = key.wrap;
    request.ellipsis = has_ellipsis ? "\u2026" : "...";
    const bool bold = key.bold;
    // FitText tries sizes and asks back for each line's extent, which Measure answers with the
    // real font in pixels.
    const engine::FittedText fitted = engine::FitText(request, [&](std::string_view line, float size) {
        return Measure(line, static_cast<int>(std::lround(size)), bold);
    });
    // The key is moved only now, after the request built from it has been used.
    return m_fits.emplace(std::move(key), fitted).first->second;
}

const engine::FittedText& TtfText::FitNode(const engine::Text& text, float unit_px) {
    const engine::Rect rc = text.LocalRect();
    // The node's box and font sizes are in canvas units. At 0.5 pixels per unit a font of 40 is
    // fitted at 20 pixels.
    if (!text.RichText()) {
        return Fit(text.GetText(), rc.w * unit_px, rc.h * unit_px, text.FontSize() * unit_px,
                   text.MinFontSize() * unit_px, text.Bold(), text.Wrap());
    }
    // The runs are scaled in a copy, by the same factor as the font size, so the node stays as it
    // is and the proportions between runs hold.
    std::vector<engine::TextRun> runs = text.Runs();
    for (engine::TextRun& run : runs) {
        run.size *= unit_px;
    }
    return FitRuns(runs, rc.w * unit_px, rc.h * unit_px, text.FontSize() * unit_px,
                   text.MinFontSize() * unit_px, text.Bold(), text.Wrap());
}

} // namespace vexo::app::desktop
