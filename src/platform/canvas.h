#pragma once
// Drawing on a TBitmap with the conventions of the original platform's GDI:
// right/bottom-exclusive boxes, LineTo without its last pixel, pen width 0 or 1
// is one pixel, no antialiasing, 8x8 hatches anchored at the bitmap origin,
// and on 32-bit bitmaps primitives write 0 into the 4th byte of every pixel
// they touch (block copies copy it).
#include <string>
#include <vector>

#include "platform/types.h"

class TBitmap;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// The sixteen binary raster operations of the pen.
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Block-copy modes (raster operations) used by CopyRect and Draw.
enum TCopyMode : uint32_t {
  cmBlackness = 0x00000042,
  cmDstInvert = 0x00550009,
  cmMergeCopy = 0x00C000CA,
  cmMergePaint = 0x00BB0226,
  cmNotSrcCopy = 0x00330008,
  cmNotSrcErase = 0x001100A6,
  cmPatCopy = 0x00F00021,
  cmPatInvert = 0x005A0049,
  cmPatPaint = 0x00FB0A09,
  cmSrcAnd = 0x008800C6,
  cmSrcCopy = 0x00CC0020,
  cmSrcErase = 0x00440328,
  cmSrcInvert = 0x00660046,
  cmSrcPaint = 0x00EE0086,
  cmWhiteness = 0x00FF0062,
};

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// A device context's background: what the gaps of hatched brushes and of
// dashed one-pixel pens show. bkmDefault is this canvas's own rule (hatch
// gaps white, dash gaps untouched); bkmTransparent leaves both gaps as they
// are; bkmOpaque paints both in Color, through the pen mode where the figure
// applies it.
enum TBackgroundMode { bkmDefault, bkmTransparent, bkmOpaque };
struct TBackground {
  TBackgroundMode Mode = bkmDefault;
  TColor Color = clWhite;
};

struct TFont {
  std::string Name = "Arial";
  int Size = 8;        // points; Height (pixels) = -Size * PixelsPerInch / 72
  int Height() const;  // negative pixel height as the platform reports it
  void SetHeight(int pixels);
  TColor Color = clBlack;
  unsigned Style = 0;  // TFontStyle bits
  int Orientation = 0;  // tenths of a degree, counter-clockwise
  // Average character width in pixels; 0 keeps the face's own proportions,
  // another value stretches the glyphs horizontally to it.
  int Width = 0;
  int PixelsPerInch = 96;
  bool Antialiased = false;  // asked for explicitly by text rendering callers
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& owner);

  TPen Pen;
  TBrush Brush;
  TFont Font;
  TCopyMode CopyMode = cmSrcCopy;
  TBackground Background;
  TPoint PenPos;

  TColor GetPixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);  // alternate fill with the brush
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);   // brush only, no outline
  void FrameRect(const TRect& r);  // one-pixel frame in the brush colour
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  // Rectangle whose corners are quarters of a w x h ellipse.
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
  // Fills the area of colour `c` (or bounded by `c`) around x,y with the brush.
  enum TFillStyle { fsBorder, fsSurface };
  void FloodFill(int x, int y, TColor c, TFillStyle style);

  void TextOut(int x, int y, const std::string& text);  // UTF-8; brush fills the cell unless bsClear
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  TPoint TextExtent(const std::string& text) const;

  // Block copies: source rectangle onto destination, stretched without
  // interpolation when the sizes differ, through CopyMode.
  void Draw(int x, int y, const TBitmap& source);
  void StretchDraw(const TRect& dest, const TBitmap& source);
  void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

  TBitmap& Bitmap() { return owner_; }

 private:
  TBitmap& owner_;
};
