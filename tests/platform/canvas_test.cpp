// The canvas rasterizer: GDI's pixel conventions, raster operations, the
// 4th-byte rule, block copies and text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace {

// The bitmap as rows of characters: '.' white, '#' black, others by the map,
// '?' for anything unexpected.
std::string Grid(const TBitmap& b, const std::map<TColor, char>& more = {}) {
  // Each row becomes one line ending in '\n', in the same form Rows builds. Colours given in more
  // take priority over '.' and '#'.
  std::string out;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      TColor c = b.GetPixel(x, y);
      auto it = more.find(c);
      out += it != more.end() ? it->second : c == clWhite ? '.' : c == clBlack ? '#' : '?';
    }
    out += '\n';
  }
  return out;
}

std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) (out += r) += '\n';
  return out;
}

// Sets every 4th byte of a 32-bit bitmap.
void FillFourth(TBitmap& b, uint8_t v) {
  // Byte 4x + 3 of a 32-bit row is pixel x's fourth byte, after blue, green and red.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.ScanLine(y)[4 * x + 3] = v;
}

uint8_t Fourth(TBitmap& b, int x, int y) { return b.ScanLine(y)[4 * x + 3]; }

// A picture whose every pixel differs, so that raster operations show.
void FillPattern(TBitmap& b) {
  // The uint8_t casts wrap each channel modulo 256, so neighbouring pixels still differ on larger
  // bitmaps.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, RGB(uint8_t(x * 37 + y), uint8_t(y * 53 + 7), uint8_t(x * y)));
}

// The copy covers all ImageSize bytes, padding and fourth bytes included, for exact
// before-and-after comparisons.
std::vector<uint8_t> Bytes(TBitmap& b) { return std::vector<uint8_t>(b.Bits(), b.Bits() + b.ImageSize()); }

// ---- Lines ----------------------------------------------------------------

struct LineCase {
  TPoint from, to;
  std::vector<TPoint> pixels;  // the pixels the line sets, in any order
};

TEST(CanvasLine, BresenhamPixelsWithoutTheEndPoint) {
  // Each expected list leaves out the end point. A line from 2,2 to itself draws nothing, and the
  // steep 1,0 to 3,4 case steps once per row.
  const LineCase cases[] = {
      {{0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {{7, 4}, {2, 2}, {{7, 4}, {6, 4}, {5, 3}, {4, 3}, {3, 2}}},
      {{5, 4}, {5, 0}, {{5, 4}, {5, 3}, {5, 2}, {5, 1}}},
      {{1, 0}, {3, 4}, {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
      {{2, 2}, {2, 2}, {}},
      {{0, 4}, {4, 0}, {{0, 4}, {1, 3}, {2, 2}, {3, 1}}},
  };
  for (const LineCase& c : cases) {
    TBitmap b(8, 5);
    b.Canvas().MoveTo(c.from.X, c.from.Y);
    b.Canvas().LineTo(c.to.X, c.to.Y);
    TBitmap expected(8, 5);
    for (TPoint p : c.pixels) expected.SetPixel(p.X, p.Y, clBlack);
    EXPECT_EQ(Grid(b), Grid(expected)) << "line " << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
    // LineTo moves PenPos to the end point even though that pixel stays blank.
    EXPECT_EQ(b.Canvas().PenPos, c.to);
  }
}

TEST(CanvasLine, PolylineJoinsSegmentsAndLeavesLastPointOut) {
  TBitmap b(5, 4);
  b.Canvas().Polyline({{0, 0}, {3, 0}, {3, 3}});
  // Each segment stops short of its end, but the next one starts there, so only the last point,
  // 3,3, stays blank.
  EXPECT_EQ(Grid(b), Rows({"####.", "...#.", "...#.", "....."}));
}

TEST(CanvasLine, PenWidthZeroAndOneDrawTheSamePixels) {
  TBitmap a(20, 20), b(20, 20);
  a.Canvas().Pen.Width = 0;
  b.Canvas().Pen.Width = 1;
  for (TBitmap* bmp : {&a, &b}) {
    bmp->Canvas().Polyline({{1, 1}, {17, 5}, {3, 18}, {12, 12}});
    bmp->Canvas().Rectangle(2, 2, 9, 7);
    bmp->Canvas().Ellipse(5, 8, 19, 19);
  }
  // Widths 0 and 1 have to produce identical bytes; the next check makes sure something was drawn
  // at all.
  EXPECT_EQ(Bytes(a), Bytes(b));
  EXPECT_NE(Grid(a).find('#'), std::string::npos);
}

TEST(CanvasLine, WidePenIsRoundAndCentredOnTheLine) {
  TBitmap b(9, 7);
  b.Canvas().Pen.Width = 3;
  b.Canvas().MoveTo(2, 3);
  // Width 3 covers rows 2 to 4. The round caps reach one pixel past both ends, so x runs from 1 to
  // 7, and the end point 6 is drawn, unlike thin lines.
  b.Canvas().LineTo(6, 3);
  // Both ends are covered (round caps), three rows thick.
  EXPECT_EQ(Grid(b), Rows({".........", ".........", ".#######.", ".#######.", ".#######.", ".........",
                           "........."}));
}

TEST(CanvasLine, DashedPenLeavesGaps) {
  TBitmap b(40, 1);
  // psDot must leave both drawn and blank pixels along the row, while psClear draws none.
  b.Canvas().Pen.Style = psDot;
  b.Canvas().MoveTo(0, 0);
  b.Canvas().LineTo(40, 0);
  std::string row = Grid(b);
  EXPECT_NE(row.find('#'), std::string::npos);
  EXPECT_NE(row.find('.'), std::string::npos);
  TBitmap c(40, 1);
  c.Canvas().Pen.Style = psClear;
  c.Canvas().MoveTo(0, 0);
  c.Canvas().LineTo(40, 0);
  EXPECT_EQ(Grid(c).find('#'), std::string::npos);
}

// ---- Boxes ----------------------------------------------------------------

TEST(CanvasShapes, RectangleOutlinesWithPenAndFillsInsideTheExclusiveBox) {
  TBitmap b(7, 6);
  b.Canvas().Brush.Color = clRed;
  b.Canvas().Rectangle(1, 1, 5, 5);
  // The box's right and bottom edges are exclusive, so the outline takes columns and rows 1..4 and
  // the brush fills only 2..3.
  EXPECT_EQ(Grid(b, {{clRed, 'r'}}), Rows({".......", ".####..", ".#rr#..", ".#rr#..", ".####..", "......."}));
}

TEST(CanvasShapes, RectangleWithReversedCornersIsTheSame) {
  TBitmap a(7, 6), b(7, 6);
  a.Canvas().Rectangle(1, 1, 5, 5);
  // Corners given in either order are sorted into the same box.
  b.Canvas().Rectangle(5, 5, 1, 1);
  EXPECT_EQ(Grid(a), Grid(b));
}

TEST(CanvasShapes, EllipseStaysInsideTheExclusiveBox) {
  TBitmap b(7, 6);
  b.Canvas().Brush.Color = clBlue;
  // With a box of 0..5 the outline reaches x and y 4 at most.
  b.Canvas().Ellipse(0, 0, 5, 5);
  EXPECT_EQ(Grid(b, {{clBlue, 'b'}}), Rows({".###...", "#bbb#..", "#bbb#..", "#bbb#..", ".###...", "......."}));
}

TEST(CanvasShapes, EllipseWithClearBrushKeepsTheInside) {
  TBitmap b(12, 10);
  b.Canvas().Brush.Color = clGreen;
  b.Canvas().FillRect(Rect(0, 0, 12, 10));
  b.Canvas().Brush.Style = bsClear;
  b.Canvas().Ellipse(1, 1, 11, 9);
  EXPECT_EQ(b.GetPixel(6, 5), clGreen);
  EXPECT_EQ(b.GetPixel(1, 4), clBlack);   // left end of the middle rows
  EXPECT_EQ(b.GetPixel(10, 4), clBlack);  // right end, inside the box
  EXPECT_EQ(b.GetPixel(11, 4), clGreen);  // the box's right edge is exclusive
  EXPECT_EQ(b.GetPixel(5, 9), clGreen);
}

// A 4 × 4 corner ellipse cuts exactly one pixel from each corner of the 8 × 6 box.
TEST(CanvasShapes, RoundRectCutsItsCorners) {
  TBitmap b(8, 6);
  b.Canvas().Brush.Color = clRed;
  b.Canvas().RoundRect(0, 0, 8, 6, 4, 4);
  EXPECT_EQ(Grid(b, {{clRed, 'r'}}),
            Rows({".######.", "#rrrrrr#", "#rrrrrr#", "#rrrrrr#", "#rrrrrr#", ".######."}));
}

TEST(CanvasShapes, WidePensCentreOnTheOutlineOrStayInsideTheFrame) {
  auto middleRow = [](TBitmap& b, int y) { return Grid(b, {{clRed, 'r'}}).substr(size_t(y) * (b.Width() + 1), b.Width()); };
  TBitmap r(10, 10);
  r.Canvas().Brush.Color = clRed;
  r.Canvas().Pen.Width = 3;
  // The 1-pixel outline would sit at x 2 and 7; width 3 widens it to 1..3 and 6..8, which leaves
  // 4..5 for the brush.
  r.Canvas().Rectangle(2, 2, 8, 8);
  EXPECT_EQ(middleRow(r, 5), ".###rr###.");
  EXPECT_EQ(middleRow(r, 0), "..........");
  EXPECT_EQ(middleRow(r, 1), ".########.");

  TBitmap f(8, 8);
  f.Canvas().Brush.Color = clRed;
  f.Canvas().Pen.Width = 2;
  f.Canvas().Pen.Style = psInsideFrame;
  // psInsideFrame keeps the 2-pixel pen inside the box 1..7: columns 1..2 and 5..6 are pen, 3..4
  // brush, and row 0 stays blank.
  f.Canvas().Rectangle(1, 1, 7, 7);
  EXPECT_EQ(middleRow(f, 4), ".##rr##.");
  EXPECT_EQ(middleRow(f, 0), "........");

  TBitmap e(14, 14);
  e.Canvas().Brush.Color = clRed;
  e.Canvas().Pen.Width = 3;
  e.Canvas().Ellipse(2, 2, 12, 12);
  // The ellipse outline at x 2 and 11 widens to 1..3 and 10..12.
  EXPECT_EQ(middleRow(e, 7), ".###rrrrrr###.");
}

TEST(CanvasShapes, FillRectAndFrameRect) {
  TBitmap b(6, 5);
  b.Canvas().Brush.Color = clRed;
  b.Canvas().FillRect(Rect(1, 1, 4, 3));
  b.Canvas().Brush.Color = clBlue;
  // FrameRect draws a 1-pixel border in the brush colour, not the pen's, within the exclusive Rect
  // 2..6 by 2..5, so it covers columns 2..5 and rows 2..4.
  b.Canvas().FrameRect(Rect(2, 2, 6, 5));
  EXPECT_EQ(Grid(b, {{clRed, 'r'}, {clBlue, 'b'}}), Rows({"......", ".rrr..", ".rbbbb", "..b..b", "..bbbb"}));
}

TEST(CanvasShapes, PolygonFillsAlternateAndOutlinesEveryVertex) {
  TBitmap b(7, 7);
  b.Canvas().Brush.Color = clRed;
  // Unlike Rectangle's box, every vertex, 5,5 included, is drawn.
  b.Canvas().Polygon({{1, 1}, {5, 1}, {5, 5}, {1, 5}});
  // Unlike Rectangle, the outline passes through the vertex pixels themselves.
  EXPECT_EQ(Grid(b, {{clRed, 'r'}}),
            Rows({".......", ".#####.", ".#rrr#.", ".#rrr#.", ".#rrr#.", ".#####.", "......."}));

  // A self-crossing star: the middle is crossed twice and stays unfilled.
  TBitmap s(21, 21);
  s.Canvas().Brush.Color = clRed;
  s.Canvas().Pen.Style = psClear;
  // The star's middle is crossed twice, so under the alternate rule it stays white; psClear leaves
  // the fill alone on the bitmap.
  s.Canvas().Polygon({{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}});
  EXPECT_EQ(s.GetPixel(10, 11), clWhite);
  EXPECT_EQ(s.GetPixel(10, 3), clRed);
}

// ---- Raster operations -----------------------------------------------------

struct PenModeCase {
  TPenMode mode;
  TColor expected;
};

TEST(CanvasPenMode, SixteenModesOnEachChannel) {
  // Destination and pen, channel by channel: R F0/CC, G 3C/AA, B 00/FF.
  const TColor dest = RGB(0xF0, 0x3C, 0x00), pen = RGB(0xCC, 0xAA, 0xFF);
  // Worked on red, with destination F0 and pen CC: pmMergePenNot is pen | ~dest = CC | 0F = CF,
  // and pmMaskNotPen is ~pen & dest = 33 & F0 = 30.
  const PenModeCase cases[] = {
      {pmBlack, RGB(0x00, 0x00, 0x00)},       {pmWhite, RGB(0xFF, 0xFF, 0xFF)},
      {pmNop, RGB(0xF0, 0x3C, 0x00)},         {pmNot, RGB(0x0F, 0xC3, 0xFF)},
      {pmCopy, RGB(0xCC, 0xAA, 0xFF)},        {pmNotCopy, RGB(0x33, 0x55, 0x00)},
      {pmMergePenNot, RGB(0xCF, 0xEB, 0xFF)}, {pmMaskPenNot, RGB(0x0C, 0x82, 0xFF)},
      {pmMergeNotPen, RGB(0xF3, 0x7D, 0x00)}, {pmMaskNotPen, RGB(0x30, 0x14, 0x00)},
      {pmMerge, RGB(0xFC, 0xBE, 0xFF)},       {pmNotMerge, RGB(0x03, 0x41, 0x00)},
      {pmMask, RGB(0xC0, 0x28, 0x00)},        {pmNotMask, RGB(0x3F, 0xD7, 0xFF)},
      {pmXor, RGB(0x3C, 0x96, 0xFF)},         {pmNotXor, RGB(0xC3, 0x69, 0x00)},
  };
  for (TPixelFormat pf : {pf24bit, pf32bit}) {
    for (const PenModeCase& c : cases) {
      TBitmap b(2, 1, pf);
      b.SetPixel(0, 0, dest);
      b.Canvas().Pen.Color = pen;
      b.Canvas().Pen.Mode = c.mode;
      b.Canvas().MoveTo(0, 0);
      // A one-pixel line from 0,0 to 1,0 draws only pixel 0, so pixel 1 shows that the end point
      // is skipped.
      b.Canvas().LineTo(1, 0);
      EXPECT_EQ(b.GetPixel(0, 0), c.expected) << "pen mode " << int(c.mode) << " at " << BitsPerPixelOf(pf) << " bits";
      EXPECT_EQ(b.GetPixel(1, 0), clWhite) << "the end point is not drawn";
    }
  }
}

TEST(CanvasPenMode, NotDestinationTwiceRestoresThePicture) {
  TBitmap b(40, 30, pf32bit);
  FillPattern(b);
  // The fourth byte starts at 0 because drawing writes 0 there; any other value would make the
  // first pass change it for good.
  FillFourth(b, 0);
  const std::vector<uint8_t> before = Bytes(b);
  TCanvas& c = b.Canvas();
  c.Pen.Mode = pmNot;
  // drawAll sets every pen and brush value it changes, so the second call draws the same pixels.
  // Only if every write, brush fills included, inverts under pmNot does each pixel end up inverted
  // an even number of times.
  auto drawAll = [&] {
    c.Brush.Style = bsSolid;
    c.Rectangle(2, 2, 20, 15);
    c.Brush.Style = bsClear;
    c.Ellipse(10, 5, 38, 28);
    c.Pen.Width = 5;
    c.MoveTo(0, 29);
    c.LineTo(39, 0);
    c.Polyline({{3, 3}, {30, 8}, {6, 25}});
    c.Pen.Width = 1;
    c.Brush.Style = bsCross;
    c.Polygon({{20, 1}, {35, 20}, {5, 20}});
  };
  drawAll();
  EXPECT_NE(Bytes(b), before);
  drawAll();
  EXPECT_EQ(Bytes(b), before);
}

TEST(CanvasPenMode, XorRectangleInvertsTheInsideWithTheBrush) {
  TBitmap b(6, 6);
  b.Canvas().Pen.Mode = pmXor;
  b.Canvas().Pen.Color = clRed;
  b.Canvas().Brush.Color = clBlue;
  b.Canvas().Rectangle(0, 0, 4, 4);
  // Both the outline and the brush interior are combined with the destination through the pen
  // mode, so white XOR the colour shows up in each.
  EXPECT_EQ(b.GetPixel(0, 0), (clWhite ^ clRed));
  EXPECT_EQ(b.GetPixel(1, 1), (clWhite ^ clBlue));
  EXPECT_EQ(b.GetPixel(4, 4), clWhite);
}

// ---- Hatches ----------------------------------------------------------------

TEST(CanvasBrush, HatchesAreAnchoredAtTheBitmapOrigin) {
  for (TBrushStyle style : {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross}) {
    TBitmap a(20, 20), b(20, 20);
    for (TBitmap* bmp : {&a, &b}) {
      bmp->Canvas().Brush.Color = clRed;
      bmp->Canvas().Brush.Style = style;
    }
    // a is filled from 0,0 and b from 3,5. Equal pixels in the window mean the hatch is tied to
    // bitmap coordinates, not to where the fill starts.
    a.Canvas().FillRect(Rect(0, 0, 20, 20));
    b.Canvas().FillRect(Rect(3, 5, 20, 20));
    // The outline sits at -1 and 18, outside the compared window, so only the rectangle's brush
    // shows there.
    b.Canvas().Rectangle(-1, -1, 19, 19);  // a shape's brush follows the same grid
    int lines = 0;
    for (int y = 5; y < 18; ++y)
      for (int x = 3; x < 18; ++x) {
        ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << "style " << style << " at " << x << "," << y;
        lines += a.GetPixel(x, y) == clRed;
      }
    EXPECT_GT(lines, 0) << "style " << style;
    // 15 × 13 is the whole window; hatch gaps must leave some of it white.
    EXPECT_LT(lines, 15 * 13) << "gaps are white, style " << style;
  }
}

TEST(CanvasBrush, HatchRepeatsEveryEightPixels) {
  TBitmap b(24, 24);
  b.Canvas().Brush.Color = clRed;
  b.Canvas().Brush.Style = bsDiagCross;
  b.Canvas().FillRect(Rect(0, 0, 24, 24));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(b.GetPixel(x, y), b.GetPixel(x + 8, y + 8)) << x << "," << y;
  EXPECT_EQ(b.GetPixel(0, 0), clRed);  // hatch lines pass through the origin
}

TEST(CanvasBrush, BackgroundChoosesWhatHatchAndDashGapsShow) {
  // Hatch gaps of a filled polygon and of FillRect, and the gaps of a
  // dotted one-pixel line, on a green picture.
  struct Case {
    TBackground background;
    TColor hatchGap, dashGap;
  };
  // In the default mode hatch gaps are painted white while dash gaps keep the picture. Transparent
  // keeps the picture in both, and opaque fills both with the background colour.
  const Case cases[] = {
      {{bkmDefault, clBlue}, clWhite, clGreen},
      {{bkmTransparent, clBlue}, clGreen, clGreen},
      {{bkmOpaque, clBlue}, clBlue, clBlue},
  };
  // A new bitmap per case means no pixel carries over from the mode tested before.
  for (const Case& c : cases) {
    TBitmap b(24, 24);
    TCanvas& cv = b.Canvas();
    cv.Brush.Color = clGreen;
    cv.FillRect(Rect(0, 0, 24, 24));
    cv.Background = c.background;
    cv.Brush = {clRed, bsHorizontal};
    cv.Pen = {clRed, 1, psSolid, pmCopy};
    cv.Polygon({{1, 1}, {11, 1}, {11, 11}, {1, 11}});
    cv.FillRect(Rect(12, 1, 22, 11));
    cv.Pen.Style = psDot;
    cv.MoveTo(0, 20);
    cv.LineTo(24, 20);
    // Row 8 is a hatch line, row 5 a gap; the dots are 3 on, 3 off.
    EXPECT_EQ(b.GetPixel(5, 8), clRed) << "mode " << c.background.Mode;
    EXPECT_EQ(b.GetPixel(5, 5), c.hatchGap) << "polygon, mode " << c.background.Mode;
    EXPECT_EQ(b.GetPixel(15, 5), c.hatchGap) << "FillRect, mode " << c.background.Mode;
    // With 3 on and 3 off from x 0, x 1 is in a dash and x 4 in a gap; row 21 has to be untouched.
    EXPECT_EQ(b.GetPixel(1, 20), clRed) << "mode " << c.background.Mode;
    EXPECT_EQ(b.GetPixel(4, 20), c.dashGap) << "dash gap, mode " << c.background.Mode;
    EXPECT_EQ(b.GetPixel(4, 21), clGreen) << "mode " << c.background.Mode;
  }
}

// ---- The 4th byte -------------------------------------------------------------

TEST(CanvasFourthByte, PrimitivesWriteZeroOnlyWhereTheyDraw) {
  TBitmap b(30, 20, pf32bit);
  // 0x77 marks bytes nothing has touched, so each check tells a drawn pixel (0) from one left
  // alone.
  FillFourth(b, 0x77);
  TCanvas& c = b.Canvas();
  c.SetPixel(0, 0, clRed);
  c.Brush.Color = clGreen;
  c.FillRect(Rect(2, 2, 5, 5));
  c.Brush.Style = bsBDiagonal;
  c.FillRect(Rect(6, 2, 14, 10));
  c.Brush.Style = bsSolid;
  c.MoveTo(0, 15);
  c.LineTo(10, 15);
  c.Rectangle(15, 2, 20, 7);
  c.Font.Name = "Liberation Sans";
  c.Font.Size = 9;
  c.Brush.Style = bsClear;
  // With a clear brush only glyph pixels are drawn, so every non-white pixel in the text area has
  // to hold 0.
  c.TextOut(15, 8, "Wq");
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  EXPECT_EQ(Fourth(b, 0, 0), 0);
  EXPECT_EQ(Fourth(b, 3, 3), 0);
  EXPECT_EQ(Fourth(b, 6, 2), 0);  // hatch line
  EXPECT_EQ(Fourth(b, 7, 2), 0);  // hatch gap, painted white
  EXPECT_EQ(Fourth(b, 4, 15), 0);
  EXPECT_EQ(Fourth(b, 15, 4), 0);  // pen
  EXPECT_EQ(Fourth(b, 17, 4), 0);  // brush
  int textTouched = 0;
  for (int y = 8; y < 20; ++y)
    for (int x = 15; x < 30; ++x)
      if (b.GetPixel(x, y) != clWhite) {
        ++textTouched;
        EXPECT_EQ(Fourth(b, x, y), 0) << x << "," << y;
      }
  EXPECT_GT(textTouched, 0);
  // Untouched pixels keep theirs.
  for (TPoint p : {TPoint{1, 0}, TPoint{5, 5}, TPoint{10, 15}, TPoint{20, 7}, TPoint{29, 0}})
    EXPECT_EQ(Fourth(b, p.X, p.Y), 0x77) << p.X << "," << p.Y;
}

TEST(CanvasFourthByte, BlockCopiesKeepItBetween32BitBitmapsOnly) {
  TBitmap src32(3, 3, pf32bit), src24(3, 3, pf24bit);
  FillPattern(src32);
  FillPattern(src24);
  FillFourth(src32, 0x55);
  for (bool stretch : {false, true}) {
    for (TBitmap* src : {&src32, &src24}) {
      TBitmap dst(10, 10, pf32bit);
      FillFourth(dst, 0x77);
      if (stretch)
        dst.Canvas().StretchDraw(Rect(1, 1, 7, 7), *src);
      else
        dst.Canvas().Draw(1, 1, *src);
      // A 32-bit source passes its fourth byte on, and a 24-bit source writes 0 there.
      const uint8_t expected = src == &src32 ? 0x55 : 0;
      int size = stretch ? 6 : 3;
      for (int y = 1; y < 1 + size; ++y)
        for (int x = 1; x < 1 + size; ++x) {
          ASSERT_EQ(Fourth(dst, x, y), expected) << (stretch ? "stretched " : "") << x << "," << y;
          // (x - 1) × 3 / size maps a destination pixel back to its source pixel, so at size 6
          // each source pixel covers 2 × 2.
          ASSERT_EQ(dst.GetPixel(x, y), src->GetPixel((x - 1) * 3 / size, (y - 1) * 3 / size));
        }
      EXPECT_EQ(Fourth(dst, 0, 0), 0x77);
      EXPECT_EQ(Fourth(dst, 1 + size, 1), 0x77);
      EXPECT_EQ(Fourth(dst, 1, 1 + size), 0x77);
    }
  }
}

// ---- Block copies --------------------------------------------------------------

TEST(CanvasCopy, StretchIsNearestNeighbour) {
  TBitmap src(3, 1);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(1, 0, clLime);
  src.SetPixel(2, 0, clBlue);
  const std::map<TColor, char> names{{clRed, 'r'}, {clLime, 'g'}, {clBlue, 'b'}};

  TBitmap up(7, 2);
  // Destination column i takes source column i × 3 / 5, giving 0,0,1,1,2.
  up.Canvas().StretchDraw(Rect(1, 0, 6, 2), src);  // 3 -> 5: columns 0 0 1 1 2
  EXPECT_EQ(Grid(up, names), Rows({".rrggb.", ".rrggb."}));

  TBitmap down(3, 1);
  TBitmap wide(6, 1);
  for (int x = 0; x < 6; ++x) wide.SetPixel(x, 0, x % 2 ? clBlue : clRed);
  // Halving takes columns i × 2 = 0, 2 and 4, which are all red.
  down.Canvas().StretchDraw(Rect(0, 0, 3, 1), wide);  // 6 -> 3: columns 0 2 4
  EXPECT_EQ(Grid(down, names), Rows({"rrr"}));

  TBitmap mirrored(3, 1);
  // A destination whose left edge (3) lies right of its right edge (0) mirrors the copy
  // horizontally.
  mirrored.Canvas().CopyRect(Rect(3, 0, 0, 1), src, Rect(0, 0, 3, 1));
  EXPECT_EQ(Grid(mirrored, names), Rows({"bgr"}));
}

struct CopyModeCase {
  TCopyMode mode;
  TColor expected;
};

TEST(CanvasCopy, CopyModesOnEachChannel) {
  // Source, destination, brush: R CC/AA/F0, G 0F/F0/33, B FF/00/5A.
  const TColor s = RGB(0xCC, 0x0F, 0xFF), d = RGB(0xAA, 0xF0, 0x00), p = RGB(0xF0, 0x33, 0x5A);
  // Worked on red, with source CC, destination AA and brush F0: cmSrcErase is S & ~D = CC & 55 =
  // 44, cmMergeCopy is S & P = CC & F0 = C0, and cmPatPaint is P | ~S | D = F0 | 33 | AA = FB.
  const CopyModeCase cases[] = {
      {cmSrcCopy, RGB(0xCC, 0x0F, 0xFF)},     {cmSrcAnd, RGB(0x88, 0x00, 0x00)},
      {cmSrcPaint, RGB(0xEE, 0xFF, 0xFF)},    {cmSrcInvert, RGB(0x66, 0xFF, 0xFF)},
      {cmNotSrcCopy, RGB(0x33, 0xF0, 0x00)},  {cmSrcErase, RGB(0x44, 0x0F, 0xFF)},
      {cmNotSrcErase, RGB(0x11, 0x00, 0x00)}, {cmMergePaint, RGB(0xBB, 0xF0, 0x00)},
      {cmDstInvert, RGB(0x55, 0x0F, 0xFF)},   {cmBlackness, RGB(0x00, 0x00, 0x00)},
      {cmWhiteness, RGB(0xFF, 0xFF, 0xFF)},   {cmPatCopy, RGB(0xF0, 0x33, 0x5A)},
      {cmMergeCopy, RGB(0xC0, 0x03, 0x5A)},   {cmPatInvert, RGB(0x5A, 0xC3, 0x5A)},
      {cmPatPaint, RGB(0xFB, 0xF3, 0x5A)},
  };
  for (bool stretch : {false, true}) {
    for (const CopyModeCase& c : cases) {
      TBitmap src(2, 2);
      src.Canvas().Brush.Color = s;
      src.Canvas().FillRect(Rect(0, 0, 2, 2));
      TBitmap dst(4, 4);
      dst.Canvas().Brush.Color = d;
      dst.Canvas().FillRect(Rect(0, 0, 4, 4));
      // The brush colour set here is the pattern the copy modes combine with, after it has been
      // used to fill the background.
      dst.Canvas().Brush.Color = p;
      dst.Canvas().CopyMode = c.mode;
      // A 3 × 3 destination fed from a 2 × 2 source goes through the stretching path; a 2 × 2 one
      // copies directly.
      dst.Canvas().CopyRect(Rect(1, 1, stretch ? 4 : 3, stretch ? 4 : 3), src, Rect(0, 0, 2, 2));
      EXPECT_EQ(dst.GetPixel(2, 2), c.expected) << "copy mode " << std::hex << c.mode << (stretch ? " stretched" : "");
      EXPECT_EQ(dst.GetPixel(0, 0), d) << "outside the destination, mode " << std::hex << c.mode;
    }
  }
}

TEST(CanvasCopy, OverlappingCopyWithinOneBitmapReadsTheSourceFirst) {
  for (TPixelFormat pf : {pf24bit, pf8bit}) {
    TBitmap b(6, 6, pf);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) b.SetPixel(x, y, (x + y) % 2 ? clBlack : clWhite);
    TBitmap original(6, 6, pf);
    // original snapshots the picture, since the copy below overwrites b.
    original.Assign(b);
    // Shift down-right by one: each destination pixel gets the original up-left one.
    b.Canvas().CopyRect(Rect(1, 1, 6, 6), b, Rect(0, 0, 5, 5));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(b.GetPixel(x, y), x && y ? original.GetPixel(x - 1, y - 1) : original.GetPixel(x, y))
            << x << "," << y;
    // And OR it back up-left through the general path.
    TBitmap shifted(6, 6, pf);
    shifted.Assign(b);
    b.Canvas().CopyMode = cmSrcPaint;
    // The source lies down-right of the destination this time, and cmSrcPaint goes through the
    // general raster path rather than the plain copy.
    b.Canvas().CopyRect(Rect(0, 0, 5, 5), b, Rect(1, 1, 6, 6));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(b.GetPixel(x, y), shifted.GetPixel(x, y) | shifted.GetPixel(x + 1, y + 1)) << x << "," << y;
  }
}

TEST(CanvasCopy, ClipsAtBothBitmapsAndNegativeCoordinates) {
  TBitmap src(3, 3);
  FillPattern(src);
  TBitmap dst(4, 4);
  // Only src's bottom-right 2 × 1 strip overlaps dst, landing at 0,0 and 1,0.
  dst.Canvas().Draw(-1, -2, src);
  EXPECT_EQ(dst.GetPixel(0, 0), src.GetPixel(1, 2));
  EXPECT_EQ(dst.GetPixel(1, 0), src.GetPixel(2, 2));
  EXPECT_EQ(dst.GetPixel(2, 0), clWhite);
  EXPECT_EQ(dst.GetPixel(0, 1), clWhite);

  // A source rectangle reaching past the source leaves those pixels alone.
  TBitmap part(4, 4);
  // Destination pixels that map to column or row -1 of the source stay white, and the rest shift
  // by one.
  part.Canvas().CopyRect(Rect(0, 0, 4, 4), src, Rect(-1, -1, 3, 3));
  EXPECT_EQ(part.GetPixel(0, 0), clWhite);
  EXPECT_EQ(part.GetPixel(0, 2), clWhite);
  EXPECT_EQ(part.GetPixel(1, 1), src.GetPixel(0, 0));
  EXPECT_EQ(part.GetPixel(3, 3), src.GetPixel(2, 2));

  TBitmap far(4, 4);
  far.Canvas().Draw(1000000, -1000000, src);
  // The 4e9-wide stretch must not overflow. Pixel 0 lies about 2e9 into the span, so it maps to
  // source column 2e9 × 3 / 4e9 = 1.5, which rounds down to 1.
  far.Canvas().StretchDraw(Rect(-2000000000, -2000000000, 2000000000, 2000000000), src);
  EXPECT_EQ(far.GetPixel(0, 0), src.GetPixel(1, 1));
}

TEST(CanvasClip, ShapesAndLinesAtTheEdges) {
  TBitmap b(5, 5);
  b.Canvas().Brush.Color = clRed;
  b.Canvas().Rectangle(-3, -3, 3, 3);
  // Only the right and bottom outline, at 2, is visible; the fill covers 0..1.
  EXPECT_EQ(Grid(b, {{clRed, 'r'}}), Rows({"rr#..", "rr#..", "###..", ".....", "....."}));

  TBitmap d(5, 5);
  d.Canvas().MoveTo(-10, -10);
  d.Canvas().LineTo(20, 20);
  EXPECT_EQ(Grid(d), Rows({"#....", ".#...", "..#..", "...#.", "....#"}));

  TBitmap far(5, 6);
  far.Canvas().Pen.Width = 4;
  far.Canvas().MoveTo(-2000000000, 2);
  far.Canvas().LineTo(2000000000, 2);
  // Width 4 around y = 2 covers rows 0..3, and the huge endpoints must still clip to the bitmap.
  EXPECT_EQ(Grid(far), Rows({"#####", "#####", "#####", "#####", ".....", "....."}));
  far.Canvas().Pen.Width = 1;
  far.Canvas().Brush.Color = clRed;
  far.Canvas().Ellipse(-2000000000, -2000000000, 2000000000, 2000000000);
  // The outline lies far outside the bitmap, so only the fill shows.
  EXPECT_EQ(Grid(far, {{clRed, 'r'}}), Rows({"rrrrr", "rrrrr", "rrrrr", "rrrrr", "rrrrr", "rrrrr"}));
  far.Canvas().Brush.Color = clBlue;
  far.Canvas().Polygon({{-2000000000, -5}, {2000000000, -5}, {0, 2000000000}});
  far.Canvas().FillRect(Rect(-2000000000, 4, 2000000000, 2000000000));
  EXPECT_EQ(Grid(far, {{clBlue, 'b'}}), Rows({"bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb"}));
  // Fills and pixels outside the bitmap, including a flood fill starting there, change nothing and
  // must not fail.
  far.Canvas().FloodFill(-1, 3, clWhite, TCanvas::fsSurface);
  far.Canvas().SetPixel(-1, 7, clBlack);
  far.Canvas().SetPixel(5, 0, clBlack);
  EXPECT_EQ(Grid(far, {{clBlue, 'b'}}), Rows({"bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb"}));
}

// ---- Flood fill -------------------------------------------------------------------

TEST(CanvasFloodFill, SurfaceAndBorderStyles) {
  auto make = [] {
    auto b = std::make_unique<TBitmap>(7, 6);
    b->Canvas().Brush.Style = bsClear;
    b->Canvas().Rectangle(0, 0, 6, 6);   // black frame
    b->SetPixel(3, 3, clBlue);           // an island inside
    b->SetPixel(2, 1, clBlack);
    b->Canvas().Brush.Style = bsSolid;
    return b;
  };
  const std::map<TColor, char> names{{clRed, 'r'}, {clBlue, 'b'}};
  auto surface = make();
  surface->Canvas().Brush.Color = clRed;
  // fsSurface fills only the white pixels connected to the start. The black pixel at 2,1 and the
  // blue island stay as they are.
  surface->Canvas().FloodFill(1, 1, clWhite, TCanvas::fsSurface);
  EXPECT_EQ(Grid(*surface, names), Rows({"######.", "#r#rr#.", "#rrrr#.", "#rrbr#.", "#rrrr#.", "######."}));

  auto border = make();
  border->Canvas().Brush.Color = clRed;
  // fsBorder fills everything up to black, so the blue island is painted over too.
  border->Canvas().FloodFill(1, 1, clBlack, TCanvas::fsBorder);
  EXPECT_EQ(Grid(*border, names), Rows({"######.", "#r#rr#.", "#rrrr#.", "#rrrr#.", "#rrrr#.", "######."}));

  // Starting on a pixel that does not qualify does nothing; so does filling
  // with the colour the area already has (no endless loop).
  auto none = make();
  // The start pixel is white, not black, so nothing is filled; the white-on-white fill that
  // follows has to finish without changing anything.
  none->Canvas().FloodFill(1, 1, clBlack, TCanvas::fsSurface);
  none->Canvas().Brush.Color = clWhite;
  none->Canvas().FloodFill(1, 1, clWhite, TCanvas::fsSurface);
  EXPECT_EQ(Grid(*none), Grid(*make()));
}

// ---- Text --------------------------------------------------------------------------

struct Ink {
  int inside = 0, outside = 0;
};

Ink CountInk(const TBitmap& b, const TRect& cell) {
  Ink ink;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) != clWhite) (cell.Contains({x, y}) ? ink.inside : ink.outside)++;
  return ink;
}

TEST(CanvasText, DrawsInsideItsExtentOnly) {
  // A family name that matches no installed font still has to measure and draw text.
  for (const char* family : {"Liberation Sans", "DejaVu Serif", "No Such Family Qwzx"}) {
    TBitmap b(120, 50);
    TCanvas& c = b.Canvas();
    c.Font.Name = family;
    c.Font.Size = 14;
    c.Brush.Style = bsClear;
    const TPoint ext = c.TextExtent("HHEH");
    EXPECT_GT(ext.X, 20) << family;
    // 14 points at 96 pixels per inch is 14 × 96 / 72 = 18.67, which int division cuts to 18.
    EXPECT_GE(ext.Y, 14 * 96 / 72) << family;
    c.TextOut(7, 9, "HHEH");
    Ink ink = CountInk(b, Bounds(7, 9, ext.X, ext.Y));
    EXPECT_GT(ink.inside, 40) << family;
    EXPECT_EQ(ink.outside, 0) << family;
    // TextOut leaves PenPos at the end of the text, one width along the baseline row.
    EXPECT_EQ(c.PenPos, (TPoint{7 + ext.X, 9})) << family;
  }
}

TEST(CanvasText, WidthGrowsWithTheTextAndTheSize) {
  TBitmap b(1, 1);
  TCanvas& c = b.Canvas();
  c.Font.Name = "Liberation Sans";
  c.Font.Size = 10;
  const int one = c.TextWidth("W"), three = c.TextWidth("WWW");
  EXPECT_GT(one, 0);
  EXPECT_GT(three, 2 * one);
  // An empty string has to measure 0.
  EXPECT_EQ(c.TextWidth(""), 0);
  const int height = c.TextHeight("W");
  c.Font.Size = 20;
  EXPECT_GT(c.TextWidth("WWW"), three);
  EXPECT_GT(c.TextHeight("W"), height);
}

TEST(CanvasText, SizeInPointsAt96PixelsPerInch) {
  TFont f;
  f.Size = 12;
  // Points are converted at 96 / 72 and stored as a negative height: 12 points gives 16, and
  // SetHeight(-16) converts back to 12.
  EXPECT_EQ(f.Height(), -16);
  f.Size = 8;
  EXPECT_EQ(f.Height(), -11);  // 10.67 rounded
  f.SetHeight(-16);
  EXPECT_EQ(f.Size, 12);
}

TEST(CanvasText, BrushFillsTheCellAndPlainTextHasTwoColours) {
  TBitmap b(100, 40);
  TCanvas& c = b.Canvas();
  c.Font.Name = "Liberation Sans";
  c.Font.Size = 12;
  c.Font.Color = clBlue;
  c.Brush.Color = clYellow;
  const TPoint ext = c.TextExtent("Sample");
  // With the default solid brush, the whole extent cell is first painted yellow, then glyphs in
  // blue.
  c.TextOut(4, 3, "Sample");
  const TRect cell = Bounds(4, 3, ext.X, ext.Y);
  int blue = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      TColor px = b.GetPixel(x, y);
      if (!cell.Contains({x, y})) {
        ASSERT_EQ(px, clWhite) << x << "," << y;
      } else {
        // Plain text is drawn without blending, so only the font and brush colours may appear in
        // the cell.
        ASSERT_TRUE(px == clBlue || px == clYellow) << x << "," << y << " " << std::hex << px;
        blue += px == clBlue;
      }
    }
  EXPECT_GT(blue, 30);
  EXPECT_EQ(b.GetPixel(4, 3), clYellow);
  // The cell's corners are background, so the fill reaches the full extent.
  EXPECT_EQ(b.GetPixel(4 + ext.X - 1, 3 + ext.Y - 1), clYellow);

  // Asked for explicitly, antialiased text blends its edges.
  TBitmap a(100, 40);
  a.Canvas().Font = c.Font;
  a.Canvas().Font.Antialiased = true;
  a.Canvas().Brush.Color = clYellow;
  a.Canvas().TextOut(4, 3, "Sample");
  int blends = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      TColor px = a.GetPixel(x, y);
      blends += px != clBlue && px != clYellow && px != clWhite;
    }
  EXPECT_GT(blends, 10);
}

TEST(CanvasText, OrientationTurnsCounterClockwiseAroundTheOrigin) {
  TBitmap b(60, 120);
  TCanvas& c = b.Canvas();
  c.Font.Name = "Liberation Sans";
  c.Font.Size = 14;
  // Orientation is in tenths of a degree, so 900 turns the text a quarter turn counter-clockwise.
  c.Font.Orientation = 900;
  c.Brush.Style = bsClear;
  const TPoint ext = c.TextExtent("HHHH");
  c.TextOut(20, 100, "HHHH");
  // Read upwards: the cell now spans x in [20, 20 + height), y in (100 - width, 100].
  Ink ink = CountInk(b, Rect(20, 100 - ext.X, 20 + ext.Y, 101));
  EXPECT_GT(ink.inside, 40);
  EXPECT_EQ(ink.outside, 0);
}

TEST(CanvasText, StylesChangeThePixels) {
  auto render = [](unsigned style) {
    auto b = std::make_unique<TBitmap>(80, 30);
    b->Canvas().Font.Name = "Liberation Sans";
    b->Canvas().Font.Size = 12;
    b->Canvas().Font.Style = style;
    b->Canvas().TextOut(2, 2, "Text");
    return Bytes(*b);
  };
  const auto plain = render(0);
  // Each style bit on its own has to change at least one byte compared with plain text.
  for (unsigned style : {unsigned(fsBold), unsigned(fsItalic), unsigned(fsUnderline), unsigned(fsStrikeOut)})
    EXPECT_NE(render(style), plain) << "style " << style;
}

TEST(CanvasText, PaletteBitmapsTakeTheNearestEntry) {
  TBitmap b(60, 20, pf8bit);
  b.Canvas().Font.Name = "Liberation Sans";
  b.Canvas().Font.Color = RGB(250, 2, 3);  // nearest: pure red
  b.Canvas().Brush.Style = bsClear;
  // On an 8-bit bitmap the font colour goes to the nearest palette entry, and text without
  // antialiasing adds no in-between colours.
  b.Canvas().TextOut(1, 1, "MM");
  int red = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      TColor px = b.GetPixel(x, y);
      ASSERT_TRUE(px == clRed || px == clWhite) << std::hex << px;
      red += px == clRed;
    }
  EXPECT_GT(red, 10);
}

// ---- Other formats ---------------------------------------------------------------

TEST(CanvasFormats, PrimitivesAndCopiesWorkInEveryFormat) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b(9, 6, pf);
    // The same drawing has to give the same grid in every format: FillRect covers 1..2, the line x
    // = 4 covers rows 0..3, and the source's black left column lands at x = 6, rows 3..4.
    b.Canvas().Brush.Color = clBlack;
    b.Canvas().FillRect(Rect(1, 1, 3, 3));
    b.Canvas().Pen.Color = clBlack;
    b.Canvas().MoveTo(4, 0);
    b.Canvas().LineTo(4, 4);
    TBitmap src(2, 2, pf24bit);
    src.Canvas().Brush.Color = clBlack;
    src.Canvas().FillRect(Rect(0, 0, 1, 2));
    b.Canvas().Draw(6, 3, src);
    // pmNot turns the white pixels x 0..1 of row 5 black, whatever the pen colour.
    b.Canvas().Pen.Mode = pmNot;
    b.Canvas().MoveTo(0, 5);
    b.Canvas().LineTo(2, 5);
    EXPECT_EQ(Grid(b), Rows({"....#....", ".##.#....", ".##.#....", "....#.#..", "......#..", "##......."}))
        << BitsPerPixelOf(pf) << " bits";
  }
}

TEST(CanvasChanges, EveryDrawingReportsAChange) {
  TBitmap b(10, 10), src(2, 2);
  int changes = 0;
  b.OnChange = [&](TBitmap&) { ++changes; };
  TCanvas& c = b.Canvas();
  int expected = 0;
  auto check = [&](const char* what) { EXPECT_EQ(changes, ++expected) << what; };
  // The comma runs check right after each call, so every drawing method has to fire OnChange
  // exactly once.
  c.SetPixel(1, 1, clRed), check("SetPixel");
  c.LineTo(5, 5), check("LineTo");
  c.Rectangle(0, 0, 3, 3), check("Rectangle");
  c.Ellipse(0, 0, 3, 3), check("Ellipse");
  c.FillRect(Rect(0, 0, 2, 2)), check("FillRect");
  c.FrameRect(Rect(0, 0, 2, 2)), check("FrameRect");
  c.Polygon({{0, 0}, {5, 0}, {0, 5}}), check("Polygon");
  c.TextOut(0, 0, "x"), check("TextOut");
  c.Draw(0, 0, src), check("Draw");
  c.StretchDraw(Rect(0, 0, 5, 5), src), check("StretchDraw");
  c.FloodFill(9, 9, clWhite, TCanvas::fsSurface), check("FloodFill");
}

}  // namespace
