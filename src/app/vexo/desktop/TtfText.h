// The game's fonts through SDL_ttf: opened once per pixel size, measured, and texts fitted
// into their boxes in pixels. No display is needed.
#pragma once

#include "engine/TextFit.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

struct _TTF_Font;

namespace vexo::engine {
class Text;
}

namespace vexo::app::desktop {

class TtfText {
public:
    // Holds a start of SDL_ttf (which counts them) for as long as it lives.
    TtfText();
    ~TtfText();
    TtfText(const TtfText&) = delete;
    TtfText& operator=(const TtfText&) = delete;

    // The regular or bold game font at `px` pixels (clamped to 4..400); nullptr when it
    // cannot be opened (reported once).
    _TTF_Font* Font(int px, bool bold);
    // One line in pixels; zero when the font is missing.
    engine::TextExtent Measure(std::string_view text, int px, bool bold);
    // From the top of a rendered line down to its baseline, in pixels; zero when the font is
    // missing.
    int Ascent(int px, bool bold);
    // The text fitted into a box of `box_w` x `box_h` pixels, sizes in whole pixels from
    // `font_px` down to `min_px`; the ellipsis is "…" when the font has it, else "...".
    // Results are kept, so that a frame that draws the same text again measures nothing.
    const engine::FittedText& Fit(std::string_view text, float box_w, float box_h, float font_px,
                                  float min_px, bool bold, bool wrap);
    // The same for runs at their own sizes in pixels (see engine::ParseRichText), all shrunk in
    // step with `font_px`; kept as well.
    const engine::FittedText& FitRuns(const std::vector<engine::TextRun>& runs, float box_w, float box_h,
                                      float font_px, float min_px, bool bold, bool wrap);
    // Fits a text node drawn at `unit_px` pixels per canvas unit, by its runs when it is rich text.
    const engine::FittedText& FitNode(const engine::Text& text, float unit_px);

private:
    struct FitKey {
        std::string text;
        // Rich text's runs in whole pixels, in place of `text`.
        std::vector<std::pair<int, std::string>> runs;
        int w, h, px, min_px;
        bool bold, wrap;
        friend bool operator<(const FitKey& a, const FitKey& b) {
            return std::tie(a.w, a.h, a.px, a.min_px, a.bold, a.wrap, a.text, a.runs) <
                   std::tie(b.w, b.h, b.px, b.min_px, b.bold, b.wrap, b.text, b.runs);
        }
    };

    const engine::FittedText& FitKeyed(FitKey key);

    bool m_started_ttf = false;
    std::map<std::pair<int, bool>, _TTF_Font*> m_fonts;
    std::string m_font_files[2];
    std::map<FitKey, engine::FittedText> m_fits;
};

} // namespace vexo::app::desktop
