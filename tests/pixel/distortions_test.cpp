// Distortions and tilings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "effect_test_util.h"
#include "pixel/pixlib.h"

using namespace pixtest;

namespace {

Tmypix pix;

// Each pixel a colour of its own: r = x, g = y, b = 7.
void Unique(TBitmap& p, int w, int h) {
  Solid(p, w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(p, x, y, x, y, 7);
}

TEST(Distortions, StrengthZeroIsTheIdentity) {
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> run;
  };
  const Case cases[] = {
      {"Wave period 0", [](TBitmap& p) { pix.Wave(p, 0, 0, 30, 20, 5, 0, true); }},
      {"WaveXY column period 0", [](TBitmap& p) { pix.WaveXY(p, 0, 0, 30, 20, 5, 0, 7, true); }},
      {"WaveXY row period 0", [](TBitmap& p) { pix.WaveXY(p, 0, 0, 30, 20, 5, 7, 0, false); }},
      {"Ripple amplitude 0", [](TBitmap& p) { pix.Ripple(p, 0, 0, 0, 30, 20, 0); }},
      {"Ripple other kind", [](TBitmap& p) { pix.Ripple(p, 5, 0, 0, 30, 20, 2); }},
      {"Spray radius 1", [](TBitmap& p) { pix.Spray(p, 0, 0, 30, 20, 1); }},
      {"Spray radius 0", [](TBitmap& p) { pix.Spray(p, 0, 0, 30, 20, 0); }},
      {"Mosaic size 1", [](TBitmap& p) { pix.Mosaic(p, 1, 0, 0, 30, 20); }},
      {"Mosaic size 0", [](TBitmap& p) { pix.Mosaic(p, 0, 0, 0, 30, 20); }},
      {"Tiles count 0", [](TBitmap& p) { pix.Tiles(p, 0, true, 3); }},
      {"MakeSeamless amount 0", [](TBitmap& p) { pix.MakeSeamless(p, 0); }},
      {"PixelShift by nothing", [](TBitmap& p) { pix.PixelShift(0, 0, 0, p, 0, 0, 30, 20, 0); }},
      {"Bumping by nothing", [](TBitmap& p) { pix.PixelShift(100, 0, 0, p, 0, 0, 30, 20, 2); }},
  };
  for (const Case& c : cases) {
    TBitmap p, original;
    Unique(p, 30, 20);
    original.Assign(p);
    c.run(p);
    EXPECT_TRUE(SamePixels(p, original)) << c.name;
  }
}

TEST(Wave, WindowBorderComesOutWhite) {
  // A flat wave (amplitude 0, or a period so long that every sine is 0):
  // each pixel reads itself where that lies strictly inside the window's
  // first and last column and row, else it becomes white.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> run;
  };
  const Case cases[] = {
      {"Wave amplitude 0", [](TBitmap& p) { pix.Wave(p, 0, 0, 12, 9, 0, 4, false); }},
      {"Wave infinite period", [=](TBitmap& p) { pix.Wave(p, 0, 0, 12, 9, 3, kInf, true); }},
      {"Wave period minus infinity", [=](TBitmap& p) { pix.Wave(p, 0, 0, 12, 9, 3, -kInf, false); }},
      {"WaveXY infinite periods", [=](TBitmap& p) { pix.WaveXY(p, 0, 0, 12, 9, 3, kInf, kInf, false); }},
      {"WaveXY infinite column period", [=](TBitmap& p) { pix.WaveXY(p, 0, 0, 12, 9, 0, kInf, 5, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap p, original;
    Unique(p, 12, 9);
    original.Assign(p);
    c.run(p);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x > 0 && x < 11 && y > 0 && y < 8;
        ASSERT_EQ(At(p, x, y), inside ? At(original, x, y) : Grey(255)) << x << ", " << y;
      }
  }
}

TEST(Wave, SourcesAboveThePictureReadBlack) {
  // A window reaching above the picture: column 8 reads row
  // trunc(y + 2 sin(4)) = trunc(y - 1.51), so row 0 reads row -1, which
  // lies in the window but outside the picture, and row 1 reads row 0.
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smooth" : "nearest");
    TBitmap p, original;
    Unique(p, 12, 9);
    original.Assign(p);
    pix.Wave(p, 0, -5, 12, 9, 2, 2, smooth);
    EXPECT_EQ(At(p, 8, 0), Grey(0));
    EXPECT_EQ(At(p, 8, 1), At(original, 8, 0));
  }
}

TEST(Wave, ColumnsShiftBySine) {
  TBitmap p, original;
  Unique(p, 40, 30);
  original.Assign(p);
  // Column x reads row trunc(y + 4 sin(x / 6)): 12 + 2.96, + 3.98, - 0.76, - 2.82.
  pix.Wave(p, 0, 0, 40, 30, 4, 6, false);
  struct Case {
    int x, row;
  };
  for (const Case& c : {Case{5, 14}, Case{10, 15}, Case{20, 11}, Case{33, 9}})
    EXPECT_EQ(At(p, c.x, 12), At(original, c.x, c.row)) << "column " << c.x;
}

// Shifts just below a whole number of rows: amplitude x sin(x / period) is
// a little less than the amplitude, so the column reads the row above the
// one a whole shift would give. The row is taken from the exact sine.
// The text-layer wave's column offsets alike (its rows not shifted: an
// infinite row period).
TEST(Wave, ShiftsJustBelowAWholeRowStayBelowIt) {
  struct Case {
    double amplitude, period;
    int x, y;
  };
  const double kInf = std::numeric_limits<double>::infinity();
  for (bool xy : {false, true})
    for (const Case& c : {Case{3, 7, 11, 6}, Case{6, 14, 22, 11}, Case{12, 7, 11, 21}, Case{3, 21, 33, 6}}) {
      SCOPED_TRACE(::testing::Message() << (xy ? "WaveXY" : "Wave") << " amplitude " << c.amplitude << " period "
                                        << c.period << " x " << c.x);
      TBitmap p, original;
      Unique(p, 40, 40);
      original.Assign(p);
      const long double g = c.amplitude * std::sin(static_cast<long double>(c.x) / c.period);
      ASSERT_LT(g, c.amplitude);
      const int row = int(std::trunc(g + c.y));
      ASSERT_EQ(row, c.y + int(c.amplitude) - 1);
      if (xy)
        pix.WaveXY(p, 0, 0, 40, 40, c.amplitude, c.period, kInf, false);
      else
        pix.Wave(p, 0, 0, 40, 40, c.amplitude, c.period, false);
      EXPECT_EQ(At(p, c.x, c.y), At(original, c.x, row));
    }
}

TEST(Glass, FlatGreyShiftsByTheTableEntry) {
  // Every pixel has grey 100 but its own colour; amplitude 2 and period 3
  // are raised to 5 and 10: dx = round(-5 sin 10) = 3, dy = round(5 cos 10) = -4.
  TBitmap p, original;
  Solid(p, 20, 20, 0, 0, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) Put(p, x, y, 100 + x, 100 - x + y, 100 - y);
  original.Assign(p);
  pix.Glass(p, 0, 0, 20, 20, 2, 3);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool moved = x + 3 < 20 && y - 4 >= 0;
      ASSERT_EQ(At(p, x, y), At(original, moved ? x + 3 : x, moved ? y - 4 : y)) << x << ", " << y;
    }
}

TEST(Ripple, ColumnsShiftByTheirSawtooth) {
  TBitmap p, original;
  Unique(p, 6, 10);
  original.Assign(p);
  // e = min(10 div 2, 2) = 2: column x moves rows 0..7 down by x mod 3.
  pix.Ripple(p, 2, 0, 0, 6, 10, 0);
  EXPECT_EQ(At(p, 0, 5), At(original, 0, 5));
  EXPECT_EQ(At(p, 1, 1), At(original, 1, 0));
  EXPECT_EQ(At(p, 1, 0), At(original, 1, 0)) << "nothing lands on the top row: it keeps its pixel";
  EXPECT_EQ(At(p, 2, 9), At(original, 2, 7));
  EXPECT_EQ(At(p, 4, 8), At(original, 4, 7));
  EXPECT_EQ(At(p, 4, 9), At(original, 4, 9));
  // Kind 1 moves up.
  p.Assign(original);
  pix.Ripple(p, 2, 0, 0, 6, 10, 1);
  EXPECT_EQ(At(p, 2, 5), At(original, 2, 7));
  EXPECT_EQ(At(p, 2, 7), At(original, 2, 7)) << "rows below the moved ones keep their pixels";
}

TEST(RippleRandom, PixelsMoveDownWithinTheAmplitude) {
  TBitmap p, original;
  Unique(p, 16, 20);
  original.Assign(p);
  pix.RippleRandom(p, 0, 0, 16, 20, 4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 16; ++x) {
      const Bgra v = At(p, x, y);
      ASSERT_EQ(v.r, x) << "pixels stay in their column";
      ASSERT_TRUE(v.g <= y && v.g >= y - 3) << x << ", " << y << " came from row " << v.g;
    }
}

TEST(Spray, PixelsComeFromNearby) {
  TBitmap p, original;
  Unique(p, 30, 30);
  original.Assign(p);
  SetRandSeed(3);
  pix.Spray(p, 0, 0, 30, 30, 5);
  EXPECT_FALSE(SamePixels(p, original));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const Bgra v = At(p, x, y);
      ASSERT_LE(std::abs(v.r - x), 4) << x << ", " << y;
      ASSERT_LE(std::abs(v.g - y), 4) << x << ", " << y;
    }
}

TEST(Spray, SmallRadiusStillDrawsThreeNumbersPerPixel) {
  // Radius 0 or 1 moves nothing, yet each pixel of the rectangle draws b and
  // two offsets: the generator ends where 3 x 12 x 5 draws leave it.
  for (const int radius : {0, 1}) {
    TBitmap p;
    Unique(p, 30, 20);
    SetRandSeed(77);
    pix.Spray(p, 4, 6, 16, 11, radius);
    const int afterSpray = Random(1 << 30);
    SetRandSeed(77);
    for (int draw = 0; draw < 3 * 12 * 5; ++draw) (void)Random(1);
    EXPECT_EQ(afterSpray, Random(1 << 30)) << "radius " << radius;
  }
}

TEST(Mosaic, BlocksTakeTheirTopLeftColour) {
  TBitmap p, original;
  Unique(p, 20, 12);
  original.Assign(p);
  pix.Mosaic(p, 4, 1, 2, 19, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 1 && x < 19 && y >= 2;
      const Bgra expected = inside ? At(original, 1 + (x - 1) / 4 * 4, 2 + (y - 2) / 4 * 4) : At(original, x, y);
      ASSERT_EQ(At(p, x, y), expected) << x << ", " << y;
    }
  // A block larger than the rectangle: all of it takes the corner's colour.
  p.Assign(original);
  pix.Mosaic(p, 50, 3, 3, 9, 8);
  EXPECT_EQ(At(p, 8, 7), At(original, 3, 3));
}

TEST(Tiles, OneTileWithGapsAtTheRightAndBottom) {
  TBitmap p, original;
  Unique(p, 40, 20);
  original.Assign(p);
  // gapY = round(20 / 40 x 4) = 2; the tile is 36 x 18 at (0, 0).
  pix.Tiles(p, 1, false, 4);
  EXPECT_EQ(At(p, 0, 0), At(original, 0, 0));
  EXPECT_EQ(At(p, 35, 17).b, 7);
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(At(p, 36, y), Grey(255)) << y;
    EXPECT_EQ(At(p, 39, y), Grey(255)) << y;
  }
  for (int x = 0; x < 40; ++x) EXPECT_EQ(At(p, x, 18), Grey(255)) << x;
}

TEST(Tiles, ColouredTilesAreRecoloured) {
  TBitmap p;
  Unique(p, 40, 40);
  SetRandSeed(11);
  pix.Tiles(p, 3, true, 2);
  EXPECT_NE(At(p, 1, 1).b, 7) << "the tile's colours come from a gradient";
  EXPECT_EQ(At(p, 12, 1), Grey(255)) << "gap between tiles";
}

TEST(Tiles, EveryTileDrawsItsColoursAlsoThoseOutsideThePicture) {
  // Count 2: 3 x 3 tiles, of which the third column and row fall outside
  // the 40 x 40 picture; each tile draws nine numbers (hue, saturation and
  // lightness for three stops), so the generator moves on by 81.
  TBitmap p;
  Unique(p, 40, 40);
  SetRandSeed(23);
  pix.Tiles(p, 2, true, 0);
  const int afterTiles = Random(1 << 30);
  SetRandSeed(23);
  for (int draw = 0; draw < 27; ++draw) {
    (void)Random(18);
    (void)Random(3);
    (void)RandomFloat();
  }
  EXPECT_EQ(afterTiles, Random(1 << 30));
}

TEST(Tiles, NegativeGapMakesTheTilesOverlap) {
  // Count 2, gap -4 on 40 x 20: gapY = round(20 / 40 x -4) = -2, tiles of
  // 24 x 12 every 20 x 10 pixels; the last tile drawn at a place shows.
  TBitmap p, original, tile(24, 12, pf24bit);
  Unique(p, 40, 20);
  original.Assign(p);
  pix.StretchBilinear(original, tile);
  pix.Tiles(p, 2, false, -4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(At(p, x, y), At(tile, x % 20, y % 10)) << x << ", " << y;
}

TEST(Tiles, NegativeGapWithMoreTilesThanPixelsKeepsItsTileSize) {
  // More tiles than columns (or rows): width div count is 0, so a negative
  // gap alone makes the tile's size, and the tiles are placed every
  // (tile + gap) pixels, every one drawn in turn over the white picture.
  struct Case {
    int w, h, count, gap;
    int tw, th, stepX, stepY;  // worked out by hand from the sizes above
  };
  const Case cases[] = {
      // gapY = round(40 / 10 x -3) = -12; 3 x (3 + 12): all columns at x = 0.
      {10, 40, 11, -3, 3, 15, 0, 3},
      // gapY = round(5 / 100 x -2) = 0; 12 x (0 -> 1), every 10 columns.
      {100, 5, 10, -2, 12, 1, 10, 1},
      // gapY = round(9 / 3 x -2) = -6; (0 + 2) x (2 + 6): one place only.
      {3, 9, 4, -2, 2, 8, 0, 2},
  };
  for (const Case& k : cases) {
    TBitmap p, original, tile(k.tw, k.th, pf24bit), expected;
    Unique(p, k.w, k.h);
    original.Assign(p);
    pix.StretchBilinear(original, tile);
    Solid(expected, k.w, k.h, 255, 255, 255);
    for (int r = 0; r <= k.count; ++r)
      for (int c = 0; c <= k.count; ++c)
        for (int y = 0; y < k.th; ++y)
          for (int x = 0; x < k.tw; ++x) {
            const int px = k.stepX * c + x, py = k.stepY * r + y;
            if (px < k.w && py < k.h) {
              const Bgra t = At(tile, x, y);
              Put(expected, px, py, t.r, t.g, t.b);
            }
          }
    pix.Tiles(p, k.count, false, k.gap);
    EXPECT_TRUE(SamePixels(p, expected)) << k.w << " x " << k.h << ", count " << k.count << ", gap " << k.gap;
  }
}

TEST(Tiles, TilesDrawnAtOnePlaceStillDrawTheirColours) {
  // 4 x 40, count 5, gap -1: every tile of a row lands at x = 0; all 36
  // tiles draw their nine numbers, and the white right of the tile stays.
  TBitmap p;
  Unique(p, 4, 40);
  SetRandSeed(5);
  pix.Tiles(p, 5, true, -1);
  const int afterTiles = Random(1 << 30);
  SetRandSeed(5);
  for (int draw = 0; draw < 36 * 3; ++draw) {
    (void)Random(18);
    (void)Random(3);
    (void)RandomFloat();
  }
  EXPECT_EQ(afterTiles, Random(1 << 30));
  // Tile 1 wide (0 + 1), columns 1 to 3 white.
  for (int y = 0; y < 40; ++y) {
    EXPECT_NE(At(p, 0, y), Grey(255)) << y;
    for (int x = 1; x < 4; ++x) EXPECT_EQ(At(p, x, y), Grey(255)) << x << ", " << y;
  }
}

TEST(StretchBilinear, FifteenBitSteps) {
  TBitmap source, target(4, 1, pf24bit);
  Solid(source, 2, 1, 0, 0, 0);
  Put(source, 1, 0, 200, 200, 200);
  // Step ((2 - 1) << 15) div 4 = 8192: a quarter of the way per column.
  pix.StretchBilinear(source, target);
  EXPECT_EQ(At(target, 0, 0), Grey(0));
  EXPECT_EQ(At(target, 1, 0), Grey(50));
  EXPECT_EQ(At(target, 2, 0), Grey(100));
  EXPECT_EQ(At(target, 3, 0), Grey(150));
}

TEST(MakeSeamless, OppositeEdgesContinue) {
  TBitmap p;
  Solid(p, 100, 50, 0, 0, 0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) Put(p, x, y, 2 * x, 4 * y, 0);
  pix.MakeSeamless(p, 20);
  // M = 10 and O = 5 columns and rows are cut off.
  ASSERT_EQ(p.Width(), 90);
  ASSERT_EQ(p.Height(), 45);
  EXPECT_EQ(At(p, 0, 0), Rgb(20, 20, 0));
  // The last column was column 99 (red 198) blended at transparency 10 with
  // column 9 (red 18), the strip now cut off: round(0.1 x 180 + 18) = 36;
  // the column before it at 20: round(0.2 x 180 + 16) = 52. Rows alike.
  EXPECT_EQ(At(p, 89, 20).r, 36);
  EXPECT_EQ(At(p, 88, 20).r, 52);
  EXPECT_EQ(At(p, 20, 44).g, 52);
  EXPECT_EQ(At(p, 20, 43).g, Round(0.4 * 180 + 12));
}

TEST(MakeSeamless, StripsAsWideAsThePictureKeepIt) {
  // Amount 200: the strips are the whole width and height, every pixel is
  // blended with itself and the cut to Left = width leaves the size. Beyond
  // 200 the strips are held there (they would start left of column 0).
  for (double amount : {200.0, 350.0}) {
    TBitmap p, original;
    Unique(p, 30, 20);
    original.Assign(p);
    pix.MakeSeamless(p, amount);
    EXPECT_TRUE(SamePixels(p, original)) << "amount " << amount;
  }
}

TEST(MakeSeamless, ANegativeAmountShiftsIntoALargerCanvas) {
  // Amount -40 on 10 x 10: M = O = -2. Nothing is blended; the picture is
  // drawn onto itself at (2, 2) and the canvas becomes 12 x 12: the first two
  // columns and rows keep what they held, the new ones take the brush (white).
  TBitmap p, original;
  Unique(p, 10, 10);
  original.Assign(p);
  pix.MakeSeamless(p, -40);
  ASSERT_EQ(p.Width(), 12);
  ASSERT_EQ(p.Height(), 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      Bgra expected;
      if (x >= 10 || y >= 10)
        expected = Grey(255);
      else if (x >= 2 && y >= 2)
        expected = At(original, x - 2, y - 2);
      else
        expected = At(original, x, y);
      ASSERT_EQ(At(p, x, y), expected) << x << ", " << y;
    }
}

TEST(MakeSeamless, ACanvasTooLargeLeavesThePictureWhole) {
  TBitmap p, original;
  Unique(p, 10, 10);
  original.Assign(p);
  pix.MakeSeamless(p, -1e12);
  EXPECT_TRUE(SamePixels(p, original));
}

TEST(Whirlpool, SquareOfTheLargerSide) {
  TBitmap p, original;
  Unique(p, 30, 20);
  original.Assign(p);
  pix.Whirlpool(p, true, 0);
  ASSERT_EQ(p.Width(), 30);
  ASSERT_EQ(p.Height(), 30);
  // No turn: the picture centred at row 5, the rows above and below white
  // (the last row and column are never valid sources).
  EXPECT_EQ(At(p, 10, 2), Grey(255));
  EXPECT_EQ(At(p, 10, 12), At(original, 10, 7));
  EXPECT_EQ(At(p, 28, 24), At(original, 28, 19));
  EXPECT_EQ(At(p, 29, 12), Grey(255));
  pix.Whirlpool(p, false, 2);
  EXPECT_EQ(p.Width(), 30);
}

TEST(FishEye, CentreStaysAndEdgeOfTheLensIsSafe) {
  // Radius 0.3 x 10 = 3: pixel (8, 5) lies exactly on the lens's edge.
  TBitmap p, original;
  Unique(p, 10, 10);
  original.Assign(p);
  pix.FishEye(p, 0.3);
  EXPECT_EQ(At(p, 5, 5), At(original, 5, 5));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const Bgra v = At(p, x, y);
      ASSERT_EQ(v.b, 7) << "every pixel mixes picture pixels, " << x << ", " << y;
    }
  EXPECT_FALSE(SamePixels(p, original));
}

TEST(FishEye, SourcesBeyondTheRadiusWrapAroundThePicture) {
  // 20 x 20, strength 0.5: R = 10 about (10, 10). A pixel at distance d
  // reads the source (1 / (1 - d / R) - 1) R / 2 from the centre along its
  // direction, however far that is, wrapped into the picture.
  struct Case {
    int x, y, sourceX, sourceY;
  };
  const Case cases[] = {
      {10, 10, 10, 10},  // the centre reads itself
      {18, 10, 10, 10},  // d 8: 20 to the right, column 30 wraps to 10
      {1, 10, 5, 10},    // d 9: 45 to the left, column -35 wraps to 4 and 5 (all of 5)
      {10, 2, 10, 10},   // d 8 upward: row -10 wraps to 9 and 10 (all of 10)
      {13, 10, 12, 10},  // d 3: 3 x 10 / 7 / 2 = 2.14 to the right
      {0, 10, 0, 10},    // exactly on the lens's edge: the source at the radius
  };
  TBitmap p;
  Unique(p, 20, 20);
  pix.FishEye(p, 0.5);
  for (const Case& c : cases)
    EXPECT_EQ(At(p, c.x, c.y), Rgb(c.sourceX, c.sourceY, 7)) << c.x << ", " << c.y;
}

TEST(FishEye, StrengthZeroDrawsEverySourceIntoTheCentre) {
  // R = 0: d / R is infinite for every pixel but the centre, v comes out 0,
  // so every pixel reads the centre (10, 6).
  TBitmap p;
  Unique(p, 20, 12);
  pix.FishEye(p, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(At(p, x, y), Rgb(10, 6, 7)) << x << ", " << y;
}

TEST(PixelShift, NormalModeTakesTheShiftedPixel) {
  TBitmap p, original;
  Unique(p, 10, 6);
  original.Assign(p);
  pix.PixelShift(0, 2, 1, p, 1, 1, 9, 6, 0);
  EXPECT_EQ(At(p, 5, 3), At(original, 3, 2));
  EXPECT_EQ(At(p, 2, 3), At(original, 2, 3)) << "no shifted pixel lands there";
  EXPECT_EQ(At(p, 0, 0), At(original, 0, 0));
  // Bumping: the brightness difference to the shifted pixel is added.
  p.Assign(original);
  pix.PixelShift(100, 1, 0, p, 0, 0, 10, 6, 2);
  // (depth + 1) / 3 = 1; the sums differ by 1 (r is the column).
  EXPECT_EQ(At(p, 4, 2), Rgb(5, 3, 8));
}

}  // namespace
