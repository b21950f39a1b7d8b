// Text fitting: shrink to fit, then cut with an ellipsis.
#include "engine/TextFit.h"

#include <algorithm>
#include <cmath>

namespace vexo::engine {

namespace {

// Text whose every byte carries the share of the font size it is drawn at.
struct Styled {
    std::string text;
    std::vector<float> scale; // one per byte of `text`

    bool Empty() const { return text.empty(); }
    void Append(std::string_view more, float at_scale) {
        text.append(more);
        scale.insert(scale.end(), more.size(), at_scale);
    }
    void Append(const Styled& more) {
        text.append(more.text);
        scale.insert(scale.end(), more.scale.begin(), more.scale.end());
    }
    Styled Sub(std::size_t start, std::size_t length) const {
        Styled part;
        part.text = text.substr(start, length);
        part.scale.assign(scale.begin() + static_cast<std::ptrdiff_t>(start),
                          scale.begin() + static_cast<std::ptrdiff_t>(start + part.text.size()));
        return part;
    }
    void Resize(std::size_t length) {
        text.resize(length);
        scale.resize(length);
    }
    // Calls `f(piece, scale)` for every longest stretch drawn at one scale.
    template <typename F> void ForEachRun(F f) const {
        std::size_t start = 0;
        for (std::size_t i = 1; i <= text.size(); ++i) {
            if (i == text.size() || scale[i] != scale[start]) {
                f(std::string_view(text).substr(start, i - start), scale[start]);
                start = i;
            }
        }
    }
};

// Splits at `separator`, keeping empty pieces (an empty paragraph is a blank line).
std::vector<Styled> Split(const Styled& text, char separator) {
    std::vector<Styled> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.Sub(start, text.text.size() - start));
            return pieces;
        }
        pieces.push_back(text.Sub(start, at - start));
        start = at + 1;
    }
}

// The byte length of the text without its last UTF-8 sequence.
std::size_t DropLastCodePoint(std::string_view text) {
    std::size_t end = text.size();
    if (end == 0) {
        return 0;
    }
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

void TrimRight(Styled* text) {
    std::size_t end = text->text.size();
    while (end > 0 && text->text[end - 1] == ' ') {
        --end;
    }
    text->Resize(end);
}

class Fitter {
public:
    Fitter(const TextFitRequest& request, const TextMeasurer& measure)
        : m_request(request)
        , m_measure(measure) {
        if (request.runs.empty()) {
            m_text.Append(request.text, 1);
            return;
        }
        for (const TextRun& run : request.runs) {
            m_text.Append(run.text, request.font_size > 0 ? run.size / request.font_size : 1);
        }
    }

    float Width(const Styled& text, float size) const {
        float width = 0;
        text.ForEachRun(
            [&](std::string_view piece, float scale) { width += m_measure(piece, size * scale).width; });
        return width;
    }
    // Every line is as high as the text's largest run needs.
    float LineHeight(float size) const {
        const std::string_view sample =
            m_text.Empty() ? std::string_view(" ") : std::string_view(m_text.text);
        float largest = 1;
        if (!m_text.scale.empty()) {
            largest = *std::max_element(m_text.scale.begin(), m_text.scale.end());
        }
        return m_measure(sample, size * largest).line_height;
    }

    // Greedy breaking at spaces. Returns false when some word alone is wider than the box
    // (that word still gets a line of its own).
    bool Wrap(float size, std::vector<Styled>* lines) const {
        bool all_fit = true;
        for (const Styled& paragraph : Split(m_text, '\n')) {
            Styled line;
            bool line_open = false;
            for (const Styled& word : Split(paragraph, ' ')) {
                if (word.Empty()) {
                    continue;
                }
                if (!line_open) {
                    line = word;
                    line_open = true;
                    all_fit = all_fit && Width(line, size) <= m_request.box_width;
                    continue;
                }
                // The space between takes the size of the word before it.
                Styled longer = line;
                longer.Append(" ", line.scale.back());
                longer.Append(word);
                if (Width(longer, size) <= m_request.box_width) {
                    line = std::move(longer);
                    continue;
                }
                lines->push_back(std::move(line));
                line = word;
                all_fit = all_fit && Width(line, size) <= m_request.box_width;
            }
            lines->push_back(std::move(line));
        }
        return all_fit;
    }

    // The lines at this size, and whether they fit the box.
    bool Layout(float size, std::vector<Styled>* lines) const {
        lines->clear();
        bool widths_fit = true;
        if (m_request.wrap) {
            widths_fit = Wrap(size, lines);
        } else {
            lines->push_back(m_text);
            widths_fit = Width(m_text, size) <= m_request.box_width;
        }
        const float height = LineHeight(size) * static_cast<float>(lines->size());
        return widths_fit && height <= m_request.box_height;
    }

    // The longest start of `text` that, followed by the ellipsis, fits the width; the
    // ellipsis alone when nothing of the text does; empty when not even that fits.
    Styled Shorten(Styled text, float size) const {
        // The ellipsis is drawn at the size of the last character it follows.
        const float first_scale = text.scale.empty() ? 1 : text.scale.front();
        TrimRight(&text);
        while (true) {
            Styled candidate = text;
            candidate.Append(m_request.ellipsis, text.scale.empty() ? first_scale : text.scale.back());
            if (Width(candidate, size) <= m_request.box_width) {
                return candidate;
            }
            if (text.Empty()) {
                return {};
            }
            text.Resize(DropLastCodePoint(text.text));
            TrimRight(&text);
        }
    }

    // Cuts the layout at the minimum size down to the box.
    void Cut(float size, std::vector<Styled>* lines) const {
        const float line_height = LineHeight(size);
        std::size_t max_lines = 1;
        if (line_height > 0) {
            max_lines = std::max<std::size_t>(
                1, static_cast<std::size_t>(std::floor(m_request.box_height / line_height + 1e-4f)));
        }
        // The first line too wide ends the text.
        for (std::size_t i = 0; i < lines->size(); ++i) {
            if (Width((*lines)[i], size) > m_request.box_width) {
                (*lines)[i] = Shorten((*lines)[i], size);
                lines->resize(i + 1);
                break;
            }
        }
        if (lines->size() > max_lines) {
            lines->resize(max_lines);
            lines->back() = Shorten(lines->back(), size);
        }
    }

    FittedText Run() const {
        const float top = m_request.font_size;
        const float bottom = std::min(m_request.min_font_size > 0 ? m_request.min_font_size : top, top);
        const float step = m_request.size_step > 0 ? m_request.size_step : 1;
        std::vector<Styled> lines;
        if (m_text.Empty()) {
            return Result(top, lines, false);
        }
        const int steps = static_cast<int>(std::floor((top - bottom) / step + 1e-4f));
        for (int k = 0; k <= steps + 1; ++k) {
            const float size = k <= steps ? top - static_cast<float>(k) * step : bottom;
            if (k == steps + 1 && std::fabs(size - (top - static_cast<float>(steps) * step)) < 1e-4f) {
                break; // the last step already landed on the minimum
            }
            if (Layout(size, &lines)) {
                return Result(size, lines, false);
            }
        }
        Layout(bottom, &lines);
        Cut(bottom, &lines);
        return Result(bottom, lines, true);
    }

private:
    FittedText Result(float size, const std::vector<Styled>& lines, bool ellipsized) const {
        FittedText fitted;
        fitted.font_size = size;
        fitted.ellipsized = ellipsized;
        fitted.line_height = LineHeight(size);
        for (const Styled& line : lines) {
            fitted.lines.push_back(line.text);
            std::vector<TextRun>& runs = fitted.line_runs.emplace_back();
            line.ForEachRun([&](std::string_view piece, float scale) {
                runs.push_back({std::string(piece), size * scale});
            });
        }
        return fitted;
    }

    const TextFitRequest& m_request;
    const TextMeasurer& m_measure;
    Styled m_text;
};

} // namespace

FittedText FitText(const TextFitRequest& request, const TextMeasurer& measure) {
    return Fitter(request, measure).Run();
}

} // namespace vexo::engine
