#pragma once
// Formulas of the light effects that the tests and the bevel of the frames
// reach directly.
#include <cstdint>

namespace light {

// a x b / c rounded to the nearest integer, halves away from zero (the
// platform's multiply-then-divide). c must not be 0.
int MulDiv(int a, int b, int c);

// How strongly a pixel at offset (dx, dy) from the centre is lit: 1 at the
// centre (or on the ray's axis), 0 at and beyond the shape's edge. Kind 0 an
// ellipse with half axes e (along the angle) and f (across it, raised to at
// least e); kind 1 a ray at the angle whose width grows with the distance
// from the centre. The angle is in degrees; pictureSpan is the picture's
// width + height. A degenerate ellipse (e = 0) lights nothing.
class LightShape {
 public:
  LightShape(int kind, double angleDegrees, double firstHalfAxis, double secondHalfAxis, double rayWidth,
             double raySpread, double pictureSpan);
  float operator()(double dx, double dy) const;

 private:
  int kind_;
  double cos_ = 0, sin_ = 0;             // ellipse
  double e2_ = 0, f2_ = 0;
  double o_ = 0, t_ = 0;                 // ray: slopes of the axis and of its normal
  double spread_ = 0, span_ = 1, width_ = 1;
};

}  // namespace light
