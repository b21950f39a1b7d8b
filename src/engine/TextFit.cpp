// Text fitting: shrink to fit, then cut with an ellipsis.
#include "engine/TextFit.h"

#include <algorithm>
#include <cmath>

namespace vexo::engine {

namespace {

// Splits at `separator`, keeping empty pieces (an empty paragraph is a blank line).
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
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

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

class Fitter {
public:
    Fitter(const TextFitRequest& request, const TextMeasurer& measure)
        : m_request(request)
        , m_measure(measure) {}

    float Width(std::string_view text, float size) const { return m_measure(text, size).width; }
    float LineHeight(float size) const {
        const std::string_view sample = m_request.text.empty() ? std::string_view(" ") : m_request.text;
        return m_measure(sample, size).line_height;
    }

    // Greedy breaking at spaces. Returns false when some word alone is wider than the box
    // (that word still gets a line of its own).
    bool Wrap(float size, std::vector<std::string>* lines) const {
        bool all_fit = true;
        for (std::string_view paragraph : Split(m_request.text, '\n')) {
            std::string line;
            bool line_open = false;
            for (std::string_view word : Split(paragraph, ' ')) {
                if (word.empty()) {
                    continue;
                }
                if (!line_open) {
                    line.assign(word);
                    line_open = true;
                    all_fit = all_fit && Width(line, size) <= m_request.box_width;
                    continue;
                }
                std::string longer = line + " " + std::string(word);
                if (Width(longer, size) <= m_request.box_width) {
                    line = std::move(longer);
                    continue;
                }
                lines->push_back(std::move(line));
                line.assign(word);
                all_fit = all_fit && Width(line, size) <= m_request.box_width;
            }
            lines->push_back(std::move(line));
        }
        return all_fit;
    }

    // The lines at this size, and whether they fit the box.
    bool Layout(float size, std::vector<std::string>* lines) const {
        lines->clear();
        bool widths_fit = true;
        if (m_request.wrap) {
            widths_fit = Wrap(size, lines);
        } else {
            lines->emplace_back(m_request.text);
            widths_fit = Width(m_request.text, size) <= m_request.box_width;
        }
        const float height = LineHeight(size) * static_cast<float>(lines->size());
        return widths_fit && height <= m_request.box_height;
    }

    // The longest start of `text` that, followed by the ellipsis, fits the width; the
    // ellipsis alone when nothing of the text does; empty when not even that fits.
    std::string Shorten(std::string_view text, float size) const {
        text = TrimRight(text);
        while (true) {
            std::string candidate = std::string(text) + std::string(m_request.ellipsis);
            if (Width(candidate, size) <= m_request.box_width) {
                return candidate;
            }
            if (text.empty()) {
                return {};
            }
            text = TrimRight(text.substr(0, DropLastCodePoint(text)));
        }
    }

    // Cuts the layout at the minimum size down to the box.
    void Cut(float size, std::vector<std::string>* lines) const {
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
        FittedText fitted;
        const float top = m_request.font_size;
        const float bottom = std::min(m_request.min_font_size > 0 ? m_request.min_font_size : top, top);
        const float step = m_request.size_step > 0 ? m_request.size_step : 1;
        if (m_request.text.empty()) {
            fitted.font_size = top;
            return fitted;
        }
        const int steps = static_cast<int>(std::floor((top - bottom) / step + 1e-4f));
        for (int k = 0; k <= steps + 1; ++k) {
            const float size = k <= steps ? top - static_cast<float>(k) * step : bottom;
            if (k == steps + 1 && std::fabs(size - (top - static_cast<float>(steps) * step)) < 1e-4f) {
                break; // the last step already landed on the minimum
            }
            if (Layout(size, &fitted.lines)) {
                fitted.font_size = size;
                return fitted;
            }
        }
        fitted.font_size = bottom;
        Layout(bottom, &fitted.lines);
        Cut(bottom, &fitted.lines);
        fitted.ellipsized = true;
        return fitted;
    }

private:
    const TextFitRequest& m_request;
    const TextMeasurer& m_measure;
};

} // namespace

FittedText FitText(const TextFitRequest& request, const TextMeasurer& measure) {
    return Fitter(request, measure).Run();
}

} // namespace vexo::engine
