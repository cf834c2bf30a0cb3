/*
 * Tests the batch image corrections ApplyClarify, ApplySmartFlash, ApplyReduceHilights, the Ex
 * forms with progress, and their curve helpers. The curves are compared with natural splines
 * through fixed control points. The fill-light factor is checked at its thresholds. Other tests
 * cover inputs that must change nothing, clipping of areas to the picture, progress reporting,
 * equality between threaded and single-thread results, and palette pictures. Pictures come from
 * the batchtest fillers, and results are compared byte for byte against a copy made with Assign
 * before the call.
 */
#include "batch/corrections.h"

#include <gtest/gtest.h>

#include <memory>

#include "batch_fixtures.h"
#include "pixel/curve_spline.h"
#include "pixel/be_histogram.h"
#include "platform/parallel.h"

using batchtest::FillGradient;
using batchtest::FillUniform;
using batchtest::SameBytes;

namespace {

// Reference curve: builds the spline through the points with BuildCurveSpline and evaluates it at
// x, for comparison with the curve functions.
float Spline(const TCurveDoublePointsarray& points, float x) {
  TCurveDSplinevector s;
  BuildCurveSpline(points, s);
  return float(EvalCurveSpline(s, x));
}

const TCurveDoublePointsarray kBoost{{0, 0}, {32.9032, 58.6981}, {66.7204, 132.7924}, {106.9355, 192.4528},
                                     {160, 217}, {255, 255}};
// kFillA and kFillB are the two curves that SmartFlashFillLight mixes by its factor k.
const TCurveDoublePointsarray kFillA{{0, 0},          {11.0870, 21.7880},  {24.1897, 59.7152}, {42.3320, 115.3956},
                                     {61.4822, 156.5506}, {87.6877, 205.7753}, {255, 255}};
const TCurveDoublePointsarray kFillB{{0, 0}, {31.2451, 103.2911}, {54.4269, 151.7089}, {154.2095, 255}, {255, 255}};
const TCurveDoublePointsarray kReduce{{0, 0}, {112.8854, 84.7310}, {237, 203}, {255, 255}};

bool Unchanged(const TBitmap& a, const TBitmap& b) { return SameBytes(a, b); }

}  // namespace

// The corrections' curves are the natural splines through their control points.
TEST(Corrections, CurvesGoThroughTheirControlPoints) {
  // The x values include control-point abscissas and both ends, so the curves are checked both at
  // and between their points.
  for (float x : {0.f, 10.f, 32.9032f, 50.f, 87.6877f, 128.f, 200.f, 237.f, 255.f}) {
    EXPECT_NEAR(StrongLiftCurve(x), Spline(kBoost, x), 1e-3) << x;
    EXPECT_NEAR(HighlightDarkenCurve(x), Spline(kReduce, x), 1e-3) << x;
    // Fill light is k times 1.11 times curve A plus (1 - k) times curve B; for example k 0.35
    // weights A by about 0.39 and B by 0.65. The looser tolerance allows for two splines being
    // combined.
    for (float k : {0.8f, 0.55f, 0.35f})
      EXPECT_NEAR(SmartFlashFillLight(k, x), k * 1.11f * Spline(kFillA, x) + (1 - k) * Spline(kFillB, x), 2e-3)
          << k << " at " << x;
  }
  EXPECT_NEAR(HighlightDarkenCurve(112.8854f), 84.7310f, 1e-3);
}

TEST(Corrections, FillLightFactorByShareOfDeepShadows) {
  struct Case {
    float r, k;
  };
  // The factor is 0.35 up to and including 0.25, 0.55 above that up to and including 0.65, and 0.8
  // above 0.65; 0.2501 and 0.6501 show that each upper bound belongs to the lower band.
  for (const Case& c : {Case{0.f, 0.35f}, Case{0.25f, 0.35f}, Case{0.2501f, 0.55f}, Case{0.65f, 0.55f},
                        Case{0.6501f, 0.8f}, Case{1.f, 0.8f}})
    EXPECT_FLOAT_EQ(SmartFlashFillLightFactor(c.r), c.k) << c.r;
  // A black picture has no pixels of luminance 20..43: the weakest mix.
  TBitmap black(30, 20, pf24bit);
  FillUniform(black, 0, 0, 0);
  TbeHistogram h;
  h.Analyse(black, WholeArea(black), true);
  EXPECT_FLOAT_EQ(SmartFlashFillLightFactor(h.DeepShadowShare), 0.35f);
}

TEST(Corrections, NothingToDoLeavesThePictureAlone) {
  TBitmap b, before;
  FillGradient(b, 40, 30);
  before.Assign(b);
  int calls = 0;
  // With the zero arguments nothing is created, and the counting callback shows that no progress
  // is reported either.
  ApplySmartFlashEx(&b, WholeArea(b), 0, [&](int) { ++calls; }, 3, 0);
  EXPECT_TRUE(Unchanged(b, before));
  EXPECT_EQ(calls, 0) << "boost and strength 0 create nothing and report nothing";
  ApplyReduceHilights(&b, WholeArea(b), 0, 3);
  EXPECT_TRUE(Unchanged(b, before));
  // A null bitmap and an empty one must return without effect even when the area is not empty; the
  // test passes if these calls complete.
  ApplyClarify(nullptr, {0, 0, 10, 10}, 60);
  TBitmap empty;
  ApplyClarify(&empty, {0, 0, 10, 10}, 60);
  ApplySmartFlash(&empty, {0, 0, 10, 10}, 100, 3, 100);
  // A 1-bit picture keeps its pixel format after the correction.
  TBitmap mono(8, 8, pf1bit);
  ApplyReduceHilights(&mono, {0, 0, 8, 8}, 255, 1);
  EXPECT_EQ(mono.PixelFormat(), pf1bit) << "formats the library does not take stay as they are";
}

TEST(Corrections, ClarifyAtStrengthZeroStillSharpens) {
  TBitmap b, before;
  FillGradient(b, 64, 48);
  before.Assign(b);
  ApplyClarify(&b, WholeArea(b), 0);
  EXPECT_FALSE(Unchanged(b, before)) << "the unsharp mask and the merge run at strength 0";
}

// Each row gets a grey from 60 to 177 in steps of 3, so the single column still has tones for the
// contrast curve to change.
TEST(Corrections, ClarifyOnAOneColumnPicture) {
  TBitmap b(1, 40, pf24bit);
  for (int y = 0; y < 40; ++y) {
    uint8_t* p = b.ScanLine(y);
    p[0] = p[1] = p[2] = uint8_t(60 + 3 * y);
  }
  TBitmap before;
  before.Assign(b);
  ApplyClarify(&b, WholeArea(b), 255);
  EXPECT_EQ(b.Width(), 1);
  EXPECT_FALSE(Unchanged(b, before)) << "the contrast curve applies without the unsharp mask";
}

TEST(Corrections, LastRowAndColumnAreCorrectedLikeTheRest) {
  // A uniform bright picture: every pixel, the last row and column included,
  // is darkened (by the mask's weight there).
  TBitmap b(37, 23, pf24bit);
  FillUniform(b, 235, 235, 235);
  ApplyReduceHilights(&b, WholeArea(b), 255, 1);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_LT(b.ScanLine(y)[3 * x + c], 230) << x << "," << y;
}

TEST(Corrections, AreasAreClippedAndLimitTheChange) {
  using Fn = void (*)(TBitmap*, const TbeArea&);
  const Fn corrections[] = {
      [](TBitmap* b, const TbeArea& a) { ApplyClarify(b, a, 60); },
      [](TBitmap* b, const TbeArea& a) { ApplySmartFlash(b, a, 80, 1, 150); },
      [](TBitmap* b, const TbeArea& a) { ApplyReduceHilights(b, a, 150, 1); },
  };
  for (size_t i = 0; i < std::size(corrections); ++i) {
    TBitmap whole, larger;
    FillGradient(whole, 60, 40);
    larger.Assign(whole);
    // The same correction runs on the exact area and on one that overhangs every edge; identical
    // bytes show the overhang is clipped away.
    corrections[i](&whole, {0, 0, 60, 40});
    corrections[i](&larger, {-20, -5, 500, 300});
    EXPECT_TRUE(SameBytes(whole, larger)) << "correction " << i << ": an area past the picture is clipped";

    TBitmap left, before;
    FillGradient(left, 60, 40);
    before.Assign(left);
    // Columns from 30 on must stay byte-identical in every row, while some byte in columns 0 to 29
    // must change.
    corrections[i](&left, {0, 0, 29, 39});
    bool leftChanged = false;
    for (int y = 0; y < 40; ++y) {
      ASSERT_EQ(std::memcmp(left.ScanLine(y) + 3 * 30, before.ScanLine(y) + 3 * 30, 3 * 30), 0)
          << "correction " << i << " changed outside its area, row " << y;
      leftChanged |= std::memcmp(left.ScanLine(y), before.ScanLine(y), 3 * 30) != 0;
    }
    EXPECT_TRUE(leftChanged) << "correction " << i;
  }
}

// An area that lies wholly beside, above or below the picture clips to
// nothing: no pixel of the picture is read past its edges or changed.
TEST(Corrections, AreasOffThePictureChangeNothing) {
  using Fn = void (*)(TBitmap*, const TbeArea&);
  const Fn corrections[] = {
      [](TBitmap* b, const TbeArea& a) { ApplyClarify(b, a, 255); },
      [](TBitmap* b, const TbeArea& a) { ApplySmartFlash(b, a, 255, 1, 255); },
      [](TBitmap* b, const TbeArea& a) { ApplyReduceHilights(b, a, 255, 1); },
  };
  // Each area lies wholly outside the 60 by 40 picture; the second starts at Left 60, which equals
  // the width, so it clips to nothing just like the others.
  const TbeArea areas[] = {{200, 0, 300, 40}, {60, 0, 90, 40}, {0, 40, 60, 80}, {-50, -50, -1, 40}, {0, -30, 60, -1}};
  for (size_t i = 0; i < std::size(corrections); ++i)
    for (const TbeArea& a : areas) {
      TBitmap b, before;
      FillGradient(b, 60, 40);
      before.Assign(b);
      corrections[i](&b, a);
      EXPECT_TRUE(SameBytes(b, before)) << "correction " << i << " area " << a.Left << "," << a.Top << ","
                                        << a.Right << "," << a.Bottom;
    }
}

TEST(Corrections, ProgressOfTheTwoEx) {
  TBitmap b;
  FillGradient(b, 50, 30);
  std::vector<int> seen;
  // Both Ex calls must report exactly three values, in the order 25, 100, 0.
  ApplySmartFlashEx(&b, WholeArea(b), 50, [&](int p) { seen.push_back(p); }, 2, 100);
  EXPECT_EQ(seen, (std::vector<int>{25, 100, 0}));
  seen.clear();
  ApplyReduceHilightsEx(&b, WholeArea(b), 100, [&](int p) { seen.push_back(p); }, 2);
  EXPECT_EQ(seen, (std::vector<int>{25, 100, 0}));
}

TEST(Corrections, SmartFlashLiftsShadowsMoreThanHighlights) {
  // The left half is grey 30 and the right half grey 220; the samples are taken at columns 20 and
  // 100 of row 20, well away from the boundary at column 60.
  TBitmap b(120, 40, pf24bit);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = p[1] = p[2] = uint8_t(x < 60 ? 30 : 220);
    }
  ApplySmartFlash(&b, WholeArea(b), 0, 1, 255);
  const int dark = b.ScanLine(20)[3 * 20], bright = b.ScanLine(20)[3 * 100];
  EXPECT_GT(dark, 30 + 10) << "the shadows are lifted";
  EXPECT_LE(std::abs(bright - 220), 6) << "the highlights barely move";
}

TEST(Corrections, ThreadedResultsMatchOneThread) {
  using Fn = void (*)(TBitmap*);
  const Fn corrections[] = {
      [](TBitmap* b) { ApplyClarify(b, WholeArea(*b), 60); },
      [](TBitmap* b) { ApplySmartFlash(b, WholeArea(*b), 100, 2, 255); },
      [](TBitmap* b) { ApplyReduceHilights(b, WholeArea(*b), 255, 2); },
  };
  for (size_t i = 0; i < std::size(corrections); ++i) {
    TBitmap threaded, single;
    // The picture is large enough to be split into parts; the one-thread run is limited only
    // inside the inner block.
    FillGradient(threaded, 900, 611);
    single.Assign(threaded);
    corrections[i](&threaded);
    {
      TParallelLimit one(1);
      corrections[i](&single);
    }
    EXPECT_TRUE(SameBytes(threaded, single)) << "correction " << i;
  }
}

// The mask is measured on a 24-bit copy of the area, so on a palette picture
// it follows the colours, not the palette indexes: with a palette that runs
// from white (index 0) to black (index 255), Reduce Hilights changes the
// left half (index 10, a bright colour) and leaves the right half (index
// 245, a dark colour) as it was, but for the mask's soft edge at the middle.
TEST(Corrections, APalettePictureIsMaskedByItsColours) {
  TBitmap b(64, 64, pf8bit);
  // Index i maps to grey 255 - i, so index 10 is grey 245 and index 245 is grey 10.
  std::vector<TRGBQuad> palette(256);
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = TRGBQuad{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
  b.SetPalette(palette);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) b.ScanLine(y)[x] = x < 32 ? 10 : 245;
  b.Changed();
  TBitmap before;
  before.Assign(b);
  ApplyReduceHilights(&b, WholeArea(b), 255, 1);
  int leftChanged = 0, rightChanged = 0;
  // Only columns 0 to 15 and 48 to 63 are counted, which keeps the mask's soft edge around column
  // 32 out of both counts.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 16; ++x) leftChanged += b.ScanLine(y)[x] != before.ScanLine(y)[x];
    for (int x = 48; x < 64; ++x) rightChanged += b.ScanLine(y)[x] != before.ScanLine(y)[x];
  }
  EXPECT_EQ(leftChanged, 16 * 64) << "the bright colours are corrected";
  EXPECT_EQ(rightChanged, 0) << "the dark colours are left alone";
}
