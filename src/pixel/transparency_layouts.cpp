// Conversions between the transparency layouts: the 4th byte of a 32-bit
// layer, an 8-bit or 24-bit grey transparency picture, and the side-by-side
// layout (colour left, transparency as grey right).
#include <algorithm>

#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"

using namespace pixel;

void Tmypix::AlphaToGray(TBitmap& source, TBitmap& dest) {
  if (source.PixelFormat() != pf32bit) source.SetPixelFormat(pf32bit);  // 24 -> 32 reads as opaque
  dest.SetPixelFormat(pf24bit);
  // Every source row is written: a destination with fewer rows raises the
  // bitmap's exception after the rows before it (the source stays 32-bit).
  // Columns are kept inside the destination's row (beyond it lies other memory).
  const int w = std::min(source.Width(), dest.Width());
  int y = 0;
  try {
    for (; y < source.Height(); ++y) {
      const uint8_t* s = source.ScanLine(y);
      uint8_t* d = dest.ScanLine(y);
      for (int x = 0; x < w; ++x, s += 4, d += 3) d[0] = d[1] = d[2] = s[3];
    }
  } catch (...) {
    if (y > 0) dest.Changed();
    throw;
  }
  dest.Changed();
  source.SetPixelFormat(pf24bit);
}

void Tmypix::SplitAlpha(TBitmap& source, TBitmap& dest) {
  if (source.PixelFormat() != pf32bit) source.SetPixelFormat(pf32bit);
  dest.SetPixelFormat(pf8bit);
  dest.SetSize(source.Width(), source.Height());
  SetGrayPalette(dest);
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* s = source.ScanLine(y);
    uint8_t* d = dest.ScanLine(y);
    for (int x = 0; x < source.Width(); ++x, s += 4) d[x] = s[3];
  }
  dest.Changed();
  source.SetPixelFormat(pf24bit);
}

void Tmypix::MergeAlpha(TBitmap& picture, TBitmap& mask) {
  mask.SetPixelFormat(pf24bit);
  TBitmap merged;
  merged.Assign(picture);
  merged.SetPixelFormat(pf32bit);  // a 24-bit picture arrives opaque (4th byte 0)
  // A mask smaller than the picture ends the walk where it ends.
  const int w = std::min(merged.Width(), mask.Width());
  const int h = std::min(merged.Height(), mask.Height());
  for (int y = 0; y < h; ++y) {
    const uint8_t* m = mask.ScanLine(y);
    uint8_t* d = merged.ScanLine(y);
    for (int x = 0; x < w; ++x, m += 3, d += 4) d[3] = m[2];
  }
  picture.Assign(merged);
}

void Tmypix::AlphaToSideBySide(TBitmap& picture) {
  const int w = picture.Width(), h = picture.Height();
  TBitmap work(w, h, pf24bit);
  AlphaToGray(picture, work);  // also turns the picture into pf24bit
  picture.SetWidth(2 * w);
  DrawBitmapAt(picture, w, 0, work);
}

void Tmypix::SideBySideToAlpha(TBitmap& picture) {
  picture.SetPixelFormat(pf24bit);
  const int fullWidth = picture.Width(), h = picture.Height();
  const int w = fullWidth / 2;
  TBitmap work(w, h, pf24bit);
  // The right half (columns w to the right edge) is copied onto the whole work
  // bitmap; an odd width squeezes w + 1 columns into w without interpolation.
  const int srcWidth = fullWidth - w;
  if (w > 0) {
    std::vector<int> column(w);
    for (int x = 0; x < w; ++x) column[x] = w + int(int64_t(x) * srcWidth / w);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = picture.ScanLine(y);
      uint8_t* d = work.ScanLine(y);
      for (int x = 0; x < w; ++x, d += 3) std::memcpy(d, s + size_t(column[x]) * 3, 3);
    }
  }
  picture.SetWidth(w);
  MergeAlpha(picture, work);
}
