// Flattening of cubic Bezier curves into polylines.
#include "dialogs/bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

double Distance(TPoint a, TPoint b) { return std::hypot(double(a.X) - b.X, double(a.Y) - b.Y); }

TEST(Bezier, CurvePointsFollowTheCubicPolynomial) {
  // Control points (0,0) (10,20) (30,20) (40,0): the middle of the curve is
  // (P0 + 3 P1 + 3 P2 + P3) / 8 = (20, 15); at t = 1/4 it is
  // (27 P0 + 27 P1 + 9 P2 + P3) / 64 = (580 / 64, 720 / 64).
  TBezierFlattener f({0, 0}, {10, 20}, {30, 20}, {40, 0}, 1);
  const struct {
    float t, x, y;
  } cases[] = {{0, 0, 0}, {1, 40, 0}, {0.5f, 20, 15}, {0.25f, 9.0625f, 11.25f}};
  for (const auto& c : cases) {
    const auto p = f.BezierPoint(c.t);
    EXPECT_FLOAT_EQ(p.X, c.x) << "t = " << c.t;
    EXPECT_FLOAT_EQ(p.Y, c.y) << "t = " << c.t;
  }
}

TEST(Bezier, FourEqualPointsGiveTheStartTheRoundedEndAndTheEnd) {
  TMyBezierPointArray points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};  // replaced, not appended to
  BezierToPolyline(points, {5, -7}, {5, -7}, {5, -7}, {5, -7}, 3);
  EXPECT_EQ(points, (TMyBezierPointArray{{5, -7}, {5, -7}, {5, -7}}));
}

TEST(Bezier, ToleranceZeroActsAsOne) {
  const TPoint p0{0, 0}, p1{40, 90}, p2{120, -30}, p3{160, 60};
  TMyBezierPointArray zero, one, three;
  BezierToPolyline(zero, p0, p1, p2, p3, 0);
  BezierToPolyline(one, p0, p1, p2, p3, 1);
  BezierToPolyline(three, p0, p1, p2, p3, 3);
  EXPECT_EQ(zero, one);
  EXPECT_GT(one.size(), three.size()) << "a finer tolerance gives more points";
  for (size_t i = 1; i + 1 < one.size(); ++i) EXPECT_LE(Distance(one[i - 1], one[i]), 2.0) << i;
}

TEST(Bezier, StraightSegmentRunsForwardInStepsBelowTheTolerance) {
  TMyBezierPointArray points;
  BezierToPolyline(points, {0, 0}, {30, 0}, {70, 0}, {100, 0}, 10);
  ASSERT_GE(points.size(), 12u) << "100 pixels in steps below 10";
  EXPECT_EQ(points.front(), (TPoint{0, 0}));
  EXPECT_EQ(points[points.size() - 2], (TPoint{100, 0}));
  EXPECT_EQ(points.back(), (TPoint{100, 0}));
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    EXPECT_EQ(points[i].Y, 0) << i;
    EXPECT_GT(points[i].X, points[i - 1].X) << i;
    EXPECT_LT(points[i].X - points[i - 1].X, 10) << i;
  }
}

TEST(Bezier, EveryStepOfACurveIsShorterThanTheTolerance) {
  const struct {
    TPoint p0, p1, p2, p3;
    int tolerance;
  } cases[] = {{{0, 0}, {300, 0}, {0, 300}, {300, 300}, 3},
               {{-500, 200}, {900, -800}, {-900, 800}, {500, -200}, 7},
               {{10, 10}, {10, 10}, {400, 10}, {400, 10}, 1},
               // Long enough to need 2^22 intervals: every one of them is kept.
               {{0, 0}, {1300000, 0}, {2600000, 0}, {3900000, 0}, 1}};
  for (const auto& c : cases) {
    TMyBezierPointArray points;
    BezierToPolyline(points, c.p0, c.p1, c.p2, c.p3, c.tolerance);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points.front(), c.p0);
    EXPECT_EQ(points.back(), c.p3);
    // Each point is rounded from a curve point closer than the tolerance to
    // the one before, so rounding adds at most one pixel's diagonal.
    for (size_t i = 1; i < points.size(); ++i)
      EXPECT_LT(Distance(points[i - 1], points[i]), c.tolerance + std::sqrt(2.0)) << i;
  }
}

TEST(Bezier, ControlPointsAtTheEdgeOfTheIntegerRangeStayOnTheCurve) {
  // Near 2,000,000,000 float holds every 128th integer only, so a short run
  // there jumps by 128 and tolerance 1 cannot be met at a jump however far
  // t is halved. The subdivision must end all the same, with the points
  // forward along the run.
  const int at = 2000000000;
  TMyBezierPointArray points;
  BezierToPolyline(points, {at, 5}, {at + 100, 5}, {at + 200, 5}, {at + 300, 5}, 1);
  ASSERT_GE(points.size(), 3u);
  EXPECT_EQ(points.front(), (TPoint{at, 5}));
  EXPECT_EQ(points.back(), (TPoint{at + 300, 5}));
  for (size_t i = 1; i < points.size(); ++i) {
    ASSERT_GE(points[i].X, points[i - 1].X) << i;
    ASSERT_LE(points[i].X, at + 300) << i;
    ASSERT_EQ(points[i].Y, 5) << i;
  }

  TMyBezierPointArray extreme;
  const int lo = INT32_MIN, hi = INT32_MAX;
  BezierToPolyline(extreme, {lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}, 1000000);
  ASSERT_GE(extreme.size(), 3u);
  EXPECT_EQ(extreme.front(), (TPoint{lo, lo}));
  EXPECT_EQ(extreme.back(), (TPoint{hi, hi}));
}

}  // namespace
