// An image: a picture decoded at run time (a downloaded profile picture), else a named sprite
// (an SVG under assets/art/, e.g. "splash/logo"), else a filled rounded rectangle in the node's
// colour. The fill amount shows only part of it, cut horizontally, vertically or as a radial
// sweep.
#pragma once

#include "engine/Node.h"

#include <memory>

namespace vexo::engine {

struct Picture;

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

// Where the fill starts. Horizontal: Left or Right; vertical: Bottom or Top; radial: the
// sweep starts at Bottom, Right, Top or Left and runs clockwise unless counter-clockwise.
enum class FillOrigin { Left, Right, Bottom, Top };

class Image : public Node {
public:
    explicit Image(std::string name = {}, std::string sprite = {});
    NodeKind Kind() const override { return NodeKind::Image; }

    const std::string& Sprite() const { return m_sprite; }
    void SetSprite(std::string sprite);

    // The picture shown in place of the sprite, tinted by the node's colour like a sprite and
    // stretched over the node's rectangle; null while the sprite shows. Several images may
    // share one picture, which lives as long as the last of them shows it.
    const std::shared_ptr<const Picture>& GetPicture() const { return m_picture; }
    // Null shows the sprite again; a picture must be Valid().
    void SetPicture(std::shared_ptr<const Picture> picture);
    void ClearPicture() { SetPicture(nullptr); }

    // 0..1 (clamped); only meaningful with a fill method other than None.
    float FillAmount() const { return m_fill_amount; }
    void SetFillAmount(float amount);
    FillMethod GetFillMethod() const { return m_fill_method; }
    void SetFillMethod(FillMethod method);
    FillOrigin GetFillOrigin() const { return m_fill_origin; }
    void SetFillOrigin(FillOrigin origin);
    bool FillClockwise() const { return m_fill_clockwise; }
    void SetFillClockwise(bool clockwise);

    // Corner radius of a sprite-less panel, in canvas units.
    float CornerRadius() const { return m_corner_radius; }
    void SetCornerRadius(float radius);

    // The part of the local rectangle that the fill shows, for horizontal and vertical fills.
    Rect FilledRect() const;

private:
    std::string m_sprite;
    std::shared_ptr<const Picture> m_picture;
    float m_fill_amount = 1;
    FillMethod m_fill_method = FillMethod::None;
    FillOrigin m_fill_origin = FillOrigin::Left;
    bool m_fill_clockwise = true;
    float m_corner_radius = 0;
};

} // namespace vexo::engine
