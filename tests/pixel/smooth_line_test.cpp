// The antialiased drawing component and its page pictures.
#include "pixel/smooth_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "effect_test_util.h"

using namespace pixtest;

namespace {

// A component whose page 1 is a w x h picture of one colour.
void Page(TSmoothLn& s, int w, int h, int r, int g, int b) {
  TBitmap bmp;
  Solid(bmp, w, h, r, g, b);
  s.SetPage(1);
  s.ImportBitmap(bmp);
}

const TBitmap& Picture(TSmoothLn& s) { return s.PagePicture(1)->Bitmap(); }

TEST(SmoothLine, HorizontalLineHasAFullRowAndTwoFadedRows) {
  TSmoothLn s;
  Page(s, 120, 20, 255, 255, 255);
  s.Pen = {clBlack, 1, psSolid, pmCopy};
  s.MoveTo(0, 10);
  s.SmoothLineTo(100, 10);
  // Row 10: d = -0.09, coverage clamped to 1. Rows 9 and 11: d = 0.91,
  // coverage 1 - 0.91 / 1.5, so 255 - round(0.39333 x 255) = 155.
  for (int x : {0, 1, 50, 99}) {
    EXPECT_EQ(At(Picture(s), x, 10), Grey(0)) << "column " << x;
    EXPECT_EQ(At(Picture(s), x, 9), Grey(155)) << "column " << x;
    EXPECT_EQ(At(Picture(s), x, 11), Grey(155)) << "column " << x;
    for (int y : {7, 8, 12, 13}) EXPECT_EQ(At(Picture(s), x, y), Grey(255)) << x << ", " << y;
  }
  // The end point gets no spot and its column is not part of the line.
  EXPECT_EQ(At(Picture(s), 100, 10), Grey(255));
  EXPECT_EQ(s.PenPos(), Point(100, 10));
}

// Where colour x coverage is exactly a half it goes to the even neighbour:
// coverage 1 - d / 1.5 with d = k - 0.51 w + 0.42 at k rows from a
// horizontal line (or a spot's centre) is a fraction of 150ths.
TEST(SmoothLine, ExactHalvesOfCoverageRoundToEven) {
  const struct {
    int width, rows, background, pen;
    TPenMode mode;
    int expected;
  } cases[] = {
      {1, 1, 0, 225, pmCopy, 88},     // 225 x 59 / 150 = 88.5
      {1, 1, 0, 225, pmMerge, 88},    // added: the same share
      {3, 2, 0, 75, pmCopy, 30},      // 75 x 61 / 150 = 30.5
      {5, 3, 0, 175, pmCopy, 74},     // 175 x 63 / 150 = 73.5
      {7, 4, 255, 0, pmCopy, 145},    // 255 - 255 x 65 / 150 = 255 - 110.5
      {7, 4, 0, 255, pmMerge, 110},   // 110.5
      {1, 1, 255, 0, pmCopy, 155},    // 255 - 100.3: no half, plain rounding
  };
  for (const auto& c : cases) {
    TSmoothLn line, spot;
    for (TSmoothLn* s : {&line, &spot}) {
      Page(*s, 70, 41, c.background, c.background, c.background);
      s->Pen = {RGB(c.pen, c.pen, c.pen), c.width, psSolid, c.mode};
    }
    line.MoveTo(0, 20);
    line.SmoothLineTo(60, 20);
    spot.Spot(30, 20);
    for (TSmoothLn* s : {&line, &spot}) {
      // A spot of width 1 reaches no neighbour (d = 0.91 > r = 0.75).
      const int expected = s == &spot && c.width == 1 ? c.background : c.expected;
      const char* what = s == &line ? "line" : "spot";
      EXPECT_EQ(At(Picture(*s), 30, 20 + c.rows), Grey(expected)) << what << " width " << c.width << " pen " << c.pen;
      EXPECT_EQ(At(Picture(*s), 30, 20 - c.rows), Grey(expected)) << what << " width " << c.width << " pen " << c.pen;
    }
  }
}

TEST(SmoothLine, LineToThePenPositionDrawsOnlyTheStartSpot) {
  TSmoothLn line, spot;
  for (TSmoothLn* s : {&line, &spot}) {
    Page(*s, 20, 20, 255, 255, 255);
    s->Pen = {RGB(200, 0, 0), 4, psSolid, pmCopy};
  }
  line.MoveTo(9, 9);
  line.SmoothLineTo(9, 9);
  spot.Spot(9, 9);
  TBitmap white;
  Solid(white, 20, 20, 255, 255, 255);
  EXPECT_FALSE(SamePixels(Picture(spot), white)) << "the spot draws nothing: the comparison proves nothing";
  EXPECT_TRUE(SamePixels(Picture(line), Picture(spot)));
}

TEST(SmoothLine, OnePixelSpotIsOnePixel) {
  TSmoothLn s;
  Page(s, 5, 5, 255, 255, 255);
  s.Pen = {clBlack, 1, psSolid, pmCopy};
  s.Spot(2, 2);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(Picture(s), x, y), Grey(x == 2 && y == 2 ? 0 : 255)) << x << ", " << y;
}

TEST(SmoothLine, AddingModesSumAndPaintingModesCover) {
  struct Case {
    TPenMode mode;
    Bgra crossing;
  };
  for (const Case& c : {Case{pmMerge, Rgb(255, 255, 0)}, Case{pmCopy, Rgb(0, 255, 0)}}) {
    TSmoothLn s;
    Page(s, 30, 30, 0, 0, 0);
    s.Pen = {RGB(255, 0, 0), 1, psSolid, c.mode};
    s.MoveTo(0, 15);
    s.SmoothLineTo(30, 15);
    s.Pen.Color = RGB(0, 255, 0);
    s.MoveTo(15, 0);
    s.SmoothLineTo(15, 30);
    EXPECT_EQ(At(Picture(s), 15, 15), c.crossing) << "mode " << c.mode;
    EXPECT_EQ(At(Picture(s), 5, 15), Rgb(255, 0, 0)) << "mode " << c.mode;
  }
}

TEST(SmoothLine, ModesAndStylesThatDrawNothing) {
  for (TPenMode mode : {pmNop, pmNot, pmXor, pmNotXor, pmMask, pmMergePenNot}) {
    TSmoothLn s;
    Page(s, 20, 20, 100, 100, 100);
    s.Pen = {clRed, 3, psSolid, mode};
    s.MoveTo(0, 0);
    s.SmoothLineTo(19, 12);
    s.SmoothEllipse(2, 2, 17, 17);
    s.Spot(5, 5);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(At(Picture(s), x, y), Grey(100)) << "mode " << mode;
  }
  for (TPenStyle style : {psClear, psInsideFrame}) {
    TSmoothLn s;
    Page(s, 20, 20, 100, 100, 100);
    s.Pen = {clRed, 3, style, pmCopy};
    s.MoveTo(0, 0);
    s.SmoothLineTo(19, 12);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(At(Picture(s), x, y), Grey(100)) << "style " << style;
  }
}

// Which of the columns 1..n of a horizontal line from column 0 were drawn.
std::string DrawnColumns(TPenStyle style, int n) {
  TSmoothLn s;
  Page(s, n + 5, 5, 255, 255, 255);
  s.Pen = {clBlack, 1, style, pmCopy};
  s.MoveTo(0, 2);
  s.SmoothLineTo(n + 1, 2);
  std::string out;
  for (int x = 1; x <= n; ++x) out += At(Picture(s), x, 2) == Grey(0) ? 'x' : '.';
  return out;
}

TEST(SmoothLine, DashRule) {
  // Columns from 1: the counters a and b step before each column and start
  // at 1, so column 0 has a = b = 2. Dots draw while b <= 3 (3 of every 5),
  // dashes while a <= 10 (9 in the first run, then 10 of every 20).
  EXPECT_EQ(DrawnColumns(psDot, 15), "x..xxx..xxx..xx");
  EXPECT_EQ(DrawnColumns(psDash, 40), "xxxxxxxx..........xxxxxxxxxx..........xx");
  EXPECT_EQ(DrawnColumns(psSolid, 10), "xxxxxxxxxx");
  // Dash-dot: skipped only where a > 10 and b > 3.
  EXPECT_EQ(DrawnColumns(psDashDot, 25), "xxxxxxxxxxx..xxx..xxxxxxx");
}

TEST(SmoothLine, PagesBeyondOneDrawNothing) {
  TSmoothLn s;
  s.SetPage(12);
  EXPECT_EQ(s.Page(), 9);
  s.SetPage(-3);
  EXPECT_EQ(s.Page(), 0);
  Page(s, 10, 10, 255, 255, 255);
  s.SetPage(12);
  s.Pen = {clBlack, 2, psSolid, pmCopy};
  s.SetSize(50, 50);
  s.Erase(clBlack);
  s.MoveTo(0, 0);
  s.SmoothLineTo(9, 9);
  s.Copy(0, 0, 1);
  EXPECT_EQ(Picture(s).Width(), 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(Picture(s), x, y), Grey(255));
}

TEST(SmoothLine, EllipseOfASquareIsASymmetricCircle) {
  TSmoothLn s;
  Page(s, 41, 41, 0, 0, 0);
  s.Pen = {clWhite, 2, psSolid, pmCopy};
  s.SmoothEllipse(30, 30, 10, 10);  // corners in any order
  const TBitmap& p = Picture(s);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      const Bgra v = At(p, x, y);
      ASSERT_EQ(v, At(p, 40 - x, y)) << x << ", " << y;
      ASSERT_EQ(v, At(p, x, 40 - y)) << x << ", " << y;
      ASSERT_EQ(v, At(p, y, x)) << x << ", " << y;
    }
  // Only the outline: the centre and the far corners stay black, the ring
  // at distance 10 from the centre is white.
  EXPECT_EQ(At(p, 20, 20), Grey(0));
  EXPECT_EQ(At(p, 0, 0), Grey(0));
  EXPECT_EQ(At(p, 30, 20), Grey(255));
  EXPECT_EQ(At(p, 20, 10), Grey(255));
}

TEST(SmoothLine, RegularPolygonKeepsAtMostSixtySides) {
  EXPECT_EQ(TSmoothLn::PolygonVertices(50, 50, 20, 100, 0).size(), 61u);
  EXPECT_EQ(TSmoothLn::PolygonVertices(50, 50, 20, 1, 0).size(), 4u);
  const std::vector<TPoint> square = TSmoothLn::PolygonVertices(50, 50, 20, 4, 0);
  // Vertex i at (cx + round(r sin t), cy + round(r cos t)).
  EXPECT_EQ(square, (std::vector<TPoint>{{50, 70}, {70, 50}, {50, 30}, {30, 50}, {50, 70}}));
  TSmoothLn hundred, sixty;
  for (TSmoothLn* s : {&hundred, &sixty}) {
    Page(*s, 100, 100, 255, 255, 255);
    s->Pen = {clBlue, 1, psSolid, pmCopy};
    s->Brush = {clRed, bsSolid};
  }
  hundred.Polygon(50, 50, 40, 100, 10);
  sixty.Polygon(50, 50, 40, 60, 10);
  EXPECT_TRUE(SamePixels(Picture(hundred), Picture(sixty)));
  EXPECT_EQ(At(Picture(sixty), 50, 50), Rgb(255, 0, 0));
}

TEST(SmoothLine, SmoothPolygonStartsWithALineToVertexZero) {
  // The outline: pen at vertex 0, a line to vertex 0 itself (its start
  // spot), then vertices 1 .. n - 1 and vertex 0 again.
  const std::vector<TPoint> v = TSmoothLn::PolygonVertices(30, 30, 18, 5, 10);
  TSmoothLn polygon, byHand, withoutFirst;
  for (TSmoothLn* s : {&polygon, &byHand, &withoutFirst}) {
    Page(*s, 60, 60, 255, 255, 255);
    s->Pen = {RGB(0, 0, 160), 3, psSolid, pmCopy};
  }
  polygon.SmoothPolygon(30, 30, 18, 5, 10);
  byHand.MoveTo(v[0].X, v[0].Y);
  withoutFirst.MoveTo(v[0].X, v[0].Y);
  byHand.SmoothLineTo(v[0].X, v[0].Y);
  for (size_t i = 1; i < v.size(); ++i) {
    byHand.SmoothLineTo(v[i].X, v[i].Y);
    withoutFirst.SmoothLineTo(v[i].X, v[i].Y);
  }
  EXPECT_FALSE(SamePixels(Picture(byHand), Picture(withoutFirst))) << "the second spot must show";
  EXPECT_TRUE(SamePixels(Picture(polygon), Picture(byHand)));
}

TEST(SmoothLine, BackgroundModeChoosesWhatThePlainGapsShow) {
  // The plain polygon's hatch gaps and a dotted plain line's gaps keep the
  // page (bkClear, the default) or take the background colour (bkSolid).
  for (TBkMode mode : {bkClear, bkSolid}) {
    TSmoothLn s;
    Page(s, 40, 40, 0, 200, 0);
    ASSERT_EQ(s.BackgroundColor, TColor(0x808080));
    s.BackgroundMode = mode;
    s.Pen = {clRed, 1, psSolid, pmCopy};
    s.Brush = {clRed, bsHorizontal};
    s.Polygon(16, 16, 14, 4, 45);  // a square of sides about 20, centred at (16, 16)
    s.Pen.Style = psDot;
    s.MoveTo(0, 36);
    s.LineTo(40, 36);
    const Bgra gap = mode == bkSolid ? Grey(128) : Rgb(0, 200, 0);
    EXPECT_EQ(At(Picture(s), 16, 16), Rgb(255, 0, 0)) << "hatch line, mode " << mode;
    EXPECT_EQ(At(Picture(s), 16, 12), gap) << "hatch gap, mode " << mode;
    EXPECT_EQ(At(Picture(s), 1, 36), Rgb(255, 0, 0)) << "dot, mode " << mode;
    EXPECT_EQ(At(Picture(s), 4, 36), gap) << "dot gap, mode " << mode;
  }
}

TEST(SmoothLine, FigureOperationsKeepThePenPosition) {
  TSmoothLn s;
  Page(s, 50, 50, 255, 255, 255);
  s.Pen = {clBlack, 1, psSolid, pmCopy};
  s.MoveTo(7, 8);
  s.SmoothRectangle(10, 10, 40, 30);
  s.SmoothPolygon(25, 25, 10, 5, 0);
  s.SmoothPolyline({{0, 0}, {20, 20}, {40, 0}});
  EXPECT_EQ(s.PenPos(), Point(7, 8));
  // The rectangle's corners are drawn.
  EXPECT_EQ(At(Picture(s), 10, 20), Grey(0));
  EXPECT_EQ(At(Picture(s), 40, 20), Grey(0));
  EXPECT_EQ(At(Picture(s), 25, 30), Grey(0));
}

TEST(SmoothLine, BorderVariantDrawsBlackAroundThePenColour) {
  TSmoothLn s;
  Page(s, 60, 20, 255, 255, 255);
  s.Pen = {RGB(250, 250, 0), 1, psSolid, pmCopy};
  s.MoveTo(5, 10);
  s.SmoothBorderLineTo(50, 10);
  // The border pass (black, width 4) covers rows 9 to 11 fully and rows 8
  // and 12 with coverage 1 - 0.38 / 1.5 (255 - 190 = 65), rows 7 and 13
  // with 1 - 1.38 / 1.5 (255 - 20 = 235); the pen line then
  // paints row 10 and a third of rows 9 and 11 (round(0.3933 x 250) = 98).
  EXPECT_EQ(At(Picture(s), 30, 10), Rgb(250, 250, 0));
  EXPECT_EQ(At(Picture(s), 30, 11), Rgb(98, 98, 0));
  EXPECT_EQ(At(Picture(s), 30, 9), Rgb(98, 98, 0));
  EXPECT_EQ(At(Picture(s), 30, 8), Grey(65));
  EXPECT_EQ(At(Picture(s), 30, 12), Grey(65));
  EXPECT_EQ(At(Picture(s), 30, 7), Grey(235));
  EXPECT_EQ(At(Picture(s), 30, 6), Grey(255));
  EXPECT_EQ(s.PenPos(), Point(50, 10));
  EXPECT_EQ(s.Pen.Width, 1);
  EXPECT_EQ(s.Pen.Mode, pmCopy);
}

TEST(SmoothLine, ExportDrawsThePageBackOntoAPicture) {
  TSmoothLn s;
  TBitmap picture;
  Solid(picture, 30, 10, 255, 255, 255);
  s.SetPage(1);
  s.ImportBitmap(picture);
  s.Pen = {clBlack, 1, psSolid, pmCopy};
  s.MoveTo(0, 5);
  s.SmoothLineTo(29, 5);
  s.ExportDraw(picture.Canvas(), 0, 0);
  EXPECT_EQ(At(picture, 10, 5), Grey(0));
  EXPECT_TRUE(SamePixels(picture, Picture(s)));
}

TEST(SmoothLine, DrawAndDrawRectPaintOntoTheComponentsOwnCanvas) {
  TSmoothLn s;
  TBitmap page, surface;
  Solid(page, 6, 4, 255, 255, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) Put(page, x, y, 10 * x, 10 * y, 7);
  Solid(surface, 20, 10, 200, 200, 200);
  s.ImportBitmap(page);
  s.Draw(1, 1);  // placed nowhere: nothing to draw on
  s.Canvas = &surface.Canvas();
  s.Draw(2, 3);
  EXPECT_EQ(At(surface, 2, 3), At(page, 0, 0));
  EXPECT_EQ(At(surface, 7, 6), At(page, 5, 3));
  EXPECT_EQ(At(surface, 1, 3), Grey(200));
  // A part: columns 2..4 and rows 1..2 of the page at (12, 0).
  s.DrawRect(12, 0, 3, 2, 2, 1);
  EXPECT_EQ(At(surface, 12, 0), At(page, 2, 1));
  EXPECT_EQ(At(surface, 14, 1), At(page, 4, 2));
  EXPECT_EQ(At(surface, 15, 0), Grey(200));
  EXPECT_EQ(At(surface, 12, 2), Grey(200));
  // The copy mode of the component's canvas applies.
  s.CopyMode = cmNotSrcCopy;
  s.Draw(2, 3);
  EXPECT_EQ(At(surface, 2, 3), Rgb(255, 255, 255 - 7));
}

// ---- Page pictures ---------------------------------------------------------

void Numbered(TFastBMP& f, int w, int h) {
  f.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = f.Line(y) + x * 3;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 7;
    }
}

TEST(FastBmp, RowsAreBottomUp) {
  TFastBMP f;
  Numbered(f, 5, 3);
  EXPECT_EQ(f.RowSize(), 16);
  EXPECT_EQ(f.Gap(), 1);
  EXPECT_EQ(f.Size(), 48);
  EXPECT_EQ(f.Rows()[0], f.Line(2));
  EXPECT_EQ(f.Rows()[2], f.Line(0));
  EXPECT_EQ(f.Rows()[1] - f.Rows()[0], 16);
}

TEST(FastBmp, NearestResizeReplicatesBlocksOrSamples) {
  TFastBMP src, big, small;
  Numbered(src, 3, 2);
  big.SetSize(6, 4);
  src.ResizeNearest(big);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      ASSERT_EQ(big.Line(y)[x * 3], x / 2) << x << ", " << y;
      ASSERT_EQ(big.Line(y)[x * 3 + 1], y / 2) << x << ", " << y;
    }
  Numbered(src, 8, 4);
  small.SetSize(4, 2);
  src.ResizeNearest(small);
  // Column j samples j x (8 x 65536 div 4) >> 16 = 2 j.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(small.Line(1)[x * 3], 2 * x);
  EXPECT_EQ(small.Line(1)[1], 2);
  // Factor 10 / 6 is 1.6666666 in single precision: block 3 starts at the
  // truncated product 4.99999988, column and row 4 (not at the product
  // rounded to single precision, 5.0), and block 4 covers column 6 again.
  TFastBMP wide;
  Numbered(src, 6, 6);
  wide.SetSize(10, 10);
  src.ResizeNearest(wide);
  const int from[10] = {0, 1, 1, 2, 3, 3, 4, 4, 5, 5};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(wide.Line(0)[k * 3], from[k]) << "column " << k;
    EXPECT_EQ(wide.Line(k)[1], from[k]) << "row " << k;
  }
}

TEST(FastBmp, CopyBlockClipsNegativePositions) {
  TFastBMP src, dst;
  Numbered(src, 4, 4);
  dst.SetSize(4, 4);
  src.CopyBlock(dst, -1, 1, 3, 3, 0, 0);
  // The block loses its first column: source column 1 lands at column 0.
  EXPECT_EQ(dst.Line(1)[0], 1);
  EXPECT_EQ(dst.Line(1)[1], 0);
  EXPECT_EQ(dst.Line(3)[3], 2);
  EXPECT_EQ(dst.Line(0)[0], 0);
  EXPECT_EQ(dst.Line(0)[2], 0);  // untouched row stays black
}

TEST(FastBmp, TileIntoRepeatsFromTheOrigin) {
  TFastBMP src, dst;
  Numbered(src, 3, 2);
  dst.SetSize(7, 5);
  src.TileInto(dst);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      ASSERT_EQ(dst.Line(y)[x * 3], x % 3);
      ASSERT_EQ(dst.Line(y)[x * 3 + 1], y % 2);
    }
}

// Degenerate sizes and a block moved within its own picture.
TEST(FastBmp, EmptySourcesNegativeSizesAndBlocksWithinOnePicture) {
  TFastBMP dst, before;
  Numbered(dst, 4, 3);
  Numbered(before, 4, 3);
  const auto unchanged = [&](const char* what) {
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(dst.Line(y), before.Line(y), 12), 0) << what << ", row " << y;
  };
  for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    TFastBMP empty;
    empty.SetSize(w, h);
    empty.ResizeNearest(dst);
    unchanged("nearest from an empty source");
    empty.ResizeBilinear(dst);
    unchanged("bilinear from an empty source");
    empty.TileInto(dst);
    unchanged("tiles of an empty source");
  }
  TFastBMP negative;
  negative.SetSize(-4, -2);
  EXPECT_EQ(negative.Width(), 0);
  EXPECT_EQ(negative.Height(), 0);
  EXPECT_TRUE(negative.Rows().empty());
  // Rows 0-2 moved one row down within the picture: every row arrives as it
  // was, none is copied again from a row already overwritten.
  TFastBMP f;
  Numbered(f, 3, 4);
  f.CopyBlock(f, 1, 1, 2, 3, 0, 0);
  for (int y = 1; y < 4; ++y) {
    EXPECT_EQ(f.Line(y)[3 * 1 + 1], y - 1) << "row " << y;
    EXPECT_EQ(f.Line(y)[3 * 2], 1) << "row " << y;  // source column 1
  }
}

}  // namespace
