#pragma once
// What every bitmap-editor operation does before it walks an area: the format
// check, the byte layout and the clipped area; and pixel loads and stores.
#include <cstdint>
#include <memory>
#include <vector>

#include "pixel/bitmap_editor.h"
#include "platform/pixel_memory.h"

namespace be {

struct TWalk {
  TbePixelLayout L;
  TbeArea A;  // clipped; Bottom < Top when nothing is left
  int Width() const { return A.Right - A.Left + 1; }
  bool Empty() const { return A.Bottom < A.Top; }
};

// False when the bitmap's format is unsupported or it is empty: the operation
// then returns at once. An area clipped to nothing gives an empty walk.
inline bool Prepare(const TBitmap& bmp, const TbeArea& area, bool colourBytesOnly, TWalk& w) {
  const TbePixelFormatCode code = GetPixelFormatCode(bmp);
  if (code == kbeUnsupported || bmp.Width() < 1 || bmp.Height() < 1) return false;
  w.L = GetPixelLayout(code, colourBytesOnly);
  w.A = ClipAreaToBitmap(area, bmp.Width(), bmp.Height());
  if (w.A.Left > w.A.Right || w.A.Top > w.A.Bottom) w.A.Bottom = w.A.Top - 1;
  return true;
}

// The first n bytes of a pixel (the others 0), and back.
inline TbePixel LoadPixel(const uint8_t* p, int n) {
  TbePixel r;
  for (int i = 0; i < n; ++i) r[i] = p[i];
  return r;
}
inline void StorePixel(uint8_t* p, const TbePixel& v, int n) {
  for (int i = 0; i < n; ++i) p[i] = v[i];
}

// dst (of src's format and palette) = src resized nearest-neighbour: row r
// from source row Trunc(r * height / newHeight), columns likewise. Sizes >= 1.
void SampleNearest(const TBitmap& src, TBitmap& dst, int newWidth, int newHeight);

// A working copy of pixels in tight rows. Not cleared: its users write every
// byte before they read it, so its block may be one given back earlier (no
// fill and no page faults of fresh memory).
struct TWorkPlane {
  int W = 0, H = 0, Bpp = 0;
  TPixelMemory Data;
  std::vector<uint8_t*> Rows;
  TWorkPlane() = default;
  TWorkPlane(int w, int h, int bpp) { Allocate(w, h, bpp); }
  void Allocate(int w, int h, int bpp) {
    W = w;
    H = h;
    Bpp = bpp;
    Data = TPixelMemory::Uninitialised(size_t(w) * size_t(h) * size_t(bpp));
    Rows.resize(size_t(h));
    for (int y = 0; y < h; ++y) Rows[size_t(y)] = Data.Data() + size_t(y) * size_t(w) * size_t(bpp);
  }
  uint8_t* Row(int y) const { return Rows[size_t(y)]; }
};

// Red, green and blue of a pixel of bpp bytes; bytes a small pixel lacks
// count as 0.
inline void PixelRGB(const uint8_t* p, int bpp, int& red, int& green, int& blue) {
  blue = p[0];
  green = bpp > 1 ? p[1] : 0;
  red = bpp > 2 ? p[2] : 0;
}

// Halves to even for non-negative num / positive den, exactly.
inline int RoundDiv(int num, int den) {
  const int q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1))) return q + 1;
  return q;
}

}  // namespace be
