// The move-hint line: a smooth curve through the hint's points, sampled about every
// `lineSegmentSize` world units. The line node itself belongs to the controller; it
// hands its points in and takes the smoothed points and widths back.
#pragma once

#include <span>
#include <vector>

namespace vexo::match {

struct LinePoint {
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const LinePoint&, const LinePoint&) = default;
};

/// The drawable state of a line: its points and its widths at both ends.
struct HintLine {
    std::vector<LinePoint> points;
    float start_width = 0;
    float end_width = 0;
};

class CurvedLineRenderer {
public:
    float lineSegmentSize = 0.15f;
    float lineWidth = 0.1f;
    std::vector<LinePoint> linePositions;
    std::vector<LinePoint> linePositionsOld;

    /// Re-smooths the line from its current points when they differ from
    /// `linePositionsOld` (a list of points at the origin once the count changes).
    void SetHint(HintLine& line);

    /// Takes the points from the world positions of the component's children, in
    /// child order, then proceeds as SetHint.
    void SetPositions(std::span<const LinePoint> child_positions, HintLine& line);

    /// A Catmull-Rom curve through every point, each stretch sampled at about
    /// `segment_size`; the first and last points are kept exactly. Fewer than two
    /// points are returned as they are.
    [[nodiscard]] static std::vector<LinePoint> Smooth(std::span<const LinePoint> points, float segment_size);

    /// Samples per stretch never exceed this, whatever the distance or segment size.
    static constexpr int kMaxSamplesPerStretch = 4096;
};

} // namespace vexo::match
