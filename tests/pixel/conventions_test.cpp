// The small shared operations, the grey palette, the checkerboard and the
// 3 x 3 convolution.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pixel/pixlib.h"
#include "platform/exceptions.h"
#include "pixel_test_util.h"

using namespace pixtest;

namespace {

Tmypix pix;

TEST(PixelConventions, ResetBitmap24EmptiesAndSets24Bit) {
  TBitmap b(5, 4, pf8bit);
  pix.ResetBitmap24(b);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
}

TEST(PixelConventions, ClearAlphaRectSetsOpaqueInsideOnly) {
  TBitmap b(4, 3, pf32bit);
  Fill(b, 1, 2, 3, 200);
  pix.ClearAlphaRect(b, 1, 1, 3, 3);  // right and bottom exclusive
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1;
      EXPECT_EQ(At(b, x, y), Rgb(1, 2, 3, inside ? 0 : 200)) << "pixel " << x << "," << y;
    }
}

TEST(PixelConventions, ClearAlphaRectLeavesA24BitBitmapAlone) {
  TBitmap b(3, 2, pf24bit);
  Pattern(b);
  TBitmap before;
  before.Assign(b);
  pix.ClearAlphaRect(b, 0, 0, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(b, x, y), At(before, x, y));
}

TEST(PixelConventions, ClearAlphaRectRaisesOnARowOutsideAfterTheRowsBefore) {
  // Columns past the row are kept inside it; rows are reached through the
  // scan lines, so a row outside the bitmap raises once the rows before it
  // are done.
  struct Case {
    TRect r;
    int doneRows;  // rows 0 .. doneRows - 1 of the rectangle's columns made opaque
  };
  const Case cases[] = {{{1, 1, 3, 5}, 2}, {{-2, 2, 9, 4}, 1}, {{0, -1, 4, 2}, 0}};
  for (const Case& c : cases) {
    TBitmap b(4, 3, pf32bit);
    Fill(b, 1, 2, 3, 200);
    EXPECT_THROW(pix.ClearAlphaRect(b, c.r.Left, c.r.Top, c.r.Right, c.r.Bottom), EInvalidGraphicOperation);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool done = x >= c.r.Left && x < c.r.Right && y >= c.r.Top && y < c.r.Top + c.doneRows;
        EXPECT_EQ(At(b, x, y), Rgb(1, 2, 3, done ? 0 : 200))
            << "rect " << c.r.Left << "," << c.r.Top << "-" << c.r.Right << "," << c.r.Bottom << " pixel " << x << ","
            << y;
      }
  }
  // The second case again without its row past the bottom: its columns are
  // cut to the picture and nothing is raised.
  TBitmap b(4, 3, pf32bit);
  Fill(b, 1, 2, 3, 200);
  EXPECT_NO_THROW(pix.ClearAlphaRect(b, -2, 2, 9, 3));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(At(b, x, 2), Rgb(1, 2, 3, 0));
}

TEST(PixelConventions, MakeRGBTripleAndClampRGB) {
  TRGBTriple t;
  pix.MakeRGBTriple(10, 20, 30, t);
  EXPECT_EQ(t.rgbtRed, 10);
  EXPECT_EQ(t.rgbtGreen, 20);
  EXPECT_EQ(t.rgbtBlue, 30);
  int r = -5, g = 300, b = 128;
  pix.ClampRGB(r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 128);
}

TEST(PixelConventions, KernelSum3x3RoundsHalvesToEvenAndClamps) {
  struct Case {
    std::array<int, 9> k;
    std::array<uint8_t, 9> p;
    int divisor;
    int expected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {10, 10, 10, 10, 10, 10, 10, 10, 10}, 9, 10},
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 13, 0, 0, 0, 0}, 2, 6},   // 6.5 -> 6
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 15, 0, 0, 0, 0}, 2, 8},   // 7.5 -> 8
      {{-1, -1, -1, -1, 1, -1, -1, -1, -1}, {9, 9, 9, 9, 1, 9, 9, 9, 9}, 1, 0},  // negative sum
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {200, 200, 200, 200, 200, 200, 200, 200, 200}, 1, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(pix.KernelSum3x3(c.k, c.p, c.divisor), c.expected);
}

TEST(PixelConventions, MakeLevelsTable) {
  std::array<int, 256> t{};
  pix.MakeLevelsTable(100, 100, t);  // d becomes 1
  EXPECT_EQ(t[100], 0);
  EXPECT_EQ(t[101], 255);
  EXPECT_EQ(t[102], 510);  // not clamped
  EXPECT_EQ(t[99], -255);
  pix.MakeLevelsTable(50, 200, t);
  EXPECT_EQ(t[125], 128);  // 75 x 255 / 150 = 127.5 -> 128
  EXPECT_EQ(t[75], 42);    // 25 x 255 / 150 = 42.5 -> 42
  EXPECT_EQ(t[200], 255);
  EXPECT_EQ(t[255], 348);  // 205 x 255 / 150 = 348.5 -> 348, not clamped
}

TEST(PixelConventions, GreyPaletteAndGreyConversions) {
  TBitmap g(3, 1, pf8bit);
  pix.SetGrayPalette(g);
  ASSERT_EQ(g.Palette().size(), 256u);
  EXPECT_EQ(g.Palette()[77], (TRGBQuad{77, 77, 77, 0}));
  g.ScanLine(0)[0] = 0;
  g.ScanLine(0)[1] = 90;
  g.ScanLine(0)[2] = 255;
  pix.GrayToRGB24(g);
  EXPECT_EQ(g.PixelFormat(), pf24bit);
  EXPECT_EQ(At(g, 0, 0), Grey(0));
  EXPECT_EQ(At(g, 1, 0), Grey(90));
  EXPECT_EQ(At(g, 2, 0), Grey(255));

  TBitmap c(2, 1, pf24bit);
  Put(c, 0, 0, 10, 20, 31);  // 61 div 3 = 20
  Put(c, 1, 0, 255, 255, 254);  // 764 div 3 = 254
  pix.ToGrayMask8(c);
  EXPECT_EQ(c.PixelFormat(), pf8bit);
  EXPECT_EQ(c.ScanLine(0)[0], 20);
  EXPECT_EQ(c.ScanLine(0)[1], 254);
  EXPECT_EQ(c.Palette()[200], (TRGBQuad{200, 200, 200, 0}));
}

// Squares of side s, first band from Left, the next from Left + s.
TEST(PixelConventions, CheckerboardSquareSizes) {
  {
    TBitmap b(5, 200, pf24bit);
    pix.DrawCheckerboard(b, 0, 0, 5, 200);  // a tenth of 5 rounds to 0, raised to 1
    EXPECT_EQ(At(b, 0, 0), Grey(128));
    EXPECT_EQ(At(b, 1, 0), Grey(255));
    EXPECT_EQ(At(b, 0, 1), Grey(255));
    EXPECT_EQ(At(b, 1, 1), Grey(128));
    EXPECT_EQ(At(b, 4, 199), Grey(255));  // band 199 starts at 1: 1, 3 grey
    EXPECT_EQ(At(b, 3, 199), Grey(128));
  }
  {
    TBitmap b(30, 100, pf24bit);
    pix.DrawCheckerboard(b, 0, 0, 25, 100);  // 2.5 rounds to 2
    EXPECT_EQ(At(b, 0, 0), Grey(128));
    EXPECT_EQ(At(b, 1, 1), Grey(128));
    EXPECT_EQ(At(b, 2, 0), Grey(255));
    EXPECT_EQ(At(b, 0, 2), Grey(255));
    EXPECT_EQ(At(b, 2, 2), Grey(128));
    EXPECT_EQ(At(b, 25, 0), Grey(128));  // the square at 24 reaches past Right
    EXPECT_EQ(At(b, 26, 0), Grey(255));  // no square starts at or beyond Right
    EXPECT_EQ(b.Canvas().Brush.Color, TColor(0x808080));
  }
}

TEST(PixelConventions, CheckerboardOn32BitWritesOpaque) {
  TBitmap b(4, 4, pf32bit);
  Fill(b, 255, 255, 255, 77);
  pix.DrawCheckerboard(b, 0, 0, 4, 4);  // s = max(1, round 0.4) = 1
  EXPECT_EQ(At(b, 0, 0), Grey(128, 0));
  EXPECT_EQ(At(b, 1, 0), Grey(255, 77));
}

TEST(PixelConventions, CheckerboardFillsWithTheCanvasBrushAndChangesOnlyItsColour) {
  // Only the brush colour becomes grey: a clear brush fills nothing and a
  // hatched one draws its hatch, and the style stays the caller's.
  for (const TBrushStyle style : {bsSolid, bsClear}) {
    TBitmap b(20, 20, pf24bit);
    b.Canvas().Brush.Style = style;
    pix.DrawCheckerboard(b, 0, 0, 20, 20);  // squares of 2
    EXPECT_EQ(b.Canvas().Brush.Style, style) << int(style);
    EXPECT_EQ(b.Canvas().Brush.Color, TColor(0x808080)) << int(style);
    int grey = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) grey += At(b, x, y) == Grey(128);
    EXPECT_EQ(grey, style == bsSolid ? 4 : 0) << int(style) << ": the first square";
    EXPECT_EQ(At(b, 2, 0), Grey(255)) << int(style) << ": the square beside it is not drawn";
  }
  // The hatch marks some pixels of its squares grey.
  TBitmap h(16, 16, pf24bit);
  h.Canvas().Brush.Style = bsDiagCross;
  pix.DrawCheckerboard(h, 0, 0, 16, 16);
  EXPECT_EQ(h.Canvas().Brush.Style, bsDiagCross);
  int marked = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) marked += At(h, x, y) == Grey(128);
  EXPECT_GT(marked, 0);
  EXPECT_LT(marked, 16 * 16 / 2);
}

TEST(PixelConventions, Convolve3x3IdentityCopiesBordersFromInnerNeighbours) {
  TBitmap b(5, 4, pf24bit);
  Pattern(b);
  TBitmap before;
  before.Assign(b);
  pix.Convolve3x3(b, 0, 0, 5, 4, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const int sx = std::clamp(x, 1, 3), sy = std::clamp(y, 1, 2);
      EXPECT_EQ(At(b, x, y), At(before, sx, sy)) << "pixel " << x << "," << y;
    }
}

TEST(PixelConventions, Convolve3x3OnNarrowRectanglesStillCopiesTheBorders) {
  // Without an interior the border copies still run: a rectangle two pixels
  // wide becomes its second column twice.
  const TRect wide[] = {{1, 1, 3, 5}, {0, 2, 5, 4}};
  for (const TRect& r : wide) {
    TBitmap b(6, 5, pf24bit);
    Pattern(b);
    TBitmap before;
    before.Assign(b);
    pix.Convolve3x3(b, r.Left, r.Top, r.Right, r.Bottom, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1);
    const auto inward = [](int v, int lo, int hi) {  // [lo, hi), at least 2 wide
      return hi - lo >= 3 ? std::clamp(v, lo + 1, hi - 2) : lo + 1;
    };
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
        const int sx = inside ? inward(x, r.Left, r.Right) : x, sy = inside ? inward(y, r.Top, r.Bottom) : y;
        ASSERT_EQ(At(b, x, y), At(before, sx, sy))
            << "rect " << r.Left << "," << r.Top << "-" << r.Right << "," << r.Bottom << " pixel " << x << "," << y;
      }
  }
}

TEST(PixelConventions, Convolve3x3OnAnEmptyRectangleChangesNoPixel) {
  // An empty rectangle has no border: the copies "column Left takes Left + 1"
  // would write beside it (at Left = 0, before the row).
  const TRect empty[] = {{0, 1, 0, 4}, {3, 1, 3, 4}, {4, 1, 2, 4}, {1, 0, 5, 0}, {1, 3, 5, 3}, {1, 4, 5, 2}};
  for (const TRect& r : empty) {
    TBitmap b(6, 5, pf24bit);
    Pattern(b);
    TBitmap before;
    before.Assign(b);
    pix.Convolve3x3(b, r.Left, r.Top, r.Right, r.Bottom, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(At(b, x, y), At(before, x, y))
            << "rect " << r.Left << "," << r.Top << "-" << r.Right << "," << r.Bottom << " pixel " << x << "," << y;
  }
}

TEST(PixelConventions, Convolve3x3OnePixelWideTakesTheNeighbourAfterThenBefore) {
  // Column Left takes Left + 1, then column Right - 1 (the same column)
  // takes Right - 2, the column before it; rows likewise, after the columns.
  // At the picture's edge the missing neighbour is skipped.
  struct Case {
    TRect r;
    std::vector<std::pair<TPoint, TPoint>> pixelFrom;  // pixel, where its value came from
  };
  const Case cases[] = {
      {{2, 0, 3, 4}, {{{2, 0}, {1, 1}}, {{2, 1}, {1, 1}}, {{2, 2}, {1, 2}}, {{2, 3}, {1, 2}}}},
      {{0, 1, 1, 4}, {{{0, 1}, {1, 2}}, {{0, 2}, {1, 2}}, {{0, 3}, {1, 2}}}},
      {{5, 1, 6, 3}, {{{5, 1}, {4, 2}}, {{5, 2}, {4, 2}}}},
      {{3, 3, 4, 4}, {{{3, 3}, {3, 2}}}},
      {{1, 1, 4, 2}, {{{1, 1}, {1, 0}}, {{2, 1}, {2, 0}}, {{3, 1}, {3, 0}}}},
      {{1, 4, 4, 5}, {{{1, 4}, {1, 3}}, {{2, 4}, {2, 3}}, {{3, 4}, {3, 3}}}},
      {{0, 0, 6, 1}, {{{0, 0}, {0, 1}}, {{3, 0}, {3, 1}}, {{5, 0}, {5, 1}}}},
  };
  for (const Case& c : cases) {
    TBitmap b(6, 5, pf24bit);
    Pattern(b);
    TBitmap before;
    before.Assign(b);
    pix.Convolve3x3(b, c.r.Left, c.r.Top, c.r.Right, c.r.Bottom, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1);
    for (const auto& [p, from] : c.pixelFrom)
      EXPECT_EQ(At(b, p.X, p.Y), At(before, from.X, from.Y))
          << "rect " << c.r.Left << "," << c.r.Top << "-" << c.r.Right << "," << c.r.Bottom << " pixel " << p.X << ","
          << p.Y;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        if (x >= c.r.Left && x < c.r.Right && y >= c.r.Top && y < c.r.Bottom) continue;
        ASSERT_EQ(At(b, x, y), At(before, x, y)) << "outside " << x << "," << y;
      }
  }
}

TEST(PixelConventions, Convolve3x3RaisesOnARowOutsideThePicture) {
  // Rows are not narrowed to the picture: a row of the rectangle outside it
  // raises the bitmap's exception (the interior reads it, or the border
  // copies reach it). A rectangle past the right edge is cut there instead.
  const TRect outside[] = {{1, 1, 4, 7}, {1, -1, 4, 3}, {2, 5, 4, 6}, {0, -2, 6, -1}, {-3, 4, 9, 6}};
  for (const TRect& r : outside) {
    TBitmap b(6, 5, pf24bit);
    Pattern(b);
    EXPECT_THROW(pix.Convolve3x3(b, r.Left, r.Top, r.Right, r.Bottom, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1),
                 EInvalidGraphicOperation)
        << "rect " << r.Left << "," << r.Top << "-" << r.Right << "," << r.Bottom;
  }
  TBitmap b(6, 5, pf24bit);
  Pattern(b);
  TBitmap before;
  before.Assign(b);
  EXPECT_NO_THROW(pix.Convolve3x3(b, 3, 0, 20, 5, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1));
  // Columns 3 .. 5 of the picture: 3 takes 4, 5 takes 4; rows 0 and 4 take 1 and 3.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const int sx = x < 3 ? x : 4, sy = x < 3 ? y : std::clamp(y, 1, 3);
      EXPECT_EQ(At(b, x, y), At(before, sx, sy)) << "pixel " << x << "," << y;
    }
}

TEST(PixelConventions, Convolve3x3MeanAndSharpenTruncateAndClamp) {
  // A 3 x 3 area with one interior pixel; values of the red channel:
  //  10  20  30
  //  40 200  60
  //  70  80  91
  TBitmap b(3, 3, pf24bit);
  const int v[3][3] = {{10, 20, 30}, {40, 200, 60}, {70, 80, 91}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) Put(b, x, y, v[y][x], 0, 255);
  TBitmap sharp;
  sharp.Assign(b);
  pix.Convolve3x3(b, 0, 0, 3, 3, {1, 1, 1, 1, 0, 1, 1, 1, 1}, 8);
  // Neighbour mean: (10+20+30+40+60+70+80+91) = 401, 401 div 8 = 50.
  EXPECT_EQ(At(b, 1, 1), Rgb(50, 0, 255));
  EXPECT_EQ(At(b, 0, 0), Rgb(50, 0, 255));  // corner: copy of its inner neighbour
  pix.Convolve3x3(sharp, 0, 0, 3, 3, {-1, -1, -1, -1, 12, -1, -1, -1, -1}, 4);
  // Red: (2400 - 401) div 4 = 499 -> 255; green 0; blue (12 - 8) x 255 / 4 = 255.
  EXPECT_EQ(At(sharp, 1, 1), Rgb(255, 0, 255));
}

}  // namespace
