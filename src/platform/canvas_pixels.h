#pragma once
// Pixel access shared by the canvas files. Pixels travel as packed values in
// memory order: blue in the low byte, then green, red and the 4th byte, so
// that raster operations (which are bitwise) work on the whole value at once.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace canvas_detail {

constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr uint32_t kWhiteBgr = 0x00FFFFFFu;

inline uint32_t ColorToBgr(TColor c) { return uint32_t(ColorToPacked(c)) & kRgbMask; }
inline TColor BgrToColor(uint32_t v) { return PackedToColor(TPackedBGR(v & kRgbMask)); }

// Reads pixel x of a row in any format; the 4th byte only exists at 32 bits.
uint32_t ReadPixel(const TBitmap& bmp, int bpp, const uint8_t* row, int x);

// Writer for one bitmap. Palette formats store the nearest palette entry
// (remembered per colour, since fills repeat the same few colours).
class Surface {
 public:
  explicit Surface(TBitmap& bmp);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Bpp() const { return bpp_; }
  bool Drawable() const { return width_ > 0 && height_ > 0 && bpp_ > 0; }
  uint8_t* Row(int y) { return bmp_.ScanLine(y); }

  uint32_t Get(const uint8_t* row, int x) const { return ReadPixel(bmp_, bpp_, row, x); }
  // Primitive write: the colour bytes, and 0 into the 4th byte at 32 bits.
  void Put(uint8_t* row, int x, uint32_t bgr);
  // Block-copy write: all four bytes at 32 bits.
  void PutRaw(uint8_t* row, int x, uint32_t bgra);
  // Primitive write of one colour over [x0, x1) of a row.
  void FillSpan(uint8_t* row, int x0, int x1, uint32_t bgr);
  // The colour a pixel really holds after writing bgr (palette or 5-bit loss).
  uint32_t Quantize(uint32_t bgr);

 private:
  uint8_t IndexOf(uint32_t bgr);

  TBitmap& bmp_;
  int width_, height_, bpp_;
  std::unordered_map<uint32_t, uint8_t> indexCache_;
};

// The sixteen binary raster operations of the pen, on colour bytes.
uint32_t Rop2(TPenMode mode, uint32_t pen, uint32_t dst);

// Brush hatch: true where the 8x8 pattern anchored at the bitmap origin has a line.
bool HatchBit(TBrushStyle style, int x, int y);

// The brush colour at a pixel: hatch gaps are the opaque background, white.
inline uint32_t BrushBgrAt(const TBrush& brush, int x, int y) {
  if (brush.Style == bsSolid || brush.Style == bsClear) return ColorToBgr(brush.Color);
  return HatchBit(brush.Style, x, y) ? ColorToBgr(brush.Color) : kWhiteBgr;
}

// The same with a canvas background for the hatch gaps; false where a
// transparent background leaves the gap as it is.
inline bool BrushBgrAt(const TBrush& brush, const TBackground& bg, int x, int y, uint32_t& bgr) {
  if (brush.Style == bsSolid || brush.Style == bsClear || HatchBit(brush.Style, x, y) || bg.Mode == bkmDefault) {
    bgr = BrushBgrAt(brush, x, y);
    return true;
  }
  if (bg.Mode == bkmTransparent) return false;
  bgr = ColorToBgr(bg.Color);
  return true;
}

}  // namespace canvas_detail
