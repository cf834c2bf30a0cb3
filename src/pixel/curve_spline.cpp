// Natural cubic spline through the control points of a curve.
#include "pixel/curve_spline.h"

#include <algorithm>
#include <cmath>

void BuildCurveSpline(const TCurveDoublePointsarray& points, TCurveDSplinevector& spline) {
  spline.clear();
  for (const TCurveDoublePoint& p : points)
    if (spline.empty() || p.x > spline.back().x) spline.push_back({p.y, 0, 0, 0, p.x});
  const size_t n = spline.size();
  if (n < 2) return;

  // Second-derivative halves c_i from the tridiagonal system; c = 0 at both
  // ends makes the spline natural.
  std::vector<double> h(n - 1), mu(n, 0), z(n, 0);
  for (size_t i = 0; i + 1 < n; ++i) h[i] = spline[i + 1].x - spline[i].x;
  for (size_t i = 1; i + 1 < n; ++i) {
    const double alpha = 3 / h[i] * (spline[i + 1].y - spline[i].y) - 3 / h[i - 1] * (spline[i].y - spline[i - 1].y);
    const double l = 2 * (spline[i + 1].x - spline[i - 1].x) - h[i - 1] * mu[i - 1];
    mu[i] = h[i] / l;
    z[i] = (alpha - h[i - 1] * z[i - 1]) / l;
  }
  for (size_t j = n - 1; j-- > 0;) {
    TCurveSplineSegment& s = spline[j];
    const TCurveSplineSegment& next = spline[j + 1];
    s.c = z[j] - mu[j] * next.c;
    s.b = (next.y - s.y) / h[j] - h[j] * (next.c + 2 * s.c) / 3;
    s.d = (next.c - s.c) / (3 * h[j]);
  }
}

double EvalCurveSpline(const TCurveDSplinevector& spline, double x) {
  if (spline.empty()) return 0;
  if (x <= spline.front().x) return spline.front().y;
  if (x >= spline.back().x) return spline.back().y;
  // The last segment whose start is at or below x.
  size_t lo = 0, hi = spline.size() - 1;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (spline[mid].x <= x)
      lo = mid;
    else
      hi = mid;
  }
  const TCurveSplineSegment& s = spline[lo];
  const double t = x - s.x;
  return s.y + t * (s.b + t * (s.c + t * s.d));
}

int EvalCurveSplineByte(const TCurveDSplinevector& spline, double x) {
  const double v = EvalCurveSpline(spline, x);
  if (!(v > 0)) return 0;  // also a value that is not a number
  if (v >= 255) return 255;
  return int(std::nearbyint(v));
}
