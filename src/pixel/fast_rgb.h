#pragma once
// TFastRGB: a 24-bit picture with direct row access and ten operations for
// drawing, scaling, copying and tiling it; TFastBMP keeps it in a platform
// bitmap, whose canvas stands for the picture's device context. The
// antialiased drawing component draws into two such pages.
//
// The rows lie bottom-up in one block, as in a device-independent bitmap:
// Rows()[0] is the picture's bottom row, and picture row y (0 at the top) is
// Line(y) = Rows()[Height - 1 - y].
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

// A pixel in memory order: blue, green, red.
using TFastColor = TRGBTriple;

constexpr TFastColor MakeFastColor(uint8_t red, uint8_t green, uint8_t blue) { return {blue, green, red}; }
constexpr TFastColor ColorToFastColor(TColor c) { return ColorToTriple(c); }

class TFastRGB {
 public:
  virtual ~TFastRGB() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes per row, ((Width x 24 + 31) div 32) x 4; Gap is Width mod 4.
  int RowSize() const { return rowSize_; }
  int Gap() const { return width_ % 4; }
  int64_t Size() const { return int64_t(rowSize_) * height_; }
  bool Empty() const { return width_ < 1 || height_ < 1; }
  // Row addresses in memory order (bottom row first).
  const std::vector<uint8_t*>& Rows() const { return rows_; }
  // Picture row y, 0 at the top.
  uint8_t* Line(int y) { return rows_[size_t(height_ - 1 - y)]; }
  const uint8_t* Line(int y) const { return rows_[size_t(height_ - 1 - y)]; }

  // The ten operations. "dc" is the canvas of the target picture; "rop" is a
  // block-copy mode. Nothing happens for an unchanged size.
  virtual void SetSize(int width, int height) = 0;
  virtual void DrawAt(TCanvas& dc, int x, int y, TCopyMode rop) = 0;
  virtual void StretchTo(TCanvas& dc, int x, int y, int width, int height, TCopyMode rop) = 0;
  virtual void DrawPart(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY,
                        TCopyMode rop) = 0;
  virtual void StretchPart(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY,
                           int sourceWidth, int sourceHeight, TCopyMode rop) = 0;
  // Covers width x height at (x, y) with copies of the picture side by side.
  virtual void TileOnto(TCanvas& dc, int x, int y, int width, int height) = 0;
  // Scale into the destination's size.
  virtual void ResizeNearest(TFastRGB& dest) = 0;
  virtual void ResizeBilinear(TFastRGB& dest) = 0;
  // Copies a block of this picture at (sourceX, sourceY) to (x, y) of dest.
  virtual void CopyBlock(TFastRGB& dest, int x, int y, int width, int height, int sourceX, int sourceY) = 0;
  // Covers the whole destination with copies of the picture from its origin.
  virtual void TileInto(TFastRGB& dest) = 0;

 protected:
  int width_ = 0, height_ = 0, rowSize_ = 0;
  std::vector<uint8_t*> rows_;
};

class TFastBMP : public TFastRGB {
 public:
  TFastBMP();

  // Takes the size and pixels of a platform bitmap (any format, converted).
  void ImportHandle(const TBitmap& source);
  // The picture as a platform bitmap (pf24bit); its canvas is the device
  // context. Callers that resize it directly must call SetSize instead.
  TBitmap& Bitmap() { return bmp_; }
  const TBitmap& Bitmap() const { return bmp_; }

  void SetSize(int width, int height) override;
  void DrawAt(TCanvas& dc, int x, int y, TCopyMode rop) override;
  void StretchTo(TCanvas& dc, int x, int y, int width, int height, TCopyMode rop) override;
  void DrawPart(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY, TCopyMode rop) override;
  void StretchPart(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                   int sourceHeight, TCopyMode rop) override;
  void TileOnto(TCanvas& dc, int x, int y, int width, int height) override;
  void ResizeNearest(TFastRGB& dest) override;
  void ResizeBilinear(TFastRGB& dest) override;
  void CopyBlock(TFastRGB& dest, int x, int y, int width, int height, int sourceX, int sourceY) override;
  void TileInto(TFastRGB& dest) override;

 private:
  // Row table and sizes from the bitmap.
  void Rebuild();

  TBitmap bmp_;
};
