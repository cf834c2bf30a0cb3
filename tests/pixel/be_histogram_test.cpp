// The five-column histogram of the bitmap editor and its statistics.
#include "pixel/be_histogram.h"

#include <gtest/gtest.h>

#include <iomanip>

#include "pixel_test_util.h"

using namespace pixtest;

namespace {

TEST(BeHistogram, UniformPictureHasItsValueAsMeanAndBounds) {
  // Columns 0, 1 and 2 hold blue, green and red, and column 4 holds luminance. 100 counts as a
  // midtone in each.
  TBitmap b(60, 60, pf24bit);  // 3600 pixels: every bound threshold is at least 1
  Fill(b, 100, 100, 100);
  TbeHistogram h;
  h.Analyse(b, WholeArea(b), false);
  EXPECT_EQ(h.PixelCount, 3600);
  for (int c : {0, 1, 2, 4}) {
    EXPECT_EQ(h.Mean[c], 100) << c;
    EXPECT_EQ(h.Low[c], 100) << c;
    EXPECT_EQ(h.High[c], 100) << c;
    EXPECT_FLOAT_EQ(h.DarkFraction[c], 0) << c;
    EXPECT_FLOAT_EQ(h.MidFraction[c], 1) << c;
  }
  // Bins is indexed [value][column].
  EXPECT_EQ(h.Bins[100][4], 3600u);
  EXPECT_EQ(h.Low[3], 0) << "the 4th column gets no bounds";
}

TEST(BeHistogram, BoundsCutOffASmallShareOfOutliers) {
  // The outliers sit in the blue channel only, so green and red keep their bounds at 128.
  TBitmap b(100, 100, pf24bit);  // colour thresholds 15 (low) and 2 (high)
  Fill(b, 128, 128, 128);
  for (int i = 0; i < 10; ++i) {
    Put(b, i, 0, 128, 128, 5);
    Put(b, i, 1, 128, 128, 20);
  }
  Put(b, 0, 2, 128, 128, 250);
  Put(b, 1, 2, 128, 128, 240);
  TbeHistogram h;
  h.Analyse(b, WholeArea(b), false);
  // The sum 9978 × 128 + 50 + 200 + 250 + 240 = 1277924 gives 127.79, and the mean is cut to 127,
  // not rounded.
  EXPECT_EQ(h.Mean[0], 127);  // 1277924 / 10000
  // The low bound needs more than 15 pixels below it. The 10 pixels at 5 fall short; the 20
  // reached at value 20 pass, and the bound sits one above that value.
  EXPECT_EQ(h.Low[0], 21) << "10 at 5 are not enough; 10 more at 20 are";
  EXPECT_EQ(h.High[0], 239) << "the two brightest are cut off";
  EXPECT_EQ(h.Low[1], 128);
  EXPECT_EQ(h.High[2], 128);
  // Luminance 115.2 + blue / 10: 116, 117, 140, 139 for the outliers.
  EXPECT_EQ(h.Bins[116][4], 10u);
  EXPECT_EQ(h.Bins[117][4], 10u);
  EXPECT_EQ(h.Bins[140][4], 1u);
  // 20 luminance outliers exceed the threshold of 20 only once both bins count, which puts the
  // bound at 118.
  EXPECT_EQ(h.Low[4], 118) << "luminance low threshold 20: both outlier bins pass";
  EXPECT_EQ(h.Mean[4], 127);
  // Only two bright outliers exist, which is under 9, so the high bound falls back to the mean.
  EXPECT_EQ(h.High[4], 127) << "luminance high threshold 9: the bound stops at the mean";
}

TEST(BeHistogram, ZonesAndShares) {
  TBitmap b(60, 1, pf24bit);
  for (int x = 0; x < 60; ++x) {
    // The values 30 and 50 are dark, 100 is a midtone and 230 is bright: 20 pixels in each zone.
    const int v = x < 10 ? 30 : x < 20 ? 50 : x < 40 ? 100 : 230;
    Put(b, x, 0, v, v, v);
  }
  TbeHistogram h;
  h.Analyse(b, WholeArea(b), false);
  EXPECT_EQ(h.DarkCount[4], 20);
  EXPECT_EQ(h.MidCount[4], 20);
  EXPECT_EQ(h.BrightCount[4], 20);
  EXPECT_FLOAT_EQ(h.DarkFraction[4], 1.0f / 3);
  // DeepShadowShare is the part of the dark pixels that are deep shadows (the ten at 30).
  // TopHighlightShare is the same for the bright pixels.
  EXPECT_FLOAT_EQ(h.DeepShadowShare, 0.5f);
  EXPECT_FLOAT_EQ(h.TopHighlightShare, 1.0f);
  EXPECT_EQ(h.Low[0], 0) << "fewer than 334 pixels: the low threshold is 0";
}

TEST(BeHistogram, FourthBytesCountInColumnThree) {
  TBitmap b(2, 1, pf32bit);
  Put(b, 0, 0, 1, 2, 3, 200);
  Put(b, 1, 0, 1, 2, 3, 100);
  TbeHistogram h;
  h.Analyse(b, WholeArea(b), false);
  // Column 3 counts the 4th byte, and its mean (200 + 100) / 2 = 150.
  EXPECT_EQ(h.Bins[200][3], 1u);
  EXPECT_EQ(h.Bins[100][3], 1u);
  EXPECT_EQ(h.Mean[3], 150);
  EXPECT_EQ(h.Bins[1][2], 2u) << "red 1";
  EXPECT_EQ(h.Bins[3][0], 2u) << "blue 3";
}

TEST(BeHistogram, LuminanceOnlyKeepsTheColourStatistics) {
  TBitmap a(10, 10, pf24bit), b(10, 10, pf24bit);
  Fill(a, 30, 60, 90);
  Fill(b, 200, 200, 200);
  TbeHistogram h;
  h.Analyse(a, WholeArea(a), false);
  // With the luminance-only flag set, the colour columns keep the statistics of the first picture
  // while column 4 is recomputed for the second.
  h.Analyse(b, WholeArea(b), true);
  EXPECT_EQ(h.Mean[0], 90);
  EXPECT_EQ(h.Mean[2], 30);
  EXPECT_FLOAT_EQ(h.DarkFraction[2], 1);
  EXPECT_EQ(h.Mean[4], 200);
  EXPECT_FLOAT_EQ(h.BrightFraction[4], 1);
}

TEST(BeHistogram, EmptyAreaGivesZeroStatisticsWithoutDividingByZero) {
  TBitmap b(10, 10, pf24bit);
  Fill(b, 50, 50, 50);
  TbeHistogram h;
  // The rectangle lies wholly outside the 10 × 10 picture, so no pixel is counted.
  h.Analyse(b, {20, 20, 30, 30}, false);
  EXPECT_EQ(h.PixelCount, 0);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(h.Mean[c], 0) << c;
    EXPECT_FLOAT_EQ(h.DarkFraction[c], 0) << c;
    EXPECT_EQ(h.Bins[50][c], 0u) << c;
  }
}

// Past 2^24 pixels a count is not exact as a single: the share is the whole
// quotient, stored as a single only at the end.
TEST(BeHistogram, SharesOfLargeCountsAreTheWholeQuotientAsASingle) {
  const struct {
    int32_t pixels, dark, deepShadows;
    float darkFraction, deepShadowShare;
  } cases[] = {
      // 12000001 / 24000001 is 0.5 + 2.1e-8: nearer 0.5 than the next single.
      {24000001, 12000001, 0, 0.5f, 0.0f},
      // 3 / 16777217, just below 3 * 2^-24.
      {16777217, 16777217, 3, 1.0f, 1.7881392011531716e-07f},
  };
  for (const auto& c : cases) {
    TbeHistogram h;
    // The count and bins are set by hand and only ComputeZones runs, so the large totals need no
    // real picture.
    h.PixelCount = c.pixels;
    // A value of 30 counts as dark and deep shadow. 200 counts as not dark.
    h.Bins[30][TbeHistogram::kLuminance] = uint32_t(c.deepShadows);  // dark and deep shadow
    h.Bins[0][TbeHistogram::kLuminance] = uint32_t(c.dark - c.deepShadows);
    h.Bins[200][TbeHistogram::kLuminance] = uint32_t(c.pixels - c.dark);
    h.ComputeZones(true);
    EXPECT_EQ(h.DarkCount[4], c.dark) << c.pixels;
    // Exact equality is wanted: the share is rounded once to a single, not built from counts
    // already rounded.
    EXPECT_EQ(h.DarkFraction[4], c.darkFraction) << c.pixels << ": " << std::setprecision(9) << h.DarkFraction[4];
    EXPECT_EQ(h.DeepShadowShare, c.deepShadowShare) << c.pixels << ": " << std::setprecision(9) << h.DeepShadowShare;
  }
}

}  // namespace
