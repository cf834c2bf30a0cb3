#pragma once
// Tiny fixtures for the pixel library tests: bitmaps built from colours,
// and byte-level reads in pixel memory order.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

namespace pixtest {

struct Bgra {
  int b, g, r, a;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline void PrintTo(const Bgra& c, std::ostream* os) {
  *os << "(r " << c.r << ", g " << c.g << ", b " << c.b << ", 4th " << c.a << ")";
}

inline int Bpp(const TBitmap& bmp) { return bmp.PixelFormat() == pf32bit ? 4 : bmp.PixelFormat() == pf8bit ? 1 : 3; }

inline Bgra At(const TBitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.ScanLine(y) + size_t(x) * Bpp(bmp);
  if (Bpp(bmp) == 1) return {p[0], p[0], p[0], 0};
  return {p[0], p[1], p[2], Bpp(bmp) == 4 ? p[3] : 0};
}

inline void Put(TBitmap& bmp, int x, int y, int r, int g, int b, int a = 0) {
  uint8_t* p = bmp.ScanLine(y) + size_t(x) * Bpp(bmp);
  if (Bpp(bmp) == 1) {
    p[0] = uint8_t(r);
    return;
  }
  p[0] = uint8_t(b);
  p[1] = uint8_t(g);
  p[2] = uint8_t(r);
  if (Bpp(bmp) == 4) p[3] = uint8_t(a);
}

inline void Fill(TBitmap& bmp, int r, int g, int b, int a = 0) {
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) Put(bmp, x, y, r, g, b, a);
}

// Every pixel a different grey-ish colour: r = 10x + y, g = 10y + x, b = x + y.
inline void Pattern(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) Put(bmp, x, y, (10 * x + y) & 255, (10 * y + x) & 255, (x + y) & 255, (x * 7 + y) & 255);
}

// A grey: all three channels v.
inline Bgra Grey(int v, int a = 0) { return {v, v, v, a}; }
inline Bgra Rgb(int r, int g, int b, int a = 0) { return {b, g, r, a}; }

}  // namespace pixtest
