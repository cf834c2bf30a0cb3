#pragma once
// The Gaussian blur that the whole program shares: a kernel in 16.16 fixed
// point and a separable in-place blur of 8-bit and 24-bit bitmaps.
#include <array>
#include <cstdint>

#include "platform/bitmap.h"

// Taps run from -Size to +Size; arrays are indexed with the offset + 100
// (use Weight / Fixed for offsets -100..100).
struct TGaussianKernel {
  uint8_t Size = 1;                       // 1 to 100
  std::array<double, 201> Weights{};      // real weights before normalising
  std::array<int32_t, 201> FixedWeights{};  // scaled to sum to about 65536

  double Weight(int offset) const { return Weights[size_t(offset + 100)]; }
  int32_t Fixed(int offset) const { return FixedWeights[size_t(offset + 100)]; }
};

// Weights[j] = exp(-(j / radius)^2 / 1.5), FixedWeights the rounded share of
// 65536, Size trimmed down past the zero taps. A radius of 0 (or not a
// number) gives the identity kernel (the centre tap alone); a negative one
// the kernel of its magnitude.
void MakeGaussianKernel(TGaussianKernel& kernel, double radius);

// Blurs one line of n pixels of `channels` interleaved bytes from src into
// dst (which must not overlap); edge pixels repeat past the ends.
void GaussianBlurLine(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int n, int channels);

// Blurs a picture of w x h pixels of ch interleaved bytes given as row
// pointers: each source row blurred into its target row (the same rows for an
// in-place blur), then the target's columns. Bands run in parallel; the
// result is that of one thread. A radius of 0 copies; a negative one blurs
// by its magnitude.
void GaussianBlurRows(const uint8_t* const* srcRows, uint8_t* const* dstRows, int w, int h, int ch, double radius);

// Blurs the whole bitmap in place: rows first, then columns. Nothing for a
// radius of 0 or below or for formats other than pf8bit and pf24bit.
void GaussianBlurBitmap(TBitmap& bmp, double radius);
