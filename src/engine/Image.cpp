// An image with picture or sprite, tint and fill amount.
#include "engine/Image.h"

#include "engine/Picture.h"

#include <algorithm>
#include <cassert>

namespace vexo::engine {

Image::Image(std::string name, std::string sprite)
    : Node(std::move(name))
    , m_sprite(std::move(sprite)) {
    // A panel stops taps from reaching what lies below it.
    SetRaycastTargetDefault(true);
}

void Image::SetSprite(std::string sprite) {
    if (m_sprite == sprite) {
        return;
    }
    m_sprite = std::move(sprite);
    MarkChanged();
}

void Image::SetPicture(std::shared_ptr<const Picture> picture) {
    assert((picture == nullptr || picture->Valid()) && "a picture's pixels must match its size");
    // Compares pointers, not pixels: another Picture object with equal content still counts as a
    // change.
    if (m_picture == picture) {
        return;
    }
    m_picture = std::move(picture);
    MarkChanged();
}

void Image::SetFillAmount(float amount) {
    // Clamped before the comparison, so setting 1.5 on a full image changes nothing and marks
    // nothing.
    amount = std::clamp(amount, 0.0f, 1.0f);
    if (m_fill_amount == amount) {
        return;
    }
    m_fill_amount = amount;
    MarkChanged();
}

void Image::SetFillMethod(FillMethod method) {
    m_fill_method = method;
    MarkChanged();
}

void Image::SetFillOrigin(FillOrigin origin) {
    m_fill_origin = origin;
    MarkChanged();
}

void Image::SetFillClockwise(bool clockwise) {
    m_fill_clockwise = clockwise;
    MarkChanged();
}

void Image::SetCornerRadius(float radius) {
    m_corner_radius = std::max(0.0f, radius);
    MarkChanged();
}

Rect Image::FilledRect() const {
    Rect r = LocalRect();
    switch (m_fill_method) {
    case FillMethod::Horizontal: {
        const float w = r.w * m_fill_amount;
        // The shift needs the full width, so it comes before r.w is overwritten. For x -300, width
        // 600 and amount 0.25, w is 150 and x becomes 150, which leaves the right edge at 300.
        if (m_fill_origin == FillOrigin::Right) {
            r.x += r.w - w;
        }
        r.w = w;
        break;
    }
    case FillMethod::Vertical: {
        const float h = r.h * m_fill_amount;
        // With y pointing up, r.y is the lower edge: a fill from the bottom keeps it, a fill from
        // the top moves it up.
        if (m_fill_origin == FillOrigin::Top) {
            r.y += r.h - h;
        }
        r.h = h;
        break;
    }
    // A radial sweep is no rectangle, so the whole rectangle is returned and the fill amount is
    // left to the caller.
    case FillMethod::None:
    case FillMethod::Radial360:
        break;
    }
    return r;
}

} // namespace vexo::engine
