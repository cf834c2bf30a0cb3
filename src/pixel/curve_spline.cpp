// Natural cubic spline through the control points of a curve.
#include "pixel/curve_spline.h"

#include <algorithm>
#include <cmath>

void BuildCurveSpline(const TCurveDoublePointsarray& points, TCurveDSplinevector& spline) {
  // Knots of equal x would give a segment of no width (a division by zero);
  // such points, and any that would run back, are passed over.
  std::vector<TCurveDoublePoint> knots;
  knots.reserve(points.size());
  for (const TCurveDoublePoint& p : points)
    if (knots.empty() || p.x > knots.back().x) knots.push_back(p);
  spline.assign(knots.size(), TCurveSplineSegment{});
  if (knots.size() < 2) return;  // a lone point stays all zero: the curve is 0
  const size_t n = knots.size() - 1;

  // Interior knots: the tridiagonal system of the second derivatives M,
  // eliminated forwards with M = 0 at the first knot.
  std::vector<double> q(n + 1, 0), u(n + 1, 0);
  for (size_t k = 1; k < n; ++k) {
    const double hk = knots[k].x - knots[k - 1].x;
    const double hk1 = knots[k + 1].x - knots[k].x;
    const double mu = hk1 / (hk + hk1);
    const double lambda = 1 - mu;
    const double r =
        6 * ((knots[k + 1].y - knots[k].y) / hk1 - (knots[k].y - knots[k - 1].y) / hk) / (hk + hk1);
    const double p = lambda * q[k - 1] + 2;
    q[k] = -mu / p;
    u[k] = (r - lambda * u[k - 1]) / p;
  }
  // Back substitution with M = 0 at the last knot, giving each segment its
  // cubic.
  double next = 0;  // M of knot k + 1
  for (size_t k = n; k-- > 0;) {
    const double m = q[k] * next + u[k];
    const double h = knots[k + 1].x - knots[k].x;
    TCurveSplineSegment& s = spline[k];
    s.d = (next - m) / (6 * h);
    s.c = m / 2;
    s.b = (knots[k + 1].y - knots[k].y) / h - h * (h * s.d + s.c);
    next = m;
  }
  for (size_t k = 0; k <= n; ++k) {
    spline[k].y = knots[k].y;
    spline[k].x = knots[k].x;
  }
}

double EvalCurveSpline(const TCurveDSplinevector& spline, double x) {
  if (spline.empty()) return 0;
  if (x <= spline.front().x) return spline.front().y;
  if (x >= spline.back().x) return spline.back().y;
  // The first knot at or right of x; the segment that ends there holds x
  // (a knot's own x is the end of the segment before it).
  size_t first = 0, count = spline.size();
  while (count > 0) {
    const size_t half = count / 2;
    if (x <= spline[first + half].x) {
      count = half;
    } else {
      first += half + 1;
      count -= half + 1;
    }
  }
  const TCurveSplineSegment& s = spline[first - 1];
  const double t = x - s.x;
  return s.y + s.b * t + s.c * t * t + s.d * t * t * t;
}

int EvalCurveSplineByte(const TCurveDSplinevector& spline, double x) {
  const double v = EvalCurveSpline(spline, x);
  if (!(v > 0)) return 0;  // also a value that is not a number
  if (v >= 255) return 255;
  return int(std::nearbyint(v));
}
