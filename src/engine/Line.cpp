// A polyline.
#include "engine/Line.h"

#include <algorithm>

namespace vexo::engine {

// Stores a polyline's points and width; both setters mark the tree changed, and a negative width
// becomes zero.
Line::Line(std::string name)
    : Node(std::move(name)) {}

void Line::SetPoints(std::vector<Vec2> points) {
    m_points = std::move(points);
    MarkChanged();
}

void Line::SetWidth(float width) {
    m_width = std::max(0.0f, width);
    MarkChanged();
}

} // namespace vexo::engine
