/*
 * Turns the few points of a hint line into a denser Catmull-Rom curve and writes it back into the
 * caller's line, with one width for both ends. SetPositions fills the line and hands it to
 * SetHint, which keeps a copy of the raw points, compares them and calls Smooth.
 */
#include "match/CurvedLineRenderer.h"

#include <algorithm>
#include <cmath>

namespace vexo::match {

namespace {

LinePoint Reflect(const LinePoint& centre, const LinePoint& other) {
    return LinePoint{2 * centre.x - other.x, 2 * centre.y - other.y, 2 * centre.z - other.z};
}

float Distance(const LinePoint& a, const LinePoint& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// At t = 0 this gives p1 and at t = 1 it gives p2; p0 and p3 only bend the stretch between them.
float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f *
           (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
}

} // namespace

std::vector<LinePoint> CurvedLineRenderer::Smooth(std::span<const LinePoint> points, float segment_size) {
    if (points.size() < 2) {
        return {points.begin(), points.end()};
    }
    std::vector<LinePoint> curve;
    const std::size_t last = points.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const LinePoint& p1 = points[i];
        const LinePoint& p2 = points[i + 1];
        // The ends get a mirrored neighbour so the curve leaves and enters them straight.
        const LinePoint p0 = i > 0 ? points[i - 1] : Reflect(p1, p2);
        const LinePoint p3 = i + 2 <= last ? points[i + 2] : Reflect(p2, p1);
        const float length = Distance(p1, p2);
        int steps = 1;
        // A stretch of length 1 at segment size 0.15 gives ceil(6.67) = 7 steps. A size of zero or
        // below, or a length that is not finite, keeps the single step. The clamp comes before the
        // cast because converting an out-of-range float to int is undefined.
        if (segment_size > 0 && std::isfinite(length)) {
            const float wanted = std::ceil(length / segment_size);
            steps = static_cast<int>(std::clamp(wanted, 1.0f, static_cast<float>(kMaxSamplesPerStretch)));
        }
        for (int step = 0; step < steps; ++step) {
            const float t = static_cast<float>(step) / static_cast<float>(steps);
            if (step == 0) {
                curve.push_back(p1);
                continue;
            }
            curve.push_back(LinePoint{CatmullRom(p0.x, p1.x, p2.x, p3.x, t),
                                      CatmullRom(p0.y, p1.y, p2.y, p3.y, t),
                                      CatmullRom(p0.z, p1.z, p2.z, p3.z, t)});
        }
    }
    curve.push_back(points[last]);
    return curve;
}

void CurvedLineRenderer::SetHint(HintLine& line) {
    linePositions = line.points;
    // The sizes must match before std::equal runs, since it is given no end for the second range.
    if (linePositions.size() != linePositionsOld.size()) {
        linePositionsOld.assign(linePositions.size(), LinePoint{});
    }
    if (std::equal(linePositions.begin(), linePositions.end(), linePositionsOld.begin())) {
        return;
    }
    line.points = Smooth(linePositions, lineSegmentSize);
    line.start_width = lineWidth;
    line.end_width = lineWidth;
}

void CurvedLineRenderer::SetPositions(std::span<const LinePoint> child_positions, HintLine& line) {
    line.points.assign(child_positions.begin(), child_positions.end());
    SetHint(line);
}

} // namespace vexo::match
