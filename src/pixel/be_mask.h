#pragma once
// TBEMask: an 8-bit weight map placed in a picture, 255 fully affected and 0
// untouched (the opposite sense of the editor's selection mask). Masks are
// built from a picture (brightness, contours, colour, saturation, or block
// statistics that find shadows, midtones, highlights and flat areas),
// refined, and used to blend a processed copy back into the picture.
#include <array>
#include <cstdint>
#include <vector>

#include "pixel/bitmap_editor.h"
#include "platform/parallel.h"

// Rows of cells, [row][column].
using TbeMaskarray = std::vector<std::vector<uint8_t>>;
// Block values, [block column][block row].
using TBeMaskCoeffArray = std::vector<std::vector<uint8_t>>;

// Brightness weights of the mask builders per pixel byte (blue, green, red).
inline constexpr std::array<float, 3> TbeMaskWeights{0.04f, 0.64f, 0.32f};
// The sum over a pixel's colour bytes of Round(byte * weight); an 8-bit
// pixel's byte is its own grey.
uint8_t MaskGreyValue(const uint8_t* pixel, int colourBytes);

// Cells sized to height rows of width * bytes-per-pixel bytes, the scan
// lines copied (8, 16, 24 or 32 bits; other formats: nothing).
void BitmapToMaskArray(TbeMaskarray& cells, const TBitmap& bmp);
// For a bitmap already of 8, 16, 24 or 32 bits: sized to the cells, rows copied.
void MaskArrayToBitmap(TBitmap& bmp, const TbeMaskarray& cells);
void SetGreyPalette(TBitmap& bmp);
// 24- and 32-bit bitmaps become 8-bit grey-palette bitmaps of their grey values.
void ConvertToGrey8(TBitmap& bmp);

class TBEMask {
 public:
  TbeMaskarray FMask;
  int FWidth = 0, FHeight = 0;
  int FDepth = 8;  // 8: cells 0..255; 1: cells 0/1
  int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;

  void SetLeft(int value);
  void SetTop(int value);

  // Nothing unless the bitmap is 8-bit.
  void LoadFromBitmap(const TBitmap& bmp);
  // The bitmap becomes an 8-bit grey picture of the cells.
  void SaveToBitmap(TBitmap& bmp) const;

  // Builders: cells sized to the bitmap, depth 8.
  // Cell = mean of all the pixel's bytes; invert 1 gives 255 minus that, any
  // value other than 0 or 1 leaves the cells 0. Keeps FLeft and FTop.
  void MakeFromBrightness(const TBitmap& bmp, int invert);
  void MakeContourMask(const TBitmap& bmp, int invert);
  void MakeFromColor(const TBitmap& bmp, TColor colour, bool invert, bool useSaturation, double tolerance);
  void MakeFromSaturation(const TBitmap& bmp, bool invert);
  // Block-statistics builders; all place the mask at (0, 0). MakeBlockMask
  // builds the mask of an area of the picture (the same as a builder given a
  // copy of the area) with one of the modes below.
  enum { kbmShadows = 0, kbmHighlights = 1, kbmMidtones = 2, kbmSoftShadows = 3, kbmFlatAreas = 4 };
  void MakeBlockMask(const TBitmap& bmp, const TbeArea& area, int mode, int blockSize, bool invert);
  void MakeFlatAreasMask(const TBitmap& bmp, int blockSize, bool invert);
  void MakeShadowsMask(const TBitmap& bmp, int blockSize, bool invert);
  void MakeMidtonesMask(const TBitmap& bmp, int blockSize, bool invert);
  void MakeHighlightsMask(const TBitmap& bmp, int blockSize, bool invert);
  void MakeSoftShadowsMask(const TBitmap& bmp, int blockSize, bool invert);

  // The grey working copy of the block builders: at most max(300, half the
  // original) on the longer side.
  static void ReduceToGrey(TBitmap& dest, const TBitmap& source);
  // Nearest-neighbour resample into an 8-bit grey picture; nothing for an
  // unsupported or empty bitmap, a side below 1 or an unchanged size.
  static void ResampleToGrey(TBitmap& bmp, int newWidth, int newHeight);
  // Mode 0 shadows, 1 highlights, 2 midtones, 3 soft shadows, 4 flat areas;
  // 8-bit bitmaps only (others leave the coefficients empty).
  static void BlockStatistics(TBeMaskCoeffArray& coefficients, int& side, bool invert, int mode, int size,
                              const TBitmap& bmp);

  void Invert();
  void Blur(double radius);
  // Fills cells enclosed by set cells along both their row and their column.
  void FillHoles();

  // Blends Source into Target through the cells: a cell of 255 at opacity
  // 255 takes the blend, 0 keeps the Target. Relative reads Source from its
  // own origin at the mask's first cell; otherwise at the same place.
  void MergeThroughMask(TBitmap& target, const TBitmap& source, bool relative, TBEBlendMode mode,
                        int opacity) const;
  // The merge of a processed copy that is a function of each pixel alone,
  // without the copy: process(in, out) writes the processed bytes of one
  // pixel. Same result as MergeThroughMask (not relative) with that copy.
  template <typename Process>
  void MergeProcessed(TBitmap& target, TBEBlendMode mode, int opacity, Process process) const;

 private:
  void SizeTo(int width, int height);
};

namespace be {

// One pixel of a merge: target t blended with source s through a cell.
inline void MergePixel(uint8_t* t, const uint8_t* s, int bpp, int cell, int opacity, TBEBlendMode mode, bool whole) {
  // The share of the target kept.
  const int weight = ((255 - cell) * opacity + (255 - opacity) * 255) / 255;
  if (whole) {
    TbePixel tp, sp;
    for (int i = 0; i < bpp; ++i) {
      tp[i] = t[i];
      sp[i] = s[i];
    }
    const TbePixel xp = Tbitmapeditor::BlendColors(tp, sp, bpp < 3 ? bpp : 3, mode, 0);
    for (int i = 0; i < bpp; ++i) t[i] = Tbitmapeditor::BlendBytes(tp[i], xp[i], 0, weight);
  } else {
    for (int i = 0; i < bpp; ++i) t[i] = Tbitmapeditor::BlendBytes(t[i], s[i], mode, weight);
  }
}

}  // namespace be

template <typename Process>
void TBEMask::MergeProcessed(TBitmap& target, TBEBlendMode mode, int opacity, Process process) const {
  const TbePixelFormatCode code = GetPixelFormatCode(target);
  if (code == kbeUnsupported || FWidth < 1 || FHeight < 1) return;
  const int bpp = code + 1;
  opacity = opacity < 0 ? 0 : (opacity > 255 ? 255 : opacity);
  const int x0 = FLeft > 0 ? FLeft : 0, y0 = FTop > 0 ? FTop : 0;
  const int x1 = FRight < target.Width() - 1 ? FRight : target.Width() - 1;
  const int y1 = FBottom < target.Height() - 1 ? FBottom : target.Height() - 1;
  if (x1 < x0 || y1 < y0) return;
  const bool whole = IsWholePixelMode(mode);
  ParallelRowsByPixels(y0, y1 + 1, x1 - x0 + 1, [&](int r0, int r1) {
    uint8_t s[4];
    for (int y = r0; y < r1; ++y) {
      uint8_t* t = target.ScanLine(y) + size_t(x0) * bpp;
      const uint8_t* cell = FMask[size_t(y - FTop)].data() + (x0 - FLeft);
      for (int x = x0; x <= x1; ++x, t += bpp, ++cell) {
        process(t, s);
        be::MergePixel(t, s, bpp, *cell, opacity, mode, whole);
      }
    }
  });
  target.Changed();
}
