#pragma once
// The natural cubic spline of the curves control: a curve through control
// points with zero second derivative at both ends, flat outside them. The
// pixel library builds its tone curves with it too, so it has no window code
// and depends on nothing.
#include <vector>

struct TCurveDoublePoint {
  double x = 0, y = 0;
  bool operator==(const TCurveDoublePoint&) const = default;
};
// Control points, x ascending.
using TCurveDoublePointsarray = std::vector<TCurveDoublePoint>;

// One entry per point: the point's y, the three coefficients of the cubic of
// the segment that starts there (in powers of x - the point's x), and the
// point's x. The last entry's coefficients are 0.
struct TCurveSplineSegment {
  double y = 0, b = 0, c = 0, d = 0, x = 0;
};
using TCurveDSplinevector = std::vector<TCurveSplineSegment>;

// Builds the spline of the points. A point whose x does not exceed the x of
// the point kept before it is dropped (a segment needs a width). Fewer than
// two points give all-zero entries: a single point makes the curve 0.
void BuildCurveSpline(const TCurveDoublePointsarray& points, TCurveDSplinevector& spline);

// The curve at x: the first point's y at or below the first x, the last
// point's y at or above the last x, else the cubic of the segment that ends
// at the first point at or right of x. An empty spline gives 0.
double EvalCurveSpline(const TCurveDSplinevector& spline, double x);

// EvalCurveSpline rounded (halves to even) and clamped to 0..255.
int EvalCurveSplineByte(const TCurveDSplinevector& spline, double x);
