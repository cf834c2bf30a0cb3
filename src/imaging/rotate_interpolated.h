#pragma once
// Rotation by any angle with interpolation: every target pixel is mapped back
// into the source and sampled bilinearly (quality 1) or bicubically (quality
// 2); points outside the source take the background. The result is larger
// than the source so that no corner is cut off. Positive angles turn the
// picture counter-clockwise.
#include <cstddef>
#include <cstdint>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/types.h"

// A source of C-byte cells held in memory with a background for points
// outside it.
struct TRotateSource {
  const uint8_t* pixels = nullptr;  // the top row
  int width = 0, height = 0, channels = 3;
  const uint8_t* background = nullptr;  // C bytes
  // Bytes from a row to the one below it (negative for bottom-up rows); 0
  // for rows of width x C bytes one after the other.
  ptrdiff_t stride = 0;
  // Coordinates count from a frame of `margin` background pixels around the
  // picture.
  int margin = 0;
  // The pixel (x, y), or the background outside the picture.
  const uint8_t* PixelOrBackground(int x, int y) const {
    x -= margin;
    y -= margin;
    if (x < 0 || y < 0 || x >= width || y >= height) return background;
    return pixels + ptrdiff_t(y) * (stride != 0 ? stride : ptrdiff_t(width) * channels) + ptrdiff_t(x) * channels;
  }
};

// One sample at (x, y) into out (channels bytes).
void SampleBilinear(const TRotateSource& source, double x, double y, uint8_t* out);
void SampleBicubic(const TRotateSource& source, double x, double y, uint8_t* out);
// The samplers of the two rotations, given the point as y, x: one 24-bit
// sample (3 bytes) of a 24-bit source, one byte of an 8-bit plane.
void SampleBilinearRGB(double y, double x, const TRotateSource& source, uint8_t* out);
void SampleBicubicRGB(double y, double x, const TRotateSource& source, uint8_t* out);
void SampleBilinearGray(double y, double x, const TRotateSource& source, uint8_t* out);
void SampleBicubicGray(double y, double x, const TRotateSource& source, uint8_t* out);

// Rotates an ieRGB24 picture in place (its size changes; the alpha channel is
// left to the caller). Progress after target row j: trunc(j x 100 / target height).
// Rows run in bands on all cores (the result of one thread). The picture
// keeps its pixels until the result takes its place, without a copy.
void RotateRGB24Interpolated(TIEBitmap& bitmap, TColor background, uint8_t quality, const TIEProgressRec& progress,
                             double angle);
// The same for an 8-bit plane (alpha channels), no progress.
void RotateGray8Interpolated(TIEBitmap& bitmap, uint8_t background, uint8_t quality, double angle);
