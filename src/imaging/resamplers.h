#pragma once
// The fast linear, area-coverage and black-and-white resamplers that the
// resample dispatch sends rfFastLinear .. rfProjectWB to, and the 1-bit area
// reduction of the zoomed rendering.
//
// Fixed point: a position inside a source pixel is trunc(fraction x 131072)
// (17 fractional bits). Targets are allocated by the caller at the target size,
// except that the projections make their target 1-bit themselves.
#include <cstdint>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"

constexpr int32_t kFastLinearOne = 131072;  // 1.0 in 17-bit fixed point

// rfFastLinear for ieRGB24: interpolation on enlarging axes, box averages on
// shrinking ones. Both scales exactly 1: Dest becomes a copy of Source.
void ResampleFastLinearRGB24(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress);
// The same on one 8-bit channel (ieGray8 planes).
void ResampleFastLinearGray8(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress);

// Cubic convolution (a = -1) of four samples at offsets -1, 0, 1, 2 at
// fraction t, clamped to 0 .. 255.
double CubicInterpolate4(int pm1, int p0, int p1, int p2, double t);

// Area-coverage resampling of ieRGB24 (mode 0 linear, 1 cubic interpolation
// along enlarging axes); other layouts are left alone.
void ResampleAreaInterpolated(TIEBitmap& source, TIEBitmap& dest, int mode, const TIEProgressRec& progress);

// Black-and-white projections into a 1-bit Dest (reallocated as ieBW1 at its
// size when it is not). WhiteWins: a target is white when any pixel of its
// area is white; otherwise it is black when any pixel is black.
void ProjectRGB24ToBW(TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress);
void ProjectBWToBW(TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress);

// ieBW1 to grey (ieRGB24 Dest): interpolation when an axis enlarges, the area
// reduction when both shrink; at 1:1 Dest becomes a 1-bit copy.
void ResampleBWFastToGray(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress);

// The source rectangle x1..x2, y1..y2 (inclusive) of an ieBW1 picture reduced
// into the whole ieRGB24 Dest as grey (255 x set bits div pixels per window).
void ReduceBWRectToGray(TIEBitmap& source, int x1, int y1, TIEBitmap& dest, int y2, int x2);
