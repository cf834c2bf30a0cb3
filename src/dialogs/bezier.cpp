/*
 * Turns a cubic Bezier curve into a polyline by recursive midpoint subdivision. The constructor
 * converts the four control points into power-form coefficients per coordinate, exact in 64 bits
 * and then kept as floats, and stores P0 as the first point. BezierSubdivide evaluates an
 * interval's ends and middle and either appends the rounded end or recurses on both halves.
 * BezierToPolyline runs one flattening over t from 0 to 1, then appends P3 exactly and moves the
 * array out.
 */
#include "dialogs/bezier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// Polynomial coefficients of one coordinate: 64-bit integers, so that
// control points anywhere in the 32-bit range cannot overflow.
struct Coefficients {
  int64_t a, b, c, d;
};

Coefficients Polynomial(int64_t p0, int64_t p1, int64_t p2, int64_t p3) {
  // B(t) = a t^3 + b t^2 + c t + d. For example, control values 0, 0, 0, 3 give a = 3 and b = c =
  // d = 0, so the coordinate is 3t^3.
  return {3 * p1 + p3 - p0 - 3 * p2, 3 * p0 + 3 * p2 - 6 * p1, 3 * p1 - 3 * p0, p0};
}

// A curve coordinate as an integer; float error may step just past the
// 32-bit range at its edges.
int RoundCoordinate(float v) {
  // Clamping in double before the cast keeps the conversion to int defined for values past the int
  // range.
  const double r = std::nearbyint(double(v));
  return int(std::clamp(r, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

float SquaredDistance(TBezierFlattener::TCurvePoint a, TBezierFlattener::TCurvePoint b) {
  const float dx = a.X - b.X, dy = a.Y - b.Y;
  return dx * dx + dy * dy;
}

}  // namespace

TBezierFlattener::TBezierFlattener(TPoint p0, TPoint p1, TPoint p2, TPoint p3, int tolerance) {
  const Coefficients x = Polynomial(p0.X, p1.X, p2.X, p3.X), y = Polynomial(p0.Y, p1.Y, p2.Y, p3.Y);
  ax_ = float(x.a), bx_ = float(x.b), cx_ = float(x.c), dx_ = float(x.d);
  ay_ = float(y.a), by_ = float(y.b), cy_ = float(y.c), dy_ = float(y.d);
  // Squared in double, so a large tolerance cannot overflow int on the way.
  tolerance2_ = float(double(tolerance) * tolerance);
  if (tolerance2_ == 0) tolerance2_ = 1;
  // The vector's size is capacity in steps of 100; count_ is the number of points in use.
  points_.resize(100);
  points_[0] = p0;
  count_ = 1;
}

TBezierFlattener::TCurvePoint TBezierFlattener::BezierPoint(float t) const {
  const float t2 = t * t;
  const float t3 = t2 * t;
  return {float(double(ax_) * t3 + double(bx_) * t2 + double(cx_) * t + dx_),
          float(double(ay_) * t3 + double(by_) * t2 + double(cy_) * t + dy_)};
}

void TBezierFlattener::Append(TPoint p) {
  if (count_ >= int(points_.size())) points_.resize(points_.size() + 100);
  points_[size_t(count_++)] = p;
}

void TBezierFlattener::BezierSubdivide(float t0, float t1) {
  const float tm = (t0 + t1) / 2;
  const TCurvePoint p0 = BezierPoint(t0), pm = BezierPoint(tm), p1 = BezierPoint(t1);
  const bool close = SquaredDistance(pm, p0) < tolerance2_ && SquaredDistance(p1, pm) < tolerance2_ &&
                     SquaredDistance(p1, p0) < tolerance2_;
  // If tm equals either end, the interval can no longer be split in float.
  if (close || tm <= t0 || tm >= t1) {
    Append({RoundCoordinate(p1.X), RoundCoordinate(p1.Y)});
    return;
  }
  BezierSubdivide(t0, tm);
  BezierSubdivide(tm, t1);
}

void BezierToPolyline(TMyBezierPointArray& points, TPoint p0, TPoint p1, TPoint p2, TPoint p3, int tolerance) {
  TBezierFlattener f(p0, p1, p2, p3, tolerance);
  f.BezierSubdivide(0, 1);
  // The resize drops the unused slots left by the 100-step growth and adds one slot for P3.
  f.Points().resize(size_t(f.Count()) + 1);
  f.Points()[size_t(f.Count())] = p3;
  points = std::move(f.Points());
}
