#pragma once
// Fixtures of the effect tests: whole-picture comparisons and small pictures
// built from rows of colours.
#include <gtest/gtest.h>

#include <cstring>

#include "pixel_test_util.h"

namespace pixtest {

// Same size, format and pixel bytes (padding ignored).
inline ::testing::AssertionResult SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return ::testing::AssertionFailure() << "size or format differs: " << a.Width() << "x" << a.Height() << " vs "
                                         << b.Width() << "x" << b.Height();
  const size_t bytes = size_t(a.Width()) * Bpp(a);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0) {
      for (int x = 0; x < a.Width(); ++x)
        if (!(At(a, x, y) == At(b, x, y)))
          return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                               << ::testing::PrintToString(At(a, x, y)) << " vs "
                                               << ::testing::PrintToString(At(b, x, y));
    }
  return ::testing::AssertionSuccess();
}

// A w x h picture of one colour.
inline void Solid(TBitmap& bmp, int w, int h, int r, int g, int b) {
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(w, h);
  Fill(bmp, r, g, b);
}

// A 256 x 1 grey ramp: pixel x is grey x.
inline void GreyRamp(TBitmap& bmp) {
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(256, 1);
  for (int x = 0; x < 256; ++x) Put(bmp, x, 0, x, x, x);
}

// A colourful picture in which neighbouring pixels differ, for comparisons.
inline void Colourful(TBitmap& bmp, int w, int h) {
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      Put(bmp, x, y, (x * 37 + y * 11) & 255, (x * 13 + y * 29 + 60) & 255, (x * 7 + y * 3 + 120) & 255);
}

}  // namespace pixtest
