// Convolution, unsharp mask and smoothing of the bitmap editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "pixel/bitmap_editor.h"
#include "pixel/gaussian_blur.h"
#include "pixel_test_util.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

TEST(BeProgress, WalksThatSkipEdgeRowsCountFromTheAreasTop) {
  // Area rows 0 to 99: a report at every row 50 x k below the top that the
  // walk reaches, as a share of the area's 99 rows, then 0.
  struct Case {
    const char* name;
    std::function<void(Tbitmapeditor&, TBitmap&, const TbeArea&)> run;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"3 x 3 convolution", [](Tbitmapeditor& ed, TBitmap& b, const TbeArea& a) { ed.ConvolvePreset(b, a, 0); },
       {50, 0}},
      {"5 x 5 convolution", [](Tbitmapeditor& ed, TBitmap& b, const TbeArea& a) { ed.ConvolvePreset(b, a, 3); },
       {50, 0}},
      {"selective smoothing", [](Tbitmapeditor& ed, TBitmap& b, const TbeArea& a) { ed.SelectiveSmooth(b, a, 2); },
       {50, 0}},
      {"unsharp mask", [](Tbitmapeditor& ed, TBitmap& b, const TbeArea& a) { ed.UnsharpMask(b, a, 2, 1, 0); },
       {25, 60, 100, 0, 50, 0}},
  };
  for (const Case& c : cases) {
    Tbitmapeditor ed;
    TBitmap b(5, 100, pf24bit);
    Pattern(b);
    std::vector<int> seen;
    ed.OnProgress = [&](Tbitmapeditor*, int p) { seen.push_back(p); };
    c.run(ed, b, {0, 0, 4, 99});
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

TEST(BeProgress, AreasTooNarrowOrEmptyStillReportTheirStages) {
  // Two columns leave no column inside a 3 x 3 or smoothing inset, but the
  // rows are walked and reported; an area wholly outside has no rows, and the
  // unsharp mask still reports its stages; noise removal smooths its whole
  // copy (rows reported) and its blend walks the rows 0 to 98 of its
  // rectangle, which have no column inside the picture.
  struct Case {
    const char* name;
    std::function<void(Tbitmapeditor&, TBitmap&)> run;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"3 x 3 convolution, 2 columns", [](Tbitmapeditor& ed, TBitmap& b) { ed.ConvolvePreset(b, {1, 0, 2, 99}, 2); },
       {50, 0}},
      {"5 x 5 convolution, 4 columns", [](Tbitmapeditor& ed, TBitmap& b) { ed.ConvolvePreset(b, {0, 0, 3, 99}, 3); },
       {50, 0}},
      {"selective smoothing, 3 columns", [](Tbitmapeditor& ed, TBitmap& b) { ed.SelectiveSmooth(b, {0, 0, 2, 99}, 2); },
       {50, 0}},
      {"unsharp mask, outside", [](Tbitmapeditor& ed, TBitmap& b) { ed.UnsharpMask(b, {10, 0, 20, 99}, 2, 1, 0); },
       {25, 60, 100, 0}},
      {"noise removal, outside", [](Tbitmapeditor& ed, TBitmap& b) { ed.RemoveRGBNoise(b, {10, 0, 20, 99}, 127); },
       {50, 0, 0, 51, 0}},
  };
  for (const Case& c : cases) {
    Tbitmapeditor ed;
    TBitmap b(5, 100, pf24bit);
    Pattern(b);
    TBitmap before;
    before.Assign(b);
    std::vector<int> seen;
    ed.OnProgress = [&](Tbitmapeditor*, int p) { seen.push_back(p); };
    c.run(ed, b);
    EXPECT_EQ(seen, c.expected) << c.name;
    for (int y = 0; y < b.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(b.ScanLine(y), before.ScanLine(y), 5 * 3)) << c.name << ": row " << y << " changed";
  }
}

TEST(BeProgress, UnsharpMaskWalksTheRowsOfPicturesItDoesNotBlur) {
  // 16- and 32-bit copies stay unblurred, so every byte keeps its value, but
  // the rows are walked and reported as for the other formats.
  for (TPixelFormat pf : {pf8bit, pf16bit, pf24bit, pf32bit}) {
    for (int threshold : {0, 3}) {
      Tbitmapeditor ed;
      TBitmap b(5, 100, pf);
      const size_t rowBytes = size_t(b.Width()) * size_t(BitsPerPixelOf(pf) / 8);
      for (int y = 0; y < 100; ++y)
        for (size_t i = 0; i < rowBytes; ++i) b.ScanLine(y)[i] = uint8_t(i * 7 + size_t(y) * 3);
      TBitmap before;
      before.Assign(b);
      std::vector<int> seen;
      ed.OnProgress = [&](Tbitmapeditor*, int p) { seen.push_back(p); };
      ed.UnsharpMask(b, {0, 0, 4, 99}, 2, 1, threshold);
      EXPECT_EQ(seen, (std::vector<int>{25, 60, 100, 0, 50, 0})) << "format " << int(pf) << ", threshold " << threshold;
      if (pf != pf16bit && pf != pf32bit) continue;
      for (int y = 0; y < 100; ++y)
        ASSERT_EQ(0, std::memcmp(b.ScanLine(y), before.ScanLine(y), rowBytes)) << "format " << int(pf) << ", row " << y;
    }
  }
}

TEST(BeKernels, LoadKernelPlacesThreeByThreeInTheMiddle) {
  TbeKernel k;
  int divisor = 0;
  Tbitmapeditor::LoadKernel(k, divisor, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(divisor, 10);
  const TbeKernel expected = {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(k, expected);
  std::vector<int> v(26);
  for (int i = 0; i < 26; ++i) v[size_t(i)] = i + 1;
  Tbitmapeditor::LoadKernel(k, divisor, v);
  EXPECT_EQ(k[0], 1);
  EXPECT_EQ(k[24], 25);
  EXPECT_EQ(divisor, 26);
  EXPECT_FALSE(Tbitmapeditor::LoadPresetKernel(k, divisor, 14));
  EXPECT_EQ(divisor, 26) << "an unknown preset loads nothing";
}

// Each preset on a 9 x 9 grey picture of 100 with one pixel of 100 + d at
// (4,4): the centre and its neighbours take 100 x sum + d x (the weight that
// meets the odd pixel), divided and clamped.
TEST(BeKernels, EachPresetOnAnImpulse) {
  const struct {
    int preset, d, centre, right, left, below, above, right2;
  } cases[] = {
      {0, 10, 110, 100, 100, 100, 100, 100},  {1, 40, 110, 100, 110, 100, 110, 100},
      {2, 32, 120, 102, 102, 102, 102, 100},  {3, 84, 108, 106, 106, 106, 106, 104},
      {4, 16, 128, 98, 98, 98, 98, 100},      {5, 10, 130, 95, 95, 95, 95, 100},
      {6, 2, 142, 95, 95, 95, 95, 100},       {7, 10, 190, 90, 90, 90, 90, 100},
      {8, 10, 110, 90, 110, 90, 110, 100},    {9, 10, 110, 100, 100, 100, 100, 100},
      {10, -10, 80, 0, 0, 0, 0, 0},           {11, -10, 230, 0, 0, 0, 0, 0},
      {12, -10, 0, 0, 0, 10, 0, 0},           {13, -10, 120, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TBitmap b(9, 9, pf24bit);
    Fill(b, 100, 100, 100);
    Put(b, 4, 4, 100 + c.d, 100 + c.d, 100 + c.d);
    Tbitmapeditor ed;
    ed.ConvolvePreset(b, WholeArea(b), c.preset);
    EXPECT_EQ(At(b, 4, 4), Grey(c.centre)) << "preset " << c.preset;
    EXPECT_EQ(At(b, 5, 4), Grey(c.right)) << "preset " << c.preset;
    EXPECT_EQ(At(b, 3, 4), Grey(c.left)) << "preset " << c.preset;
    EXPECT_EQ(At(b, 4, 5), Grey(c.below)) << "preset " << c.preset;
    EXPECT_EQ(At(b, 4, 3), Grey(c.above)) << "preset " << c.preset;
    EXPECT_EQ(At(b, 6, 4), Grey(c.right2)) << "preset " << c.preset;
    EXPECT_EQ(At(b, 0, 0), Grey(100)) << "preset " << c.preset << ": the edge stays";
  }
}

TEST(BeKernels, AnOuterWeightMakesTheKernelFiveByFive) {
  TbeKernel k{};
  k[12] = 1;
  k[14] = 2;  // two to the right, on the outer ring
  TBitmap b(9, 5, pf24bit);
  for (int x = 0; x < 9; ++x)
    for (int y = 0; y < 5; ++y) Put(b, x, y, 10 * x, 10 * x, 10 * x);
  Tbitmapeditor ed;
  ed.Convolve(b, WholeArea(b), 3, k);
  for (int x = 2; x <= 6; ++x) EXPECT_EQ(At(b, x, 2), Grey((30 * x + 40) / 3)) << x;
  EXPECT_EQ(At(b, 1, 2), Grey(10)) << "two columns along the edge stay";
  EXPECT_EQ(At(b, 4, 1), Grey(40)) << "two rows along the edge stay";
}

TEST(BeKernels, DivisorZeroNarrowAreasUnknownPresetsAndTheFourthByte) {
  Tbitmapeditor ed;
  TbeKernel twice{};
  twice[12] = 2;
  TBitmap b(5, 5, pf32bit);
  Fill(b, 50, 60, 70, 9);
  ed.Convolve(b, WholeArea(b), 0, twice);
  EXPECT_EQ(At(b, 2, 2), Rgb(100, 120, 140, 9));
  EXPECT_EQ(At(b, 0, 2), Rgb(50, 60, 70, 9));

  TBitmap c(6, 6, pf24bit);
  Pattern(c);
  TBitmap orig;
  orig.Assign(c);
  ed.ConvolvePreset(c, {1, 0, 2, 5}, 7);
  ed.ConvolvePreset(c, WholeArea(c), 14);
  ed.ConvolvePreset(c, WholeArea(c), -1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(c, x, y), At(orig, x, y)) << x << "," << y;
}

TEST(BeUnsharp, Table) {
  const TbeTable256 t = Tbitmapeditor::UnsharpTable(5);
  EXPECT_EQ(t[100][98], 106);  // 100 + Round(154.25 x 5 / 255 x 2)
  EXPECT_EQ(t[77][77], 77);
  const TbeTable256 u = Tbitmapeditor::UnsharpTable(10);
  EXPECT_EQ(u[200][210], 178);  // 200 + Round(56.05 x 10 / 255 x -10)
  EXPECT_EQ(u[0][255], 0);
  const TbeTable256 none = Tbitmapeditor::UnsharpTable(0);
  EXPECT_EQ(none[13][200], 13);
}

TEST(BeUnsharp, ThresholdTableIsTheCentresDistanceFromItsNeighbours) {
  TBitmap b(3, 3, pf24bit);
  Fill(b, 60, 60, 60);
  Put(b, 1, 1, 30, 30, 30);
  TbeTreshtable t;
  Tbitmapeditor::BuildThresholdTable(t, b);
  ASSERT_EQ(t.Columns, 3);
  ASSERT_EQ(t.Rows, 3);
  EXPECT_EQ(t.At(1, 1), 30);
  EXPECT_EQ(t.At(0, 1), 0);
  EXPECT_EQ(t.At(2, 2), 0);
}

TEST(BeUnsharp, AmountZeroGivesTheSlightlySmoothedAreaLeavingItsLastRowAndColumn) {
  TBitmap b(16, 12, pf24bit);
  Pattern(b);
  TBitmap orig;
  orig.Assign(b);
  TBitmap smooth;
  CopyAreaToBitmap(smooth, b, {2, 1, 12, 9});
  GaussianBlurBitmap(smooth, 0.6);
  Tbitmapeditor ed;
  for (int threshold : {0, 3}) {
    b.Assign(orig);
    ed.UnsharpMask(b, {2, 1, 12, 9}, 2.0, 0, threshold);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= 2 && x <= 11 && y >= 1 && y <= 8;
        EXPECT_EQ(At(b, x, y), inside ? At(smooth, x - 2, y - 1) : At(orig, x, y))
            << x << "," << y << " threshold " << threshold;
      }
  }
}

TEST(BeUnsharp, ThresholdScalesTheSharpeningByEdgeStrength) {
  // Radius 0.1 leaves the wide copy unblurred, so the edge table is that of
  // the picture: 40 at the odd centre, 5 next to it.
  TBitmap b(5, 5, pf24bit);
  Fill(b, 60, 60, 60);
  Put(b, 2, 2, 100, 100, 100);
  TBitmap s;
  s.Assign(b);
  GaussianBlurBitmap(s, 0.6);
  const TbeTable256 t = Tbitmapeditor::UnsharpTable(128);
  Tbitmapeditor ed;
  ed.UnsharpMask(b, WholeArea(b), 0.1, 128, 100);
  const int sc = At(s, 2, 2).g, sn = At(s, 1, 2).g;
  const float cc = 40 / 100.0f, cn = 5 / 100.0f;
  EXPECT_EQ(At(b, 2, 2).g, Round((1 - cc) * sc + cc * t[sc][100]));
  EXPECT_EQ(At(b, 1, 2).g, Round((1 - cn) * sn + cn * t[sn][60]));
}

TEST(BeUnsharp, TheThresholdMixIsComputedWide) {
  // At (3, 2) blue: s 150, u 255, edge strength 1 of threshold 10, so
  // c = .1f = .100000001 and (1 - c) 150 + c 255 = 160.50000016, rounded 161
  // (in single precision the sum is 160.5, rounded to even 160).
  const int v[5][15] = {{153, 191, 80, 91, 81, 183, 13, 76, 161, 71, 82, 24, 109, 92, 176},
                        {253, 160, 45, 236, 125, 132, 34, 140, 129, 74, 37, 245, 231, 212, 81},
                        {91, 152, 248, 145, 67, 70, 171, 114, 242, 192, 125, 79, 96, 23, 155},
                        {70, 89, 107, 138, 185, 27, 44, 245, 142, 7, 183, 79, 192, 168, 240},
                        {27, 248, 223, 133, 181, 71, 178, 227, 187, 1, 240, 131, 136, 215, 209}};
  TBitmap b(5, 5, pf24bit);
  for (int y = 0; y < 5; ++y) std::copy(v[y], v[y] + 15, b.ScanLine(y));
  Tbitmapeditor ed;
  ed.UnsharpMask(b, WholeArea(b), 2.0, 53, 10);
  EXPECT_EQ(At(b, 3, 2).b, 161);
}

TEST(BeUnsharp, ParallelBandsGiveTheSingleThreadResult) {
  TBitmap a(520, 300, pf24bit);
  Pattern(a);
  TBitmap b;
  b.Assign(a);
  Tbitmapeditor ed;
  ed.UnsharpMask(a, {5, 3, 510, 290}, 1.5, 90, 4);
  ed.SelectiveSmooth(a, WholeArea(a), 3);
  {
    TParallelLimit one(1);
    ed.UnsharpMask(b, {5, 3, 510, 290}, 1.5, 90, 4);
    ed.SelectiveSmooth(b, WholeArea(b), 3);
  }
  for (int y = 0; y < 300; ++y) ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), 520 * 3)) << "row " << y;
}

TEST(BeSmoothing, SelectiveSmoothReplacesSmallDifferencesAndKeepsLargeOnes) {
  Tbitmapeditor ed;
  TBitmap flat(9, 9, pf24bit);
  Fill(flat, 77, 88, 99);
  ed.SelectiveSmooth(flat, WholeArea(flat), 5);
  EXPECT_EQ(At(flat, 4, 4), Rgb(77, 88, 99));

  TBitmap b(9, 9, pf24bit);
  Fill(b, 100, 100, 100);
  Put(b, 4, 4, 102, 102, 102);
  TBitmap c;
  c.Assign(b);
  GaussianBlurBitmap(c, (27.0 + 27.0) / 2400 + 1.1);
  ed.SelectiveSmooth(b, WholeArea(b), 5);
  const int s = At(c, 4, 4).g;
  const int h = std::max(255 - 5 * 3 * (102 - s), 0);
  EXPECT_EQ(At(b, 4, 4), Grey(((255 - h) * 102 + h * s) / 255));

  Put(b, 4, 4, 200, 200, 200);
  ed.SelectiveSmooth(b, WholeArea(b), 5);
  EXPECT_EQ(At(b, 4, 4), Grey(200)) << "a difference of 51 or more in the sum is kept";
}

TEST(BeSmoothing, RemoveNoiseBlendsTheSmoothedCopyByOpacity) {
  // The smoothed copy is the whole picture smoothed; the blend takes the
  // area's numbers as a rectangle with right and bottom exclusive, so the
  // area's last column and last row keep their pixels.
  const TbeArea areas[] = {{0, 0, 19, 19}, {5, 4, 14, 15}};
  // Faint noise on a flat grey: smoothing moves nearly every pixel.
  TBitmap orig(20, 20, pf24bit);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const int v = 100 + (x * 7 + y * 13) % 9;
      Put(orig, x, y, v, v + 1, v - 2);
    }
  TBitmap smoothed;
  smoothed.Assign(orig);
  Tbitmapeditor ed;
  ed.SelectiveSmooth(smoothed, WholeArea(smoothed), 5);
  // Each edge of the inner area has pixels the smoothing changes.
  const TbeArea& inner = areas[1];
  const auto changed = [&](int x, int y) { return At(smoothed, x, y) != At(orig, x, y); };
  bool left = false, right = false, top = false, bottom = false;
  for (int y = inner.Top; y <= inner.Bottom; ++y) {
    left = left || changed(inner.Left, y);
    right = right || changed(inner.Right, y);
  }
  for (int x = inner.Left; x <= inner.Right; ++x) {
    top = top || changed(x, inner.Top);
    bottom = bottom || changed(x, inner.Bottom);
  }
  ASSERT_TRUE(left && right && top && bottom) << "the noise must change along every edge of the area";
  for (const TbeArea& area : areas) {
    TBitmap a, b;
    a.Assign(orig);
    b.Assign(orig);
    ed.RemoveRGBNoise(a, area, 255);
    ed.RemoveRGBNoise(b, area, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
        EXPECT_EQ(At(a, x, y), At(inside ? smoothed : orig, x, y)) << area.Left << ": " << x << "," << y;
        EXPECT_EQ(At(b, x, y), At(orig, x, y)) << area.Left << ": " << x << "," << y;
      }
  }
}

TEST(BeSmoothing, SmoothShadowsBlursDarkPartsAndKeepsBrightOnes) {
  TBitmap b(64, 24, pf32bit);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x) {
      const int v = x < 20 ? ((x + y) % 2 ? 20 : 40) : 250;
      Put(b, x, y, v, v, v, (x * 5) & 255);
    }
  TBitmap orig;
  orig.Assign(b);
  Tbitmapeditor ed;
  ed.SmoothShadows(b, {0, 0, 60, 24}, 0);
  int lo = 255, hi = 0;
  for (int y = 8; y < 16; ++y)
    for (int x = 0; x < 5; ++x) {  // beyond the reach of the bright half's blur
      lo = std::min(lo, At(b, x, y).g);
      hi = std::max(hi, At(b, x, y).g);
    }
  EXPECT_LT(hi - lo, 6) << "the dark checkerboard is smoothed";
  EXPECT_EQ(At(b, 45, 12), Rgb(250, 250, 250, (45 * 5) & 255)) << "bright parts keep their pixels";
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(At(b, x, y).a, At(orig, x, y).a) << "the 4th byte is kept";
    for (int x = 60; x < 64; ++x) ASSERT_EQ(At(b, x, y), At(orig, x, y)) << "right of the rectangle";
  }
}

TEST(BeSmoothing, SmoothShadowsKeepsThePaletteOf8BitPictures) {
  // A grey ramp palette (entry v is grey v): the blurred copy must come back
  // in the picture's palette. A flat picture stays flat whatever its
  // brightness, and a dark checkerboard is smoothed to greys between its two.
  std::vector<TRGBQuad> greys(256);
  for (int v = 0; v < 256; ++v) greys[size_t(v)] = TRGBQuad{uint8_t(v), uint8_t(v), uint8_t(v), 0};
  const auto grey = [&](const TBitmap& b, int x, int y) {
    const TRGBQuad q = b.Palette()[b.ScanLine(y)[x]];
    EXPECT_TRUE(q.rgbRed == q.rgbGreen && q.rgbGreen == q.rgbBlue) << x << "," << y << " is no grey";
    return int(q.rgbGreen);
  };
  struct Case {
    const char* name;
    std::function<int(int, int)> shade;  // grey at (x, y)
    int low, high;                        // greys the inner pixels may take
  };
  const Case cases[] = {
      {"flat dark", [](int, int) { return 40; }, 40, 40},
      {"flat mid", [](int, int) { return 120; }, 120, 120},
      {"flat bright", [](int, int) { return 230; }, 230, 230},
      {"dark checkerboard", [](int x, int y) { return (x + y) % 2 ? 20 : 40; }, 24, 36},
  };
  for (const Case& c : cases) {
    for (int strength : {0, 1}) {
      TBitmap b(24, 24, pf8bit);
      b.SetPalette(greys);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) b.ScanLine(y)[x] = uint8_t(c.shade(x, y));
      Tbitmapeditor ed;
      ed.SmoothShadows(b, {0, 0, 24, 24}, strength);
      ASSERT_EQ(b.Palette().size(), greys.size()) << c.name;
      for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) {
          const int g = grey(b, x, y);
          if (strength == 1 && c.low != c.high) continue;  // a light blur barely mixes
          EXPECT_GE(g, c.low) << c.name << ", strength " << strength << " at " << x << "," << y;
          EXPECT_LE(g, c.high) << c.name << ", strength " << strength << " at " << x << "," << y;
        }
    }
  }
}

}  // namespace
