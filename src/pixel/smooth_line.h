#pragma once
// TSmoothLn: the antialiased drawing component. It draws lines, polylines,
// rectangles, regular polygons, ellipse outlines and round spots into one of
// two off-screen 24-bit pages with the colour, width, style and mode of a
// pen. The pixel library imports the picture to draw on into page 1, draws,
// and exports the page back onto the picture's canvas.
//
// Antialiasing: a covered pixel's share of the pen colour (its coverage,
// 0..1) comes from its distance to the ideal figure, d = distance - 0.51 w +
// 0.42 for pen width w, as 1 - d / 1.5 (worked in hundredths of a pixel, so
// that exact halves round to even). The pen modes pmCopy, pmBlack and
// pmNotCopy paint (v + round(coverage x (colour - v))), pmMerge, pmWhite and
// pmMergeNotPen add (min(255, v + round(colour x coverage))); the other
// modes, the styles psClear and psInsideFrame and pages other than 0 and 1
// draw nothing.
#include <array>
#include <vector>

#include "pixel/fast_rgb.h"
#include "platform/canvas.h"
#include "platform/types.h"

enum TBkMode { bkClear, bkSolid };

class TSmoothLn {
 public:
  TSmoothLn();

  // Used by all drawing; the plain operations (LineTo, Polygon) also use the brush.
  TPen Pen;
  TBrush Brush;
  // The background of the plain drawing (LineTo, Polygon) on both pages:
  // bkClear leaves the gaps of hatches and dashes as they are, bkSolid
  // paints them in BackgroundColor.
  TColor BackgroundColor = 0x808080;
  TBkMode BackgroundMode = bkClear;
  // The copy mode of the component's canvas, used by every draw and export.
  TCopyMode CopyMode = cmSrcCopy;
  // The component's own canvas: the surface it is placed on, set by its
  // host (null while it is placed nowhere; Draw and DrawRect then draw
  // nothing).
  TCanvas* Canvas = nullptr;

  int Page() const { return page_; }
  // Clamped to 0..9; only pages 0 and 1 exist.
  void SetPage(int page);
  // Page 0 or 1 (other numbers give nullptr).
  TFastBMP* PagePicture(int page);
  // The current page's pen position.
  TPoint PenPos() const { return penPos_[size_t(page_)]; }

  // --- Page transfers ------------------------------------------------------
  // Sizes the current page (new pixels black).
  void SetSize(int width, int height);
  // The current page takes the bitmap's size and pixels.
  void ImportBitmap(const TBitmap& bitmap);
  // Draws the current page onto the component's own canvas at (x, y), 1:1.
  void Draw(int x, int y);
  // Draws rows sourceY .. sourceY + height - 1 (columns likewise) of the
  // page onto the component's own canvas at (x, y).
  void DrawRect(int x, int y, int width, int height, int sourceX, int sourceY);
  // Draws the current page onto a canvas with CopyMode, 1:1.
  void ExportDraw(TCanvas& dc, int x, int y);
  // Draws rows sourceY .. sourceY + height - 1 (columns likewise) of the page.
  void ExportDrawRect(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY);
  // Draws the current page (or a part) onto page 0 or 1 at (x, y).
  void Copy(int x, int y, int targetPage);
  void CopyRect(int x, int y, int width, int height, int sourceX, int sourceY, int targetPage);
  // Every pixel of the current page becomes the colour.
  void Erase(TColor color);

  // --- Drawing ---------------------------------------------------------------
  void MoveTo(int x, int y);
  // Plain platform line with the pen and its mode; the pen position moves.
  void LineTo(int x, int y);
  // Antialiased line with a spot at its start (none at its end); the pen
  // position moves to (x, y).
  void SmoothLineTo(int x, int y);
  // The same line drawn first in black, 3 pixels wider: a black border.
  void SmoothBorderLineTo(int x, int y);
  // Outline from (x1, y1) through (x1, y2), (x2, y2), (x2, y1) and back.
  void SmoothRectangle(int x1, int y1, int x2, int y2);
  void SmoothPolyline(const std::vector<TPoint>& points);
  void SmoothBorderPolyline(const std::vector<TPoint>& points);
  // Regular polygons: sides clamped to 3..60, radius at least 1, vertex i
  // at (cx + round(r sin t), cy + round(r cos t)), t = 2 pi i / sides +
  // angle (degrees). The smooth outline starts with a line from vertex 0 to
  // itself (its start spot) and then runs through every vertex back to 0.
  void Polygon(int centreX, int centreY, double radius, int sides, double angle);  // plain, filled with the brush
  void SmoothPolygon(int centreX, int centreY, double radius, int sides, double angle);
  void SmoothBorderPolygon(int centreX, int centreY, double radius, int sides, double angle);
  // Filled with the brush colour, then outlined with the pen.
  void SmoothFilledPolygon(int centreX, int centreY, double radius, int sides, double angle);
  // The ellipse outline in the box (corners in any order).
  void SmoothEllipse(int x1, int y1, int x2, int y2);
  // A round spot of 1.5 pen widths across.
  void Spot(int x, int y);

  // The vertices of a regular polygon as drawn, closed by vertex 0 again.
  static std::vector<TPoint> PolygonVertices(int centreX, int centreY, double radius, int sides, double angle);

 private:
  // What a covered pixel becomes, from the pen mode.
  struct Ink {
    bool adds = false;
    int r = 0, g = 0, b = 0;
  };
  // The ink and the page to draw on; false when nothing is drawn.
  bool Prepare(Ink& ink, TFastBMP*& page) const;
  // coverage150: the coverage in 150ths (clamped to 0..150).
  static void Plot(TFastBMP& page, const Ink& ink, int x, int y, double coverage150);
  void DrawLine(int x0, int y0, int x1, int y1);
  // Draws a figure in black 3 pixels wider, then with the pen; the pen and
  // the pen position are restored in between.
  template <class Figure>
  void WithBorder(Figure&& figure);
  void SmoothPath(const std::vector<TPoint>& points);
  // The page's canvas set up for the plain drawing: pen, brush, background.
  TCanvas* PlainCanvas();

  int page_ = 0;
  std::array<TPoint, 10> penPos_{};
  std::array<TFastBMP, 2> pages_;
};
