// A polyline through points in the node's own space, drawn with a width and the node's
// colour.
#pragma once

#include "engine/Node.h"

namespace vexo::engine {

class Line : public Node {
public:
    explicit Line(std::string name = {});
    NodeKind Kind() const override { return NodeKind::Line; }

    const std::vector<Vec2>& Points() const { return m_points; }
    void SetPoints(std::vector<Vec2> points);
    float Width() const { return m_width; }
    void SetWidth(float width);

private:
    std::vector<Vec2> m_points;
    float m_width = 8;
};

} // namespace vexo::engine
