// Smoothing of the move-hint line.
#include "match/CurvedLineRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vexo::match {
namespace {

// Straight-line length in three dimensions, shared by Contains and by the spacing checks on
// neighbouring samples.
float Distance(const LinePoint& a, const LinePoint& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Matches within 1e-5 instead of exactly, because samples of a curve are computed floats and may
// miss the control point by rounding.
bool Contains(const std::vector<LinePoint>& curve, const LinePoint& point) {
    for (const LinePoint& p : curve) {
        if (Distance(p, point) < 1e-5f) {
            return true;
        }
    }
    return false;
}

TEST(CurvedLineRendererTest, SmoothCurvePassesThroughEveryPointAtTheSegmentLength) {
    const std::vector<LinePoint> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1.5f, 0}};
    const float segment = 0.15f;
    const auto curve = CurvedLineRenderer::Smooth(points, segment);
    ASSERT_GT(curve.size(), points.size());
    EXPECT_EQ(curve.front(), points.front());
    EXPECT_EQ(curve.back(), points.back());
    for (const LinePoint& point : points) {
        EXPECT_TRUE(Contains(curve, point)) << point.x << "," << point.y;
    }
    // Starts at 1 because each pass looks back at the sample before. With a segment of 0.15 the
    // upper limit is 0.24.
    for (std::size_t i = 1; i < curve.size(); ++i) {
        // Samples about one segment apart; a curve bends a little beyond its chord.
        EXPECT_LT(Distance(curve[i - 1], curve[i]), segment * 1.6f) << i;
        // A zero gap would mean a point was emitted twice, for instance where two stretches meet.
        EXPECT_GT(Distance(curve[i - 1], curve[i]), 0.0f) << i;
    }
}

TEST(CurvedLineRendererTest, StraightPointsGiveAStraightLine) {
    const std::vector<LinePoint> points{{0, 0, 0}, {0, 3, 0}};
    const auto curve = CurvedLineRenderer::Smooth(points, 0.5f);
    // Length 3 at 0.5 per segment makes 6 steps, and the starting point brings it to 7 samples.
    EXPECT_EQ(curve.size(), 7u);
    for (const LinePoint& p : curve) {
        EXPECT_NEAR(p.x, 0, 1e-6);
        EXPECT_GE(p.y, -1e-6);
        EXPECT_LE(p.y, 3 + 1e-6);
    }
}

TEST(CurvedLineRendererTest, DegenerateInput) {
    EXPECT_TRUE(CurvedLineRenderer::Smooth({}, 0.15f).empty());
    const std::vector<LinePoint> one{{1, 2, 3}};
    EXPECT_EQ(CurvedLineRenderer::Smooth(one, 0.15f), one);
    // A zero or absurd segment size still gives a bounded curve through the points.
    const std::vector<LinePoint> two{{0, 0, 0}, {1000, 0, 0}};
    // Zero cannot be used as a divisor for a sample count, so just the two end points are
    // expected.
    EXPECT_EQ(CurvedLineRenderer::Smooth(two, 0.0f).size(), 2u);
    // Length 1000 over 1e-9 would ask for about 1e12 samples. The cap limits the single stretch,
    // and the 1 is its starting point.
    EXPECT_LE(CurvedLineRenderer::Smooth(two, 1e-9f).size(),
              static_cast<std::size_t>(CurvedLineRenderer::kMaxSamplesPerStretch) + 1);
}

TEST(CurvedLineRendererTest, SetHintSmoothsALineAwayFromTheOrigin) {
    CurvedLineRenderer renderer;
    HintLine line;
    line.points = {{0, 0, 0}, {0, 0, 0}};
    renderer.SetHint(line);
    EXPECT_EQ(line.points.size(), 2u) << "a line of origin points is left alone";
    EXPECT_EQ(line.start_width, 0);

    // The same line is passed again, so its two origin points must be replaced by the smoothed
    // curve and its widths filled in.
    renderer.SetPositions(std::vector<LinePoint>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, line);
    EXPECT_GT(line.points.size(), 3u);
    EXPECT_EQ(line.start_width, renderer.lineWidth);
    EXPECT_EQ(line.end_width, renderer.lineWidth);
    EXPECT_EQ(renderer.linePositions.size(), 3u);
    EXPECT_EQ(renderer.linePositionsOld.size(), 3u);
    // The corner has to survive smoothing, not be cut off.
    EXPECT_TRUE(Contains(line.points, {1, 0, 0}));
}

} // namespace
} // namespace vexo::match
