#pragma once
// Skew detection of scanned pages: the picture is reduced to a working width,
// turned into a black-and-white edge map by a Shen-Castan edge detector
// (infinite symmetric exponential smoothing, zero crossings of the
// band-limited Laplacian, adaptive gradient, hysteresis thresholds), and the
// dominant line direction is found by a Hough transform over the black
// pixels. The result, in degrees, is the angle to rotate the page by (positive
// counter-clockwise) to make its lines horizontal. Nothing in the picture changes.
#include <cstdint>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"

// Parameters of one edge detection.
struct TShenCastanParams {
  int32_t width = 0, height = 0;
  double smoothing = 0.9;       // b
  double highThreshold = 22.0;  // replaced by the estimate
  double lowThreshold = 20.0;   // replaced by the estimate
  double ratio = 0.99;          // share of plane pixels the high threshold leaves below it
  int32_t windowSize = 7;       // side of the adaptive gradient's square
  bool hysteresis = true;       // low threshold = high / 2 (else equal)
  int32_t thinning = 0;         // no thinning
  TIEProgressRec progress;      // six steps
};

// The edge map of an ieRGB24 Source into Dest as an ieBW1 picture of the same
// size, edges black. Source and Dest may be the same picture.
void ShenCastanEdges(TIEBitmap& source, TIEBitmap& dest, TShenCastanParams& params);

// Dominant line direction of an ieBW1 picture, in degrees within
// -angleRange / 2 .. angleRange / 2, in steps of 1 / round(1 / precision)
// degree (precision cut to tenths). 0 for other layouts, a precision outside
// 0.1 .. 1 and a range outside 0 .. 180; -90 when no black pixel voted.
double HoughSkewAngle(TIEBitmap& picture, const TIEProgressRec& progress, int angleRange, double precision);

// The measurement on a picture (ieBW1 or ieRGB24; other layouts give 0).
// resampleWidth < 1 or equal to the width: no reduction. 24-bit pictures are
// always edge-detected; 1-bit pictures only with edgeDetect. An empty
// picture that would be edge-detected or reduced gives 0.
double DetectSkewAngleCore(TIEBitmap& picture, int resampleWidth, int angleRange, const TIEProgressRec& progress,
                           bool edgeDetect, double precision);
