#pragma once
// The two-pass resampler of 32-bit platform bitmaps: all four bytes of a
// pixel (blue, green, red and the layer transparency) are resampled as
// channels, first the rows to the new width, then the columns to the new
// height. The main window resizes image layers with its "Lanczos3" entry.
//
// Weights are single precision and used as the filter gives them (not
// normalised), every channel sum is clamped to 0..255 and rounded halves to
// even. Rows are independent, so the result does not depend on how many
// threads share the work.
#include <array>

#include "platform/bitmap.h"

// A reconstruction filter: the weight at distance x (single precision).
using TResample32Function = float (*)(float x);

struct TResample32Filter {
  const char* Name;
  TResample32Function Filter;
  float Support;  // half-width beyond which the filter is 0
};

namespace resample32 {
float Sinc(float x);
float BoxFilter(float x);
float TriangleFilter(float x);
float HermiteFilter(float x);
float BellFilter(float x);
float BSplineFilter(float x);
float Lanczos3Filter(float x);
float MitchellFilter(float x);  // the cubic with B = C = 1/3
}  // namespace resample32

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell".
extern const std::array<TResample32Filter, 7> Resample32Filters;
inline constexpr int kResample32Box = 0;
inline constexpr int kResample32Triangle = 1;
inline constexpr int kResample32Lanczos3 = 5;
inline constexpr int kResample32Mitchell = 6;

// Replaces the bitmap's picture by the picture resampled to newWidth x
// newHeight; the bitmap keeps its pixel format (a 24-bit bitmap is worked on
// as 32-bit and turned back). A new width or height below 3 always uses the
// triangle filter with support 1, also when no filter is given. Nothing
// happens when the bitmap is empty, a new side is negative, or no filter is
// given for a target of 3 x 3 or more; a new side of 0 gives an empty bitmap
// of that size.
void Resample32(TBitmap& bitmap, int newWidth, int newHeight, TResample32Function filter, float support);
// The same with an entry of Resample32Filters.
void Resample32(TBitmap& bitmap, int newWidth, int newHeight, const TResample32Filter& filter);
