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
  // 8-bit bitmaps only (others change neither the coefficients nor side).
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

 private:
  void SizeTo(int width, int height);
};
