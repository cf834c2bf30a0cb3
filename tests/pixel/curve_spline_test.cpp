// The natural cubic spline of the curves control.
#include "pixel/curve_spline.h"

#include <gtest/gtest.h>

namespace {

// With h = 1 and natural ends, the second-derivative system is 4 c1 = 3 × ((0 - 1) - (1 - 0)) =
// -6. At x = 0.25 the first piece gives 0.375 - 0.0078125. At -3 that same cubic would give 9, yet
// 0 is expected, so x outside the points is not extrapolated.
TEST(CurveSpline, ThreePointsGiveTheHandWorkedNaturalCubic) {
  // Through (0,0) (1,1) (2,0): c1 = -1.5, so on [0,1] the curve is
  // 1.5 t - 0.5 t^3 and on [1,2] 1 - 1.5 t^2 + 0.5 t^3.
  TCurveDSplinevector s;
  BuildCurveSpline({{0, 0}, {1, 1}, {2, 0}}, s);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_DOUBLE_EQ(s[0].b, 1.5);
  EXPECT_DOUBLE_EQ(s[0].c, 0);
  EXPECT_DOUBLE_EQ(s[0].d, -0.5);
  EXPECT_DOUBLE_EQ(s[1].b, 0);
  EXPECT_DOUBLE_EQ(s[1].c, -1.5);
  EXPECT_DOUBLE_EQ(s[1].d, 0.5);
  EXPECT_DOUBLE_EQ(s[1].x, 1);
  EXPECT_DOUBLE_EQ(s[1].y, 1);
  const struct {
    double x, y;
  } cases[] = {{0.5, 0.6875}, {1.5, 0.6875}, {1, 1}, {0.25, 0.3671875}, {-3, 0}, {7, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(EvalCurveSpline(s, c.x), c.y) << "x = " << c.x;
}

// Checks that the curve passes through each point and joins its neighbours with matching value,
// slope and curvature, and that the curvature is 0 at both ends.
TEST(CurveSpline, IsSmoothThroughEveryPointAndNaturalAtBothEnds) {
  const TCurveDoublePointsarray pts = {{0, 0}, {18.3453, 3.2278}, {42.1942, 14.5253}, {75.2158, 50.0316},
                                       {165.1079, 187.2152}, {213.7230, 238.8607}, {240, 251}, {255, 255}};
  TCurveDSplinevector s;
  BuildCurveSpline(pts, s);
  ASSERT_EQ(s.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_NEAR(EvalCurveSpline(s, pts[i].x), pts[i].y, 1e-9) << i;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const double h = s[i + 1].x - s[i].x;
    // The segment's cubic reaches the next point with the next slope and curvature.
    EXPECT_NEAR(s[i].y + h * (s[i].b + h * (s[i].c + h * s[i].d)), s[i + 1].y, 1e-9) << i;
    // Slope and curvature are compared with the next entry only between inner segments. For the
    // last segment, only its zero end curvature is checked.
    if (i + 2 < s.size()) {
      EXPECT_NEAR(s[i].b + 2 * s[i].c * h + 3 * s[i].d * h * h, s[i + 1].b, 1e-9) << i;
      EXPECT_NEAR(2 * s[i].c + 6 * s[i].d * h, 2 * s[i + 1].c, 1e-9) << i;
    } else {
      EXPECT_NEAR(2 * s[i].c + 6 * s[i].d * h, 0, 1e-9) << "curvature at the last point";
    }
  }
  EXPECT_DOUBLE_EQ(s[0].c, 0);
}

TEST(CurveSpline, PointsOnALineGiveTheLine) {
  TCurveDSplinevector s;
  BuildCurveSpline({{0, 10}, {50, 60}, {100, 110}, {255, 265}}, s);
  for (double x : {0.0, 3.3, 49.9, 77.7, 200.0, 254.9}) EXPECT_NEAR(EvalCurveSpline(s, x), x + 10, 1e-9) << x;
}

// The two-point spline is a straight line. On the steep one, the slope is 31, so x = 5 gives -10 +
// 155 = 145, and the ends -10 and 300 clamp to 0 and 255.
TEST(CurveSpline, ByteValuesRoundHalvesToEvenAndClamp) {
  TCurveDSplinevector line;
  BuildCurveSpline({{0, 0}, {255, 255}}, line);
  const struct {
    double x;
    int v;
  } cases[] = {{2.5, 2}, {3.5, 4}, {3.6, 4}, {254.5, 254}};
  for (const auto& c : cases) EXPECT_EQ(EvalCurveSplineByte(line, c.x), c.v) << c.x;
  TCurveDSplinevector steep;
  BuildCurveSpline({{0, -10}, {10, 300}}, steep);
  EXPECT_EQ(EvalCurveSplineByte(steep, 0), 0);
  EXPECT_EQ(EvalCurveSplineByte(steep, 10), 255);
  EXPECT_EQ(EvalCurveSplineByte(steep, 5), 145);
}

TEST(CurveSpline, RepeatedXIsDroppedAndTinyInputsStayDefined) {
  TCurveDSplinevector s;
  // Both (0, 50) and (5, 99) are dropped: the first repeats x = 0 and the second lies left of 10.
  // This leaves the line from (0, 0) to (10, 10).
  BuildCurveSpline({{0, 0}, {0, 50}, {10, 10}, {5, 99}}, s);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(EvalCurveSpline(s, 5), 5);
  BuildCurveSpline({{7, 42}}, s);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_DOUBLE_EQ(EvalCurveSpline(s, 0), 0) << "a lone point makes a curve of 0";
  EXPECT_DOUBLE_EQ(EvalCurveSpline(s, 7), 0);
  EXPECT_DOUBLE_EQ(EvalCurveSpline(s, 100), 0);
  BuildCurveSpline({}, s);
  EXPECT_TRUE(s.empty());
  EXPECT_DOUBLE_EQ(EvalCurveSpline(s, 5), 0);
}

// Values that land on a half show the order of the arithmetic: the
// second-derivative elimination and, at a knot, the end of the segment
// before it.
TEST(CurveSpline, HalvesComeOutOfTheEliminationAndTheSegmentEndingAtAKnot) {
  const struct {
    TCurveDoublePointsarray points;
    double x;
    int byte;
  } cases[] = {
      {{{0, 0}, {51, 99}, {255, 255}}, 204, 238},
      {{{0, 0}, {15, 42}, {255, 255}}, 135, 230},
      {{{0, 203.5}, {191, 105.5}, {255, 44}}, 191, 105},
  };
  // In the third case, 105.5 would round half-to-even to 106. The expected 105 means the previous
  // segment's value at the knot comes out just below the half.
  for (const auto& c : cases) {
    TCurveDSplinevector s;
    BuildCurveSpline(c.points, s);
    EXPECT_EQ(EvalCurveSplineByte(s, c.x), c.byte) << "x " << c.x;
  }
}

}  // namespace
