#pragma once
// Rotation by any angle with interpolation: every target pixel is mapped back
// into the source and sampled bilinearly (quality 1) or bicubically (quality
// 2); points outside the source take the background. The result is larger
// than the source so that no corner is cut off. Positive angles turn the
// picture counter-clockwise.
#include <cstdint>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/types.h"

// A source of C-byte cells held in memory with a background for points
// outside it.
struct TRotateSource {
  const uint8_t* pixels = nullptr;  // rows of width x C bytes, top first
  int width = 0, height = 0, channels = 3;
  const uint8_t* background = nullptr;  // C bytes
  // The pixel (x, y), or the background outside the picture.
  const uint8_t* PixelOrBackground(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return background;
    return pixels + (size_t(y) * width + x) * channels;
  }
};

// One sample at (x, y) into out (channels bytes).
void SampleBilinear(const TRotateSource& source, double x, double y, uint8_t* out);
void SampleBicubic(const TRotateSource& source, double x, double y, uint8_t* out);

// Rotates an ieRGB24 picture in place (its size changes; the alpha channel is
// left to the caller). Progress after target row j: trunc(j x 100 / target height).
void RotateRGB24Interpolated(TIEBitmap& bitmap, TColor background, uint8_t quality, const TIEProgressRec& progress,
                             double angle);
// The same for an 8-bit plane (alpha channels), no progress.
void RotateGray8Interpolated(TIEBitmap& bitmap, uint8_t background, uint8_t quality, double angle);
