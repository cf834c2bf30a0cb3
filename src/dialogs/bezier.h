#pragma once
// Flattening of a cubic Bezier curve into a polyline for the canvas tools:
// four integer control points in, integer points out whose neighbours lie
// closer together than a tolerance. No window code, so the tools and their
// tests use it directly.
#include <vector>

#include "platform/types.h"

using TMyBezierPointArray = std::vector<TPoint>;

// Replaces the contents of `points` with the flattened curve: P0 first, then
// one rounded curve point per subdivided interval in increasing t, then P3
// exactly (so the last two entries both hold the end). A tolerance of 0
// acts as 1.
void BezierToPolyline(TMyBezierPointArray& points, TPoint p0, TPoint p1, TPoint p2, TPoint p3, int tolerance);

// The working state of one flattening, exposed for the routine's tests.
class TBezierFlattener {
 public:
  struct TCurvePoint {
    float X = 0, Y = 0;
  };

  TBezierFlattener(TPoint p0, TPoint p1, TPoint p2, TPoint p3, int tolerance);

  // The curve point at t in single precision (t^2 and t^3 rounded to single
  // precision first).
  TCurvePoint BezierPoint(float t) const;
  // Appends the end of [t0, t1] when the interval's ends and middle lie
  // within the tolerance of each other, else splits it in two. An interval
  // that float cannot halve any more is taken as it is: coordinates whose
  // float steps exceed the tolerance would otherwise recurse for ever.
  void BezierSubdivide(float t0, float t1);

  TMyBezierPointArray& Points() { return points_; }
  int Count() const { return count_; }
  // Appends a point, growing the array in steps of 100.
  void Append(TPoint p);

 private:
  float ax_, bx_, cx_, dx_, ay_, by_, cy_, dy_;
  float tolerance2_;
  TMyBezierPointArray points_;
  int count_ = 0;
};
