#pragma once
// Helpers every pixel-library module walks pictures with: bytes per pixel,
// clipping, clamping, block copies that keep the platform's rules for the
// 4th byte, and fills. They work on row pointers; none calls the canvas per
// pixel.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/types.h"

namespace pixel {

constexpr uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
constexpr int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Rounded (halves to even) after clamping to [lo, hi]; a value that is not a
// number gives lo. For formulas whose inputs may lie far outside any range
// a conversion to int could hold.
inline int RoundClamped(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return Round(v);
}

// 3 for pf24bit, 4 for pf32bit, 0 for the other formats.
inline int ColorBytesPerPixel(const TBitmap& bmp) {
  switch (bmp.PixelFormat()) {
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

// Sets pf24bit unless the bitmap is already 24- or 32-bit; returns the bytes
// per pixel (3 or 4). For operations that change the colour bytes only.
inline int EnsureColorFormat(TBitmap& bmp) {
  if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) bmp.SetPixelFormat(pf24bit);
  return ColorBytesPerPixel(bmp);
}

// For the operations that make the picture 24-bit before they start: a
// 32-bit picture loses its 4th byte, as any other format is converted.
inline int SetColor24(TBitmap& bmp) {
  if (bmp.PixelFormat() != pf24bit) bmp.SetPixelFormat(pf24bit);
  return 3;
}

// The rectangle clipped to a bitmap (empty rectangles come back as {}).
inline TRect ClipToBitmap(const TRect& r, const TBitmap& bmp) {
  return IntersectRect(r, TRect{0, 0, bmp.Width(), bmp.Height()});
}

// Calls fn(row pointer) for rows top .. bottom - 1 through the scan lines, so
// that a row outside the bitmap raises the bitmap's exception after the rows
// before it are done. When `writes` is set and a row was reached, the bitmap
// is told of its change, also when the walk ends in the exception.
template <class F>
void WalkRows(TBitmap& bmp, int top, int bottom, bool writes, F&& fn) {
  int y = top;
  try {
    for (; y < bottom; ++y) fn(bmp.ScanLine(y));
  } catch (...) {
    if (writes && y > top) bmp.Changed();
    throw;
  }
  if (writes && y > top) bmp.Changed();
}

// Draws source into target with its top-left corner at (x, y), clipped, as a
// plain source copy: 32 -> 32 copies all four bytes, 24 -> 32 writes 0 into
// the 4th byte, 32 -> 24 drops it. Other formats (or a canvas copy mode
// other than a plain copy) go through the target's canvas.
void DrawBitmapAt(TBitmap& target, int x, int y, const TBitmap& source);

// Fills a rectangle (clipped) with a colour the way a solid brush does:
// colour bytes set, 4th byte 0 at 32 bits. Other formats use the canvas.
void FillRectColor(TBitmap& bmp, const TRect& r, TColor color);

// A 24-bit copy of any bitmap (the platform's format conversion).
void CopyAs24(const TBitmap& source, TBitmap& copy);

}  // namespace pixel
