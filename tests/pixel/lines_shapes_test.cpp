// Lines, arrows, polygons and ellipses drawn with a canvas's pen and brush.
#include "pixel/lines_shapes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "effect_test_util.h"
#include "pixel/pixlib.h"
#include "pixel/smooth_line.h"

using namespace pixtest;

namespace {

Tmypix pix;

// How much pen colour a pixel holds, from its green byte, for a red pen
// (green 0) on white: 0 none, 255 all.
int Ink(const TBitmap& bmp, int x, int y) { return 255 - At(bmp, x, y).g; }

TEST(AntialiasedLine, EndsInPenColourAndWeightedPairsBetween) {
  TBitmap p;
  Solid(p, 14, 9, 255, 255, 255);
  p.Canvas().Pen.Color = RGB(255, 0, 0);
  DrawAntialiasedLine(p.Canvas(), 10, 5, 0, 0);  // drawn from the upper end
  EXPECT_EQ(At(p, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(At(p, 10, 5), Rgb(255, 0, 0));
  // adj = 5 x 65536 div 10 = 32768: the accumulator alternates 32768, 0.
  // Odd columns split the colour 127 / 128 between two rows; even columns
  // (after a wrap) hold it whole.
  struct Column {
    int x, y, upper, lower;
  };
  for (const Column& c : {Column{1, 0, 127, 128}, Column{2, 1, 255, 0}, Column{3, 1, 127, 128},
                          Column{4, 2, 255, 0}, Column{7, 3, 127, 128}, Column{8, 4, 255, 0},
                          Column{9, 4, 127, 128}}) {
    EXPECT_EQ(Ink(p, c.x, c.y), c.upper) << "column " << c.x;
    EXPECT_EQ(Ink(p, c.x, c.y + 1), c.lower) << "column " << c.x;
    int total = 0;
    for (int y = 0; y < 9; ++y) total += Ink(p, c.x, y);
    EXPECT_EQ(total, 255) << "one pixel's worth of colour in column " << c.x;
    EXPECT_EQ(At(p, c.x, c.y).r, 255);
  }
}

TEST(AntialiasedLine, StraightLinesAreSolid) {
  TBitmap p;
  Solid(p, 12, 12, 255, 255, 255);
  p.Canvas().Pen.Color = clBlack;
  DrawAntialiasedLine(p.Canvas(), 1, 1, 9, 1);
  DrawAntialiasedLine(p.Canvas(), 1, 10, 1, 3);
  DrawAntialiasedLine(p.Canvas(), 3, 3, 9, 9);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(At(p, i, 1), Grey(0)) << i;
  for (int i = 3; i <= 10; ++i) EXPECT_EQ(At(p, 1, i), Grey(0)) << i;
  for (int i = 3; i <= 9; ++i) EXPECT_EQ(At(p, i, i), Grey(0)) << i;
  EXPECT_EQ(At(p, 4, 3), Grey(255));
  EXPECT_EQ(At(p, 10, 1), Grey(255));
}

TEST(AntialiasedThickLine, EveryRowOfASteepBandHoldsWidthPlusOnePixels) {
  for (int w : {2, 4}) {
    for (int x1 : {17, 7}) {  // to the right and to the left
      TBitmap p;
      Solid(p, 30, 30, 255, 255, 255);
      p.Canvas().Pen.Color = RGB(255, 0, 0);
      DrawAntialiasedThickLine(w, p.Canvas(), 10, 2, x1, 25);
      for (int y = 2; y <= 25; ++y) {
        int total = 0;
        for (int x = 0; x < 30; ++x) total += Ink(p, x, y);
        ASSERT_EQ(total, 255 * (w + 1)) << "width " << w << " to column " << x1 << ", row " << y;
      }
      int outside = 0;
      for (int y : {0, 1, 26, 27})
        for (int x = 0; x < 30; ++x) outside += Ink(p, x, y);
      EXPECT_EQ(outside, 0);
    }
  }
}

TEST(AntialiasedThickLine, ASteepRowStartsAtTheLinesColumn) {
  // Width 4 from column 10 (or 20) down six rows and one column across:
  // adj = 65536 div 6 = 10922 never wraps, so every row's line column is the
  // start column. The faded pixel sits there, four pixels of colour beyond
  // it in the direction of travel, then the complement.
  for (const auto& [x0, x1] : {std::pair{10, 11}, std::pair{20, 19}}) {
    const int s = x1 > x0 ? 1 : -1;
    TBitmap p;
    Solid(p, 30, 10, 255, 255, 255);
    p.Canvas().Pen.Color = clBlack;
    DrawAntialiasedThickLine(4, p.Canvas(), x0, 1, x1, 7);
    for (int k = 1; k <= 6; ++k) {
      const int y = 1 + k, wt = ((k * 10922) & 0xFFFF) >> 8;
      EXPECT_EQ(At(p, x0, y), Grey(wt)) << "from " << x0 << ", row " << y;
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(At(p, x0 + s * i, y), Grey(0)) << "from " << x0 << ", row " << y;
      EXPECT_EQ(At(p, x0 + s * 5, y), Grey(255 - wt)) << "from " << x0 << ", row " << y;
      EXPECT_EQ(At(p, x0 - s, y), Grey(255)) << "from " << x0 << ", row " << y;
    }
  }
}

TEST(AntialiasedThickLine, HorizontalBandSkipsTheStartColumn) {
  TBitmap p;
  Solid(p, 25, 20, 255, 255, 255);
  p.Canvas().Pen.Color = clBlack;
  DrawAntialiasedThickLine(4, p.Canvas(), 2, 10, 20, 10);
  for (int y = 6; y <= 14; ++y)
    for (int x = 0; x < 25; ++x) {
      const bool band = x >= 3 && x <= 20 && y >= 8 && y <= 12;
      ASSERT_EQ(At(p, x, y), Grey(band ? 0 : 255)) << x << ", " << y;
    }
}

TEST(AntialiasedThickLine, AnyWidthMovesTheEndsByHalfOfIt) {
  // A flat band 2^21 wide: the ends move 2^20 right and up, so the start
  // column (back at x = 0) reaches from about -2^19 to 2^19 and covers both
  // rows of the picture; half that width would leave row 0 blank.
  TBitmap p;
  Solid(p, 2, 2, 255, 255, 255);
  p.Canvas().Pen.Color = clBlack;
  const int w = 1 << 21, y0 = (1 << 19) + 1;
  DrawAntialiasedThickLine(w, p.Canvas(), 0, y0, 10, y0 + 5);
  EXPECT_EQ(At(p, 0, 0), Grey(0));
  EXPECT_EQ(At(p, 0, 1), Grey(0));
  EXPECT_EQ(At(p, 1, 0), Grey(255));
  EXPECT_EQ(At(p, 1, 1), Grey(255));
}

TEST(AntialiasedLines, AStepThatNeverWrapsKeepsTheMinorCoordinate) {
  // 70000 steps along and one across: the accumulator's step rounds down to
  // 0, so it never wraps and the line stays in its own column (or row)
  // instead of moving across at every step.
  const int n = 70000;
  struct Case {
    bool steep;
    int width;  // 0: the one-pixel line
    int inkFrom, inkTo;  // the inked columns (rows) across the line
  };
  for (const Case& c : {Case{true, 0, 0, 0}, Case{false, 0, 0, 0}, Case{true, 2, 0, 2}, Case{false, 2, 0, 1}}) {
    TBitmap p;
    if (c.steep)
      Solid(p, 4, n + 1, 255, 255, 255);
    else
      Solid(p, n + 1, 4, 255, 255, 255);
    p.Canvas().Pen.Color = RGB(255, 0, 0);
    const int x1 = c.steep ? 1 : n, y1 = c.steep ? n : 1;
    if (c.width == 0)
      DrawAntialiasedLine(p.Canvas(), 0, 0, x1, y1);
    else
      DrawAntialiasedThickLine(c.width, p.Canvas(), 0, 0, x1, y1);
    const auto ink = [&](int along, int across) { return c.steep ? Ink(p, across, along) : Ink(p, along, across); };
    for (int along = 2; along < n; ++along)
      for (int across = 0; across < 4; ++across) {
        const bool inked = across >= c.inkFrom && across <= c.inkTo;
        ASSERT_EQ(ink(along, across), inked ? 255 : 0)
            << (c.steep ? "steep" : "flat") << " width " << c.width << " at " << along << ", " << across;
      }
  }
}

TEST(DrawLine, PenWidthChoosesTheAntialiasedPart) {
  struct Case {
    int width;
    int band;  // 0: the one-pixel line; else the band's width
    bool canvasLine;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{2, 2, true}, Case{3, 2, true}, Case{5, 4, true}}) {
    TBitmap drawn, expected;
    Solid(drawn, 40, 30, 255, 255, 255);
    Solid(expected, 40, 30, 255, 255, 255);
    for (TBitmap* b : {&drawn, &expected}) b->Canvas().Pen = {RGB(20, 40, 200), c.width, psSolid, pmCopy};
    pix.DrawLine(drawn, 3, 4, 33, 21);
    if (c.band == 0)
      DrawAntialiasedLine(expected.Canvas(), 3, 4, 33, 21);
    else
      DrawAntialiasedThickLine(c.band, expected.Canvas(), 3, 4, 33, 21);
    if (c.canvasLine) {
      expected.Canvas().MoveTo(3, 4);
      expected.Canvas().LineTo(33, 21);
    }
    EXPECT_TRUE(SamePixels(drawn, expected)) << "pen width " << c.width;
    EXPECT_EQ(drawn.Canvas().PenPos, Point(33, 21));
    EXPECT_EQ(drawn.Canvas().Pen.Width, c.width);
  }
}

TEST(DrawSmoothLine, RoundAtBothEnds) {
  TBitmap p;
  Solid(p, 40, 20, 255, 255, 255);
  p.Canvas().Pen = {clBlack, 3, psSolid, pmCopy};
  pix.DrawSmoothLine(p, 5, 10, 30, 10);
  EXPECT_EQ(At(p, 5, 10), Grey(0));
  EXPECT_EQ(At(p, 30, 10), Grey(0));
  EXPECT_EQ(At(p, 31, 10), Grey(0)) << "the end spot reaches past the end";
  EXPECT_EQ(At(p, 36, 10), Grey(255));
  EXPECT_EQ(At(p, 17, 10), Grey(0));
  EXPECT_EQ(At(p, 17, 2), Grey(255));
}

TEST(Arrows, HeadSizeFollowsPictureAndPen) {
  struct Case {
    int w, h, pen, size;
  };
  // (w + h) div 300 + round(1.25 pen), at least 3; 2.5 and 7.5 round to even.
  for (const Case& c : {Case{600, 300, 2, 5}, Case{100, 100, 0, 3}, Case{5999, 1, 1, 21}, Case{600, 300, 6, 11}}) {
    TBitmap p(c.w, c.h);
    p.Canvas().Pen.Width = c.pen;
    EXPECT_EQ(pix.ArrowHeadSize(p), c.size) << c.w << "x" << c.h << " pen " << c.pen;
  }
}

TEST(Arrows, HeadPointsAheadOfTheEnd) {
  TBitmap p(1200, 600);
  p.Canvas().Pen.Width = 2;  // head size 1800 div 300 + 2 = 8
  std::vector<TPoint> head;
  ASSERT_TRUE(pix.ArrowHeadPoints(head, p, 0, 0, 100, 0));
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[0], Point(108, 0));
  // The other corners 120 degrees on either side, mirrored about the shaft.
  EXPECT_EQ(head[1], Point(96, -7));
  EXPECT_EQ(head[2], Point(96, 7));
  // Pointing down: the first corner lies below the end.
  ASSERT_TRUE(pix.ArrowHeadPoints(head, p, 50, 0, 50, 40));
  EXPECT_EQ(head[0], Point(50, 48));
}

TEST(Arrows, ZeroLengthHasNoHead) {
  TBitmap p;
  Solid(p, 20, 20, 255, 255, 255);
  std::vector<TPoint> head;
  EXPECT_FALSE(pix.ArrowHeadPoints(head, p, 5, 5, 5, 5));
  EXPECT_EQ(head, std::vector<TPoint>(3, Point(5, 5)));
  p.Canvas().Brush = {clRed, bsSolid};
  pix.DrawArrow(p, 5, 5, 5, 5);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(At(p, x, y), Grey(255)) << x << ", " << y;
  // Too few points or no radius: nothing computed.
  std::vector<TPoint> untouched{{1, 2}};
  EXPECT_FALSE(pix.OrientedPolygonPoints(untouched, 2, {0, 0}, 5, {0, 0}, {9, 9}));
  EXPECT_FALSE(pix.OrientedPolygonPoints(untouched, 5, {0, 0}, 0, {0, 0}, {9, 9}));
  EXPECT_EQ(untouched, std::vector<TPoint>{Point(1, 2)});
}

TEST(Arrows, OrientedPointsRoundTheOffsetThenAddTheCentre) {
  // Pointing along +x the first point lies radius 2.5 ahead of the centre:
  // the offset rounds to 2 (halves to even) before the centre is added.
  struct Case {
    int centreX, expectedX;
  };
  for (const Case& c : {Case{1, 3}, Case{2, 4}, Case{-1, 1}, Case{10, 12}}) {
    std::vector<TPoint> points;
    ASSERT_TRUE(pix.OrientedPolygonPoints(points, 3, {c.centreX, 5}, 2.5, {0, 0}, {10, 0}));
    EXPECT_EQ(points[0], Point(c.expectedX, 5)) << "centre " << c.centreX;
  }
}

TEST(Arrows, HeadIsFilledWithTheBrush) {
  for (int kind = 0; kind < 3; ++kind) {
    TBitmap p;
    Solid(p, 300, 300, 255, 255, 255);
    p.Canvas().Pen = {clBlack, 4, psSolid, pmCopy};
    p.Canvas().Brush = {RGB(0, 200, 0), bsClear};
    if (kind == 0) pix.DrawArrow(p, 20, 150, 200, 150);
    if (kind == 1) pix.DrawThickArrow(p, 20, 150, 200, 150);
    if (kind == 2) pix.DrawSmoothArrow(p, 20, 150, 200, 150);
    // Head size 600 div 300 + 5 = 7: the triangle reaches from about 196 to 207.
    EXPECT_EQ(At(p, 199, 147), Rgb(0, 200, 0)) << "kind " << kind;
    EXPECT_EQ(At(p, 199, 153), Rgb(0, 200, 0)) << "kind " << kind;
    EXPECT_EQ(At(p, 100, 150), Grey(0)) << "kind " << kind;
    EXPECT_EQ(p.Canvas().Pen.Width, 4);
    EXPECT_EQ(p.Canvas().Brush.Style, bsSolid);
  }
}

TEST(DrawPolygon, ClearBrushDrawsOnlyTheEdges) {
  for (int width : {1, 3}) {
    for (TBrushStyle style : {bsClear, bsSolid}) {
      TBitmap p;
      Solid(p, 40, 40, 255, 255, 255);
      p.Canvas().Pen = {clBlack, width, psSolid, pmCopy};
      p.Canvas().Brush = {RGB(220, 0, 0), style};
      pix.DrawPolygon(p, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
      EXPECT_EQ(At(p, 20, 20), style == bsClear ? Grey(255) : Rgb(220, 0, 0)) << width << " " << style;
      EXPECT_EQ(At(p, 20, 10), Grey(0)) << width << " " << style;
      EXPECT_EQ(At(p, 10, 25), Grey(0)) << width << " " << style;
      EXPECT_EQ(At(p, 3, 3), Grey(255));
      EXPECT_EQ(p.Canvas().Pen.Width, width);
    }
  }
}

TEST(DrawEllipse, OutlineIsTwoPixelsWideWhenTheCanvasBrushIsSolid) {
  // A thin pen, no fill asked for, but the canvas's own brush is solid: the
  // smooth outline is drawn with width 2.
  TBitmap p, wide, thin;
  for (TBitmap* b : {&p, &wide, &thin}) Solid(*b, 41, 41, 0, 0, 0);
  p.Canvas().Pen = {clWhite, 1, psSolid, pmCopy};
  p.Canvas().Brush = {clWhite, bsSolid};
  pix.DrawEllipse(p, 8, 8, 32, 30, bsClear, clWhite, clBlack);
  for (const auto& [b, width] : {std::pair{&wide, 2}, std::pair{&thin, 1}}) {
    TSmoothLn s;
    s.Pen = {clWhite, width, psSolid, pmCopy};
    s.SetPage(1);
    s.ImportBitmap(*b);
    s.SmoothEllipse(8, 8, 32, 30);
    s.ExportDraw(b->Canvas(), 0, 0);
  }
  EXPECT_FALSE(SamePixels(wide, thin));
  EXPECT_TRUE(SamePixels(p, wide));
}

TEST(DrawEllipse, CircleOnAMaskIsSymmetricAndFilled) {
  struct Case {
    int penWidth;
    TBrushStyle style;
    bool centreFilled;
  };
  for (const Case& c : {Case{1, bsSolid, true}, Case{1, bsClear, false}, Case{4, bsSolid, true},
                        Case{4, bsClear, false}}) {
    TBitmap p;
    Solid(p, 41, 41, 0, 0, 0);
    p.Canvas().Pen = {clWhite, c.penWidth, psSolid, pmCopy};
    pix.DrawEllipse(p, 32, 32, 8, 8, c.style, clWhite, clBlack);
    // Thin outlines are symmetric; the plain inner disc of a thick one is
    // placed half a pixel off the outline's centre, as its box is given.
    for (int y = 0; y < 41 && c.penWidth == 1; ++y)
      for (int x = 0; x < 41; ++x) {
        ASSERT_EQ(At(p, x, y), At(p, 40 - x, y)) << c.penWidth << " " << c.style << " at " << x << ", " << y;
        ASSERT_EQ(At(p, x, y), At(p, x, 40 - y)) << c.penWidth << " " << c.style << " at " << x << ", " << y;
      }
    EXPECT_EQ(At(p, 20, 20), Grey(c.centreFilled ? 255 : 0)) << c.penWidth << " " << c.style;
    EXPECT_EQ(At(p, 8, 20), Grey(255)) << "the outline, pen " << c.penWidth;
    EXPECT_EQ(At(p, 2, 20), Grey(0));
    EXPECT_EQ(At(p, 3, 3), Grey(0));
    EXPECT_EQ(p.Canvas().Pen.Width, c.penWidth);
  }
}

}  // namespace

namespace {

TEST(DrawEllipse, LeavesTheLastFillsBrushAndPenColourOnTheCanvasAndOnlyRestoresThePenWidth) {
  // Red pen and a blue cross-hatched brush before the call; outline white,
  // background black. The canvas ends with what the last plain fill set.
  struct Case {
    int penWidth;
    TBrushStyle style;
    TColor pen;
    TColor brush;
    TBrushStyle brushStyle;
  };
  const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  for (const Case& c : {Case{1, bsSolid, clWhite, clWhite, bsSolid},     // the one pass's inside fill
                        Case{1, bsClear, red, blue, bsCross},            // no plain fill: untouched
                        Case{4, bsSolid, clWhite, clWhite, bsSolid},     // the inner disc filled again
                        Case{4, bsClear, clWhite, clBlack, bsSolid}}) {  // the plain disc in the background
    TBitmap p;
    Solid(p, 41, 41, 0, 0, 0);
    p.Canvas().Pen = {red, c.penWidth, psSolid, pmCopy};
    p.Canvas().Brush = {blue, bsCross};
    pix.DrawEllipse(p, 4, 4, 36, 36, c.style, clWhite, clBlack);
    EXPECT_EQ(p.Canvas().Pen.Width, c.penWidth) << c.penWidth << " " << c.style;
    EXPECT_EQ(p.Canvas().Pen.Color, c.pen) << c.penWidth << " " << c.style;
    EXPECT_EQ(p.Canvas().Brush.Color, c.brush) << c.penWidth << " " << c.style;
    EXPECT_EQ(p.Canvas().Brush.Style, c.brushStyle) << c.penWidth << " " << c.style;
  }
}

}  // namespace
