#pragma once
// TIEMask: a selection or transparency mask of 1 or 8 bits per pixel with a
// bounding box of its selected pixels and a full mark.
//
// Rows have the layout of a DIB: padded to 4 bytes and kept bottom-up in one
// block (row y at (height - 1 - y) x row length). 1-bit rows are most
// significant bit first with 1 selected; 8-bit rows hold one byte per pixel,
// 0 unselected, 255 fully selected.
//
// The bounding box is inclusive; an empty box has Left = Top = INT32_MAX and
// Right = Bottom = 0. It grows with the operations that select pixels, moves
// with Translate and is recomputed by SyncBoundingBox; Fill and direct writes
// into the rows do not change it.
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/types.h"

class TIEBitmap;
class TBitmap;

class TIEMask {
 public:
  // A point whose X is this separates polygons in FillPolygons.
  static constexpr int kPolygonSeparator = 0xFFFFF;
  static constexpr int kEmptyBoxLeft = INT_MAX;

  TIEMask();
  ~TIEMask();
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  // Frees what it holds and allocates zeroed bits (bitsPerPixel 1 or 8); the
  // box is emptied and the full mark cleared. A size of 0 leaves no bits.
  void AllocBits(int width, int height, int bitsPerPixel);
  // Frees the bits; width, height, bits per pixel and row length become 0.
  // The box and the full mark stay as they were.
  void FreeBits();
  // New size keeping the top-left content; the box is lowered into the new size.
  void Resize(int width, int height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BitsPerPixel() const { return FBitsPerPixel; }
  int RowLength() const { return FRowLength; }
  bool HasBits() const { return !FBits.empty(); }

  // Row y from the top (no range check beyond the library assertions).
  uint8_t* GetScanline(int y);
  const uint8_t* GetScanline(int y) const;

  // Points outside are ignored; a non-zero value grows the box. 1-bit: set for
  // non-zero, cleared for 0; 8-bit: the low byte of the value.
  void SetPixel(int x, int y, int value);
  // 0 outside; 1-bit: the bit's own weight when set; 8-bit: the byte.
  int GetPixel(int x, int y) const;
  bool IsPointInside(int x, int y) const { return GetPixel(x, y) != 0; }

  // Every byte of the bits (row padding included) takes the low byte of value;
  // full becomes value == 255; the box is not changed.
  void Fill(int value);
  // Fill(0) and an empty box.
  void Clear();
  // True when the box is empty.
  bool IsEmpty() const { return FLeft == kEmptyBoxLeft; }
  void SyncBoundingBox();
  void SyncFull();

  // Writes pixels x1..x2 of row y: 8-bit bytes take the value, 1-bit bits are
  // set for a non-zero value and cleared for 0. x1 and x2 are clipped to the
  // row and y into the mask's rows. Returns the pixels written.
  int FillRowSpan(int value, int x1, int x2, int y);
  // Fills one or more polygons (even-odd rule); a point whose X is
  // kPolygonSeparator separates them. Ends with SyncFull.
  void FillPolygons(int value, const TPoint* points, int count);
  void FillPolygons(int value, const std::vector<TPoint>& points) {
    FillPolygons(value, points.data(), static_cast<int>(points.size()));
  }

  // Moves the box content by (dx, dy). With clip, what would leave the mask is
  // dropped (the whole old box is cleared); without clip, dx and dy are
  // reduced so that the box stays inside, and the reduced values returned.
  void Translate(int& dx, int& dy, bool clip);

  // Bounding box, inclusive.
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  // The box as a right/bottom-exclusive rectangle (empty rectangle when empty).
  TRect BoundingRect() const;

  // True when every pixel is known to be fully selected.
  bool Full() const { return FFull; }
  void SetFull(bool full) { FFull = full; }

  // Raw block, bottom row first (RowLength() x Height() bytes).
  uint8_t* Bits() { return FBits.data(); }
  const uint8_t* Bits() const { return FBits.data(); }

  // Drawing for an image view. DrawInverted inverts the target where a 1-bit
  // mask is selected: the mask's source rectangle is stretched onto the
  // destination rectangle of the target (nearest sampling).
  void DrawInverted(TBitmap& target, const TRect& dest, const TRect& source) const;
  // `view` is where the whole mask lies on the 24-bit target; only the part
  // that shows the mask's box region is drawn on, sampled at the view's size.
  // DrawUnselectedShade paints (97, 97, 97) on its unselected pixels whose row
  // and column (counted from the box's corner) have the same parity.
  void DrawUnselectedShade(TBitmap& target, const TRect& view);
  // Marks the selected pixels of that part that have an unselected neighbour
  // or lie on its edge, in runs of four along x + y (from the box's corner)
  // alternating color1 and color2, shifted by phase.
  void DrawOutline(TBitmap& target, TColor color1, TColor color2, int phase, const TRect& view);

 private:
  void EmptyBox();
  void GrowBox(int x, int y);
  void ClampBox();
  int FillPolygon(int value, const TPoint* points, int count);
  void BuildViewCache(const TRect& view);
  bool CacheSelected(int x, int y) const;

  int FWidth = 0;
  int FHeight = 0;
  int FBitsPerPixel = 0;
  int FRowLength = 0;
  std::vector<uint8_t> FBits;
  int FLeft = kEmptyBoxLeft;
  int FTop = kEmptyBoxLeft;
  int FRight = 0;
  int FBottom = 0;
  // Drawing cache: the box region sampled to a view's size, one byte a pixel.
  std::vector<uint8_t> FCache;
  int FCacheWidth = 0;
  int FCacheHeight = 0;
  TRect FCacheBox;
  bool FFull = false;
};

// Writes a processed picture back through the mask. A picture marked as a box
// copy has its (0, 0) at the box's top-left corner. 1-bit masks copy selected
// pixels when both pictures have the same layout; 8-bit masks blend ieRGB24,
// ieGray8 and iePalette8 by the mask byte and copy ieBW1 bits where it is not 0.
void CopyThroughMask(const TIEMask& mask, TIEBitmap& destination, TIEBitmap& source,
                     bool destinationIsBoxCopy, bool sourceIsBoxCopy);
