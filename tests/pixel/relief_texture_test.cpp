// Relief, texture and drawing routines.
#include <gtest/gtest.h>

#include <vector>

#include "effect_test_util.h"
#include "pixel/pixlib.h"
#include "platform/notice.h"

using namespace pixtest;

namespace {

Tmypix pix;

TEST(Emboss, NoStepGivesMiddleGrey) {
  TBitmap p;
  Colourful(p, 9, 7);
  pix.Emboss(p, 0, 0, 0, 0, 9, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(At(p, x, y), Grey(127)) << x << ", " << y;
}

TEST(Emboss, PartnerInsideTheRectangleOrThePixelItself) {
  // A vertical edge: columns 0..3 grey 50, 4..7 grey 200.
  TBitmap p;
  Solid(p, 8, 3, 50, 50, 50);
  for (int y = 0; y < 3; ++y)
    for (int x = 4; x < 8; ++x) Put(p, x, y, 200, 200, 200);
  pix.Emboss(p, 1, 0, 0, 0, 8, 3);
  EXPECT_EQ(At(p, 1, 1), Grey(127));                   // (255 - 50 + 50) >> 1
  EXPECT_EQ(At(p, 3, 1), Grey((255 - 200 + 50) >> 1));  // the dark side of the edge
  EXPECT_EQ(At(p, 4, 1), Grey(127));
  EXPECT_EQ(At(p, 7, 1), Grey(127)) << "the last column's partner is itself";
}

TEST(Erosion, DarkensWhereTheRightNeighbourDiffers) {
  // Amount 50: t = 2. A pixel of 200 next to 100 loses half the step.
  TBitmap p;
  Solid(p, 4, 3, 0, 0, 0);
  for (int y = 0; y < 3; ++y) {
    Put(p, 0, y, 200, 200, 200);
    Put(p, 1, y, 200, 200, 200);
    Put(p, 2, y, 100, 100, 100);
    Put(p, 3, y, 100, 100, 100);
  }
  pix.Erosion(2, p, 0, 0, 4, 3, 50);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(At(p, 0, y), Grey(200)) << "first column is not processed";
    EXPECT_EQ(At(p, 1, y), Grey(150));
    EXPECT_EQ(At(p, 2, y), Grey(100)) << "equal to its right neighbour";
    EXPECT_EQ(At(p, 3, y), Grey(100));
  }
}

TEST(Erosion, AmountsOutsideZeroToHundredFollowTheDivisor) {
  // Kind 2 on 200 next to 100: C - |Rt - C| / t with t = (200 - 2 amount) / 100 + 1.
  struct Case {
    int amount, second;
  };
  for (const Case& c : {Case{120, 33},    // t = 0.6: 200 - 166.7
                        Case{-50, 175},   // t = 4
                        Case{150, 200}})  // t = 0 divides by nothing: the picture stays
  {
    TBitmap p;
    Solid(p, 4, 1, 100, 100, 100);
    Put(p, 1, 0, 200, 200, 200);
    Put(p, 0, 0, 200, 200, 200);
    pix.Erosion(2, p, 0, 0, 4, 1, c.amount);
    EXPECT_EQ(At(p, 1, 0), Grey(c.second)) << "amount " << c.amount;
    EXPECT_EQ(At(p, 2, 0), Grey(100)) << "amount " << c.amount;
  }
}

TEST(Erosion, VerticalKindsReadThePixelBelow) {
  // Kind 5 is kind 2 turned: rows instead of columns.
  TBitmap p;
  Solid(p, 3, 4, 0, 0, 0);
  for (int x = 0; x < 3; ++x) {
    Put(p, x, 0, 200, 200, 200);
    Put(p, x, 1, 200, 200, 200);
    Put(p, x, 2, 100, 100, 100);
    Put(p, x, 3, 100, 100, 100);
  }
  pix.Erosion(5, p, 0, 0, 3, 4, 50);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(At(p, x, 1), Grey(150)) << x;
    EXPECT_EQ(At(p, x, 2), Grey(100)) << x;
    EXPECT_EQ(At(p, x, 0), Grey(200)) << x;
  }
}

TEST(Trace, FlatStaysAndNegativeThresholdDarkensEveryProcessedPixel) {
  for (int threshold : {0, 5}) {
    TBitmap p, original;
    Solid(p, 12, 8, 120, 80, 40);
    original.Assign(p);
    pix.Trace(p, 0, 0, 12, 8, 30, threshold, 2);
    EXPECT_TRUE(SamePixels(p, original)) << "threshold " << threshold;
  }
  TBitmap p;
  Solid(p, 12, 8, 120, 80, 20);
  pix.Trace(p, 0, 0, 12, 8, 30, -1, 1);
  // Rows 1..6, columns 1..9 (Right - 3).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool processed = y >= 1 && y <= 6 && x >= 1 && x <= 9;
      ASSERT_EQ(At(p, x, y), processed ? Rgb(90, 50, 0) : Rgb(120, 80, 20)) << x << ", " << y;
    }
}

TEST(Trace, OutlinesEdges) {
  TBitmap p;
  Solid(p, 12, 12, 250, 250, 250);
  for (int y = 0; y < 12; ++y)
    for (int x = 6; x < 12; ++x) Put(p, x, y, 10, 10, 10);
  pix.Trace(p, 0, 0, 12, 12, 100, 20, 0);
  EXPECT_EQ(At(p, 5, 5), Grey(150)) << "left of the edge";
  EXPECT_EQ(At(p, 4, 5), Grey(250));
  EXPECT_EQ(At(p, 7, 5), Grey(10));
}

TEST(Trace, ANarrowRectangleStillTracesItsOneColumn) {
  // Columns Left + 1 to Right - 3, at least one: a rectangle of 2 or 1
  // columns processes column Left + 1 against its right neighbour, which
  // lies outside the rectangle; rows Top + 1 to Bottom - 2 as always.
  struct Case {
    int left, right;
  };
  for (const Case c : {Case{1, 3}, Case{2, 3}}) {
    TBitmap p, original;
    Solid(p, 6, 6, 200, 200, 200);
    for (int y = 0; y < 6; ++y) Put(p, 3, y, 20, 20, 20);  // the column right of column 2
    if (c.right - c.left == 1)
      for (int y = 0; y < 6; ++y) Put(p, 4, y, 200, 200, 200), Put(p, 3, y, 180, 180, 180);
    original.Assign(p);
    pix.Trace(p, c.left, 0, c.right, 6, 50, 10, 1);
    const int column = c.left + 1;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        const Bgra o = At(original, x, y);
        const bool traced = x == column && y >= 1 && y <= 4;
        ASSERT_EQ(At(p, x, y), traced ? Rgb(o.r - 50, o.g - 50, o.b - 50) : o)
            << "columns " << c.left << ".." << c.right - 1 << " at " << x << ", " << y;
      }
  }
}

TEST(Trace, AtThePicturesRightEdgeANarrowRectangleHasNoNeighbourToRead) {
  TBitmap p, original;
  Solid(p, 4, 6, 200, 200, 200);
  for (int y = 0; y < 6; ++y) Put(p, 3, y, 20, 20, 20);
  original.Assign(p);
  pix.Trace(p, 2, 0, 4, 6, 50, 10, 1);  // column 3's right neighbour would be column 4
  EXPECT_TRUE(SamePixels(p, original));
}

TEST(Texturize, StrengthAndTheOnePixelTexture) {
  TBitmap p, original, tex;
  Colourful(p, 10, 8);
  original.Assign(p);
  Solid(tex, 1, 1, 20, 40, 60);
  pix.Texturize(pbmNormal, p, tex, 0, 0, 0, 10, 8);
  EXPECT_TRUE(SamePixels(p, original)) << "strength 0";
  pix.Texturize(pbmNormal, p, tex, 100, 0, 0, 10, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(p, x, y), Rgb(20, 40, 60));
}

TEST(Texturize, NegativeStrengthMovesAwayFromTheTexture) {
  // Transparency 150: 1.5 x (base - texture) + texture, per channel.
  TBitmap p, tex;
  Solid(p, 3, 2, 100, 100, 100);
  Solid(tex, 1, 1, 20, 40, 60);
  pix.Texturize(pbmNormal, p, tex, -50, 0, 0, 3, 2);
  EXPECT_EQ(At(p, 2, 1), Rgb(140, 130, 120));
}

TEST(Texturize, TextureIsAnchoredAtThePictureOrigin) {
  TBitmap p, tex;
  Solid(p, 10, 10, 0, 0, 0);
  Solid(tex, 3, 2, 0, 0, 0);
  Put(tex, 1, 1, 255, 255, 255);
  pix.Texturize(pbmNormal, p, tex, 100, 2, 2, 10, 10);
  EXPECT_EQ(At(p, 4, 3), Grey(255));  // 4 mod 3 = 1, 3 mod 2 = 1
  EXPECT_EQ(At(p, 7, 5), Grey(255));
  EXPECT_EQ(At(p, 1, 1), Grey(0)) << "outside the rectangle";
  EXPECT_EQ(At(p, 5, 3), Grey(0));
}

TEST(PaperCanvas, AmountZeroChangesNothing) {
  TBitmap p, original, tex;
  Colourful(p, 10, 8);
  original.Assign(p);
  Colourful(tex, 5, 5);
  pix.PaperCanvas(p, tex, 0, 0, 0, 10, 8, 1, 1);
  EXPECT_TRUE(SamePixels(p, original));
  pix.PaperCanvas(p, tex, 60, 0, 0, 10, 8, 1, 1);
  EXPECT_FALSE(SamePixels(p, original));
}

TEST(PaperCanvas, TheTextureBecomesTheReliefThatTexturizes) {
  struct Case {
    int amount, stepX, stepY;
  };
  for (const Case c : {Case{60, 1, 1}, Case{100, 2, 0}, Case{30, -1, 3}}) {
    TBitmap p, tex, expectedPicture, relief;
    Colourful(p, 12, 9);
    Colourful(tex, 5, 4);
    expectedPicture.Assign(p);
    relief.Assign(tex);
    pix.Emboss(relief, c.stepX, c.stepY, 0, 0, 5, 4);
    pix.GrayscaleAverage(relief, 0, 0, 5, 4);
    pix.PixelOperation(2, relief, 0, 0, 5, 4, c.amount);
    pix.Texturize(pbmStamp, expectedPicture, relief, c.amount, 1, 2, 11, 9);
    pix.PaperCanvas(p, tex, c.amount, 1, 2, 11, 9, c.stepX, c.stepY);
    EXPECT_TRUE(SamePixels(tex, relief)) << "the caller's texture, amount " << c.amount;
    EXPECT_TRUE(SamePixels(p, expectedPicture)) << "amount " << c.amount;
  }
}

TEST(PaintBrushStroke, SinglePointPlacesOneDab) {
  TBitmap target, brush, none;
  Solid(target, 20, 20, 60, 60, 60);
  Solid(brush, 5, 5, 0, 0, 0);  // black paints fully; r = 2
  pix.PaintBrushStroke({{10, 10}, {10, 10}}, 1, 1, brush, false, none, target);
  // Rows and columns Y - 2 .. Y + 1.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool dab = x >= 8 && x <= 11 && y >= 8 && y <= 11;
      ASSERT_EQ(At(target, x, y), Grey(dab ? 255 : 60)) << x << ", " << y;
    }
}

TEST(PaintBrushStroke, ALonePointIsTheLastPointAndGetsNoDab) {
  // Dabs come from segments; a polyline of one point has none.
  TBitmap target, brush, none;
  Solid(target, 20, 20, 60, 60, 60);
  Solid(brush, 5, 5, 0, 0, 0);
  TBitmap original;
  original.Assign(target);
  pix.PaintBrushStroke({{10, 10}}, 1, 1, brush, false, none, target);
  EXPECT_TRUE(SamePixels(target, original));
}

TEST(PaintBrushStroke, DabsRunUpToOneStepBeforeTheEnd) {
  TBitmap target, brush, none;
  Solid(target, 40, 10, 0, 0, 0);
  Solid(brush, 3, 3, 0, 0, 0);  // r = 1: a dab is 2 x 2 from (X - 1, Y - 1)
  // steps = round(20 / 5) + 1 = 5, dx = 4: dabs at x = 4 .. 20 step 4, the
  // first at P0 and none at P1 itself.
  pix.PaintBrushStroke({{4, 5}, {24, 5}}, 5, 1, brush, false, none, target);
  for (int x : {3, 4, 7, 8, 19, 20}) EXPECT_EQ(At(target, x, 5), Grey(255)) << x;
  for (int x : {5, 6, 21, 23, 24}) EXPECT_EQ(At(target, x, 5), Grey(0)) << x;
}

TEST(PaintBrushStroke, StrokesRunningOffTheTargetPaintWhatTheyReach) {
  // The same stroke on a canvas big enough to hold every dab, moved by D:
  // the small target must show the big one's window, except its last row
  // and column, which a dab never covers. D is a multiple of the texture's
  // sides, so both read the same texture pixels.
  constexpr int W = 30, H = 24, D = 240;
  TBitmap brush, texture;
  Solid(brush, 7, 7, 0, 0, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) Put(brush, x, y, (x * 40 + y * 23) % 256, 0, 0);
  Solid(texture, 4, 3, 0, 0, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) Put(texture, x, y, x * 60, y * 90, 30);
  const std::vector<std::vector<TPoint>> strokes = {
      {{-200, 12}, {230, 12}},                 // far across, both ends outside
      {{15, -180}, {15, 200}},                 // far down
      {{-150, -120}, {200, 130}},              // shallow diagonal through
      {{-20, 220}, {30, -210}},                // steep diagonal through
      {{-60, -60}, {5, 5}, {35, 10}, {200, 2}},  // in and out again
      {{-9, 27}, {40, 24}},                    // grazing the bottom edge
      {{31, -30}, {32, 60}},                   // grazing the right edge
  };
  for (const bool textured : {false, true})
    for (const int spacing : {1, 3, 8})
      for (size_t s = 0; s < strokes.size(); ++s) {
        TBitmap small, big;
        Solid(small, W, H, 60, 90, 120);
        Solid(big, W + 2 * D, H + 2 * D, 60, 90, 120);
        std::vector<TPoint> moved;
        for (const TPoint& p : strokes[s]) moved.push_back({p.X + D, p.Y + D});
        pix.PaintBrushStroke(strokes[s], spacing, 1, brush, textured, texture, small);
        pix.PaintBrushStroke(moved, spacing, 1, brush, textured, texture, big);
        bool painted = false;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const bool edge = x == W - 1 || y == H - 1;
            const Bgra expected = edge ? Rgb(60, 90, 120) : At(big, x + D, y + D);
            painted |= !edge && !(At(small, x, y) == Rgb(60, 90, 120));
            ASSERT_EQ(At(small, x, y), expected)
                << "stroke " << s << ", spacing " << spacing << ", texture " << textured << " at " << x << ", " << y;
          }
        EXPECT_TRUE(painted) << "stroke " << s << " reaches the target";
      }
}

TEST(PaintBrushStroke, ShowsTheBusyCursorWhileItPaints) {
  std::vector<TNoticeAction> calls;
  int paintedWhileBusy = -1;
  TBitmap target, brush, none;
  Solid(target, 20, 20, 60, 60, 60);
  Solid(brush, 5, 5, 0, 0, 0);
  SetNoticeHook([&](TNoticeAction a, const std::string&, int) {
    calls.push_back(a);
    if (a == naIdle) paintedWhileBusy = At(target, 10, 10).r;  // the dab is there when the cursor returns
  });
  pix.PaintBrushStroke({{10, 10}, {10, 10}}, 1, 1, brush, false, none, target);
  SetNoticeHook(nullptr);
  EXPECT_EQ(calls, (std::vector<TNoticeAction>{naBusy, naIdle}));
  EXPECT_EQ(paintedWhileBusy, 255);
}

TEST(PaintBrushStroke, WhiteBrushAndBrightTexturePaintLess) {
  TBitmap target, brush, texture;
  Solid(target, 10, 10, 0, 0, 0);
  Solid(brush, 5, 5, 255, 255, 255);
  Solid(texture, 2, 2, 0, 0, 0);
  pix.PaintBrushStroke({{5, 5}, {5, 5}}, 1, 1, brush, false, texture, target);
  EXPECT_EQ(At(target, 5, 5), Grey(0)) << "a white brush paints nothing";
  Solid(brush, 5, 5, 128, 128, 128);
  Solid(texture, 2, 2, 255, 255, 255);
  pix.PaintBrushStroke({{5, 5}, {5, 5}}, 1, 1, brush, true, texture, target);
  // F = min(255, 255 x 127 div 255 + 128) = 255: the bright texture paints nothing.
  EXPECT_EQ(At(target, 5, 5), Grey(0));
  pix.PaintBrushStroke({{5, 5}, {5, 5}}, 1, 1, brush, false, texture, target);
  // Without the texture F = 128: transparency round(128 / 2.55) = 50.
  EXPECT_EQ(At(target, 5, 5), Grey(128));
}

TEST(RegularPolygonPoints, SquareStandsOnACorner) {
  std::vector<TPoint> pts;
  pix.RegularPolygonPoints(pts, 0, 4, 50, 40, 10, 10);
  EXPECT_EQ(pts, (std::vector<TPoint>{{60, 40}, {50, 50}, {40, 40}, {50, 30}, {60, 40}}));
  pix.RegularPolygonPoints(pts, 90, 2, 0, 0, 10, 5);
  EXPECT_EQ(pts, (std::vector<TPoint>{{0, 10}, {0, -10}, {0, 10}}));
  pix.RegularPolygonPoints(pts, 0, 0, 0, 0, 10, 5);
  EXPECT_TRUE(pts.empty());
}

TEST(RotatedTextBounds, BoxAndOrigin) {
  struct Case {
    double angle;
    int bw, bh, ox, oy;
  };
  // 100 x 20: at 30 degrees 100 cos + 20 sin = 96.6, 20 cos + 100 sin = 67.3.
  for (const Case& c : {Case{0, 100, 20, 0, 0}, Case{90, 20, 100, 20, 0}, Case{-90, 20, 100, 0, 100},
                        Case{30, 97, 67, 10, 0}, Case{-30, 97, 67, 0, 50}, Case{120, 67, 97, 67, 10},
                        Case{-120, 67, 97, 50, 97}}) {
    int bw, bh, ox, oy;
    pix.RotatedTextBounds(c.angle, 100, 20, bw, bh, ox, oy);
    EXPECT_EQ(bw, c.bw) << c.angle;
    EXPECT_EQ(bh, c.bh) << c.angle;
    EXPECT_EQ(ox, c.ox) << c.angle;
    EXPECT_EQ(oy, c.oy) << c.angle;
  }
}

TEST(SnapToGrid, NearestMultipleWithHalvesToEven) {
  struct Case {
    int x, y, stepX, stepY, sx, sy;
  };
  for (const Case& c : {Case{15, 25, 10, 10, 20, 20}, Case{14, -16, 10, 10, 10, -20}, Case{7, 7, 0, 3, 0, 6},
                        Case{7, 8, -4, 4, -28000, 8}}) {
    int x = c.x, y = c.y;
    pix.SnapToGrid(x, y, c.stepX, c.stepY);
    EXPECT_EQ(x, c.sx) << c.x << " step " << c.stepX;
    EXPECT_EQ(y, c.sy) << c.y << " step " << c.stepY;
  }
}

}  // namespace
