// Tone and colour adjustments on ramps and small pictures: gamma, levels and
// automatic levels, brightness, contrast, shadows/midtones/highlights,
// saturation, hue, colour replacement, thresholds, the general per-pixel
// operation and colour reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "effect_test_util.h"
#include "pixel/pixlib.h"
#include "pixel/tone_adjustments.h"

using namespace pixtest;

namespace {

Tmypix pix;

// The picture after an adjustment of its whole area, at one pixel.
template <class Adjust>
Bgra AdjustedPixel(int r, int g, int b, Adjust&& adjust) {
  TBitmap bmp;
  Solid(bmp, 1, 1, r, g, b);
  adjust(bmp);
  return At(bmp, 0, 0);
}

TEST(GammaRGB, PerChannelExponentsOnARamp) {
  TBitmap ramp;
  GreyRamp(ramp);
  // Exponents red 2.2 / 2.2 = 1, green 4.4 / 2.2 = 2, blue 1.1 / 2.2 = 0.5.
  pix.GammaRGB(ramp, 0, 0, 256, 1, 2.2, 2.2, 4.4, 1.1);
  EXPECT_EQ(At(ramp, 128, 0), Rgb(128, 64, 181));  // 128^2 / 255 = 64.25; sqrt(128 / 255) x 255 = 180.67
  for (int x : {0, 255}) EXPECT_EQ(At(ramp, x, 0), Grey(x)) << "0 and 255 are fixed points";
}

TEST(GammaRGB, EqualNumeratorsAndDivisorChangeNothing) {
  TBitmap pic, before;
  Colourful(pic, 17, 5);
  before.Assign(pic);
  pix.GammaRGB(pic, 0, 0, 17, 5, 1.8, 1.8, 1.8, 1.8);
  EXPECT_TRUE(SamePixels(pic, before));
}

TEST(GammaRGB, BlackAndWhiteStayForEveryExponent) {
  // Numerators over the divisor: exponent 0, negative, 0 / 0, 1 / 0 and a
  // steep one; black must not turn white nor white black.
  const struct {
    double divisor, red, green, blue;
  } cases[] = {{1, 0, -1, 3}, {2.2, -4.4, 0, 2.2}, {0, 0, 1, -1}, {1, 0, 0, 0}};
  for (const auto& c : cases) {
    TBitmap ramp;
    GreyRamp(ramp);
    pix.GammaRGB(ramp, 0, 0, 256, 1, c.divisor, c.red, c.green, c.blue);
    const std::string what = "numerators " + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
                             std::to_string(c.blue) + " over " + std::to_string(c.divisor);
    EXPECT_EQ(At(ramp, 0, 0), Grey(0)) << what;
    EXPECT_EQ(At(ramp, 255, 0), Grey(255)) << what;
  }
}

TEST(Grayscale, WeightedAndAverage) {
  EXPECT_EQ(AdjustedPixel(200, 100, 0, [](TBitmap& b) { pix.Grayscale(b, 0, 0, 1, 1, 0.3, 0.6); }), Grey(120));
  EXPECT_EQ(AdjustedPixel(200, 100, 1, [](TBitmap& b) { pix.GrayscaleAverage(b, 0, 0, 1, 1); }), Grey(100));
}

TEST(Levels, CommonTableBySelector) {
  struct Case {
    int selector;
    Bgra expected;
  };
  // Low 50, high 200 on (100, 150, 200): v -> round((v - 50) x 255 / 150).
  // The CMYK split of (100, 150, 200) is C 100, M 50, Y 0, K 55.
  const Case cases[] = {
      {0, Rgb(85, 170, 255)},   {-3, Rgb(85, 170, 255)},  // negative selectors count as 0
      {1, Rgb(85, 150, 200)},   {2, Rgb(100, 170, 200)}, {3, Rgb(100, 150, 255)},
      {4, Rgb(115, 150, 200)},  // cyan 100 -> 85
      {5, Rgb(100, 150, 200)},  // yellow 0 -> below the low point, stays 0
      {6, Rgb(100, 200, 200)},  // magenta 50 -> 0
      {7, Rgb(100, 150, 200)},  // no such selector
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdjustedPixel(100, 150, 200,
                            [&](TBitmap& b) { pix.ApplyLevelsCommon(b, 0, 0, 1, 1, 50, 200, c.selector); }),
              c.expected)
        << "selector " << c.selector;
}

TEST(Levels, CommonTableOnARampClampsAndRoundsHalvesToEven) {
  TBitmap ramp;
  GreyRamp(ramp);
  pix.ApplyLevelsCommon(ramp, 0, 0, 256, 1, 50, 200, 0);
  EXPECT_EQ(At(ramp, 30, 0), Grey(0));
  EXPECT_EQ(At(ramp, 50, 0), Grey(0));
  EXPECT_EQ(At(ramp, 125, 0), Grey(128));  // 127.5
  EXPECT_EQ(At(ramp, 200, 0), Grey(255));
  EXPECT_EQ(At(ramp, 210, 0), Grey(255));
}

TEST(Levels, PerChannelRaisesAHighPointEqualToItsLow) {
  TBitmap pic;
  Solid(pic, 3, 1, 0, 0, 0);
  Put(pic, 0, 0, 99, 10, 60);
  Put(pic, 1, 0, 100, 20, 60);
  Put(pic, 2, 0, 101, 30, 60);
  pix.ApplyLevelsPerChannel(pic, 0, 0, 3, 1, 100, 100, 10, 30, 0, 255);
  EXPECT_EQ(At(pic, 0, 0), Rgb(0, 0, 60));
  EXPECT_EQ(At(pic, 1, 0), Rgb(0, 128, 60));  // (20 - 10) x 255 / 20 = 127.5
  EXPECT_EQ(At(pic, 2, 0), Rgb(255, 255, 60));
}

// 100 x 100 greys: 10 of 0, 10 of 5, 4 of 250, 10 of 240, the rest 100.
void TailedPicture(TBitmap& pic) {
  Solid(pic, 100, 100, 100, 100, 100);
  for (int x = 0; x < 10; ++x) {
    Put(pic, x, 0, 0, 0, 0);
    Put(pic, x, 1, 5, 5, 5);
    Put(pic, x, 2, 240, 240, 240);
  }
  for (int x = 0; x < 4; ++x) Put(pic, x, 3, 250, 250, 250);
}

TEST(HistogramPercentiles, ThresholdsStopAtTheTails) {
  TBitmap pic;
  TailedPicture(pic);
  THistogramPercentiles h;
  pix.HistogramPercentiles(pic, 0, 0, 100, 100, h);
  // n = 10000: luminance thresholds 15 (low) and 9 (high), channel 22 and 5.
  // Mean 1000050 / 10000 = 100.005 -> 100. The channel low point never gets
  // 22 pixels below it before the mean: it stops at the mean.
  EXPECT_EQ(h.MeanLum, 100);
  EXPECT_EQ(h.MeanRed, 100);
  EXPECT_EQ(h.LumLow, 6);
  EXPECT_EQ(h.LumHigh, 239);
  EXPECT_EQ(h.RedLow, 100);
  EXPECT_EQ(h.GreenLow, 100);
  EXPECT_EQ(h.BlueHigh, 239);
}

TEST(HistogramPercentiles, OneColourAndTinyPictures) {
  TBitmap big, tiny;
  Solid(big, 100, 100, 77, 77, 77);
  THistogramPercentiles h;
  pix.HistogramPercentiles(big, 0, 0, 100, 100, h);
  EXPECT_EQ(h.LumLow, 77);
  EXPECT_EQ(h.LumHigh, 77);
  EXPECT_EQ(h.RedLow, 77);
  EXPECT_EQ(h.RedHigh, 77);
  // One colour: the levels map that value to 0 and everything above to 255.
  TBitmap ramp;
  GreyRamp(ramp);
  pix.ApplyLevelsCommon(ramp, 0, 0, 256, 1, h.LumLow, h.LumHigh, 0);
  EXPECT_EQ(At(ramp, 77, 0), Grey(0));
  EXPECT_EQ(At(ramp, 78, 0), Grey(255));

  // 10 x 10: every threshold rounds to 0, both loops stop at once.
  Solid(tiny, 10, 10, 77, 77, 77);
  pix.HistogramPercentiles(tiny, 0, 0, 10, 10, h);
  EXPECT_EQ(h.LumLow, 0);
  EXPECT_EQ(h.LumHigh, 255);
  EXPECT_EQ(h.MeanLum, 77);
}

TEST(HistogramPercentiles, EmptyRectangleGivesZeroMeans) {
  TBitmap pic;
  Solid(pic, 4, 4, 200, 200, 200);
  THistogramPercentiles h;
  pix.HistogramPercentiles(pic, 2, 2, 2, 4, h);
  EXPECT_EQ(h.MeanLum, 0);
  EXPECT_EQ(h.LumLow, 0);
  EXPECT_EQ(h.LumHigh, 255);
}

TEST(SoftenLevels, StrengthMovesThePointsOutward) {
  struct Case {
    int strength, low, high;
  };
  const Case cases[] = {{0, 0, 255}, {50, 10, 228}, {100, 20, 200}, {150, 20, 200}};  // 227.5 -> 228
  for (const Case& c : cases) {
    int low = 20, high = 200;
    pix.SoftenLevels(low, high, c.strength);
    EXPECT_EQ(low, c.low) << "strength " << c.strength;
    EXPECT_EQ(high, c.high) << "strength " << c.strength;
  }
}

TEST(AutoContrast, StretchesFromTheLuminancePercentiles) {
  TBitmap pic;
  TailedPicture(pic);
  pix.AutoContrast(pic, 0, 0, 100, 100, 100, false, nullptr);
  EXPECT_EQ(At(pic, 50, 50), Grey(103));  // (100 - 6) x 255 / 233 = 102.88
  EXPECT_EQ(At(pic, 0, 2), Grey(255));
  EXPECT_EQ(At(pic, 0, 0), Grey(0));

  TailedPicture(pic);
  pix.AutoContrast(pic, 0, 0, 100, 100, 50, false, nullptr);  // points 3 and 247
  EXPECT_EQ(At(pic, 50, 50), Grey(101));
}

TEST(AutoColors, ReferencePictureGivesThePoints) {
  TBitmap reference, pic;
  Solid(reference, 100, 100, 50, 50, 50);
  for (int y = 50; y < 100; ++y)
    for (int x = 0; x < 100; ++x) Put(reference, x, y, 150, 150, 150);
  // The reference's channel points are 51 and 149: 100 -> 127.5 -> 128.
  Solid(pic, 100, 100, 100, 100, 100);
  pix.AutoColors(pic, 0, 0, 100, 100, 100, true, &reference);
  EXPECT_EQ(At(pic, 7, 7), Grey(128));
  // Its own points are 100 and 100 (raised to 101): 100 -> 0.
  Solid(pic, 100, 100, 100, 100, 100);
  pix.AutoColors(pic, 0, 0, 100, 100, 100, false, &reference);
  EXPECT_EQ(At(pic, 7, 7), Grey(0));
}

TEST(MeanBrightness, WeightedMeanOfTheRectangle) {
  TBitmap pic;
  Solid(pic, 3, 1, 0, 0, 0);
  Put(pic, 0, 0, 100, 50, 200);
  Put(pic, 2, 0, 255, 255, 255);
  EXPECT_EQ(pix.MeanBrightness(pic, 0, 0, 2, 1), 54);  // (32 + 20 + 56) / 2
  EXPECT_EQ(pix.MeanBrightness(pic, 1, 0, 1, 1), 0);   // empty rectangle
}

TEST(Brightness, RgbVariantsOnSingleChannels) {
  struct Case {
    int variant, amount, in, out;
  };
  const Case cases[] = {
      {0, 51, 0, 51},   {0, 51, 100, 131}, {0, 51, 255, 255},  // toward white
      {1, 100, 0, 0},   {1, 100, 128, 177}, {1, 100, 255, 255},  // midtone lift keeps the ends
      {2, 51, 100, 120}, {3, -30, 100, 70}, {3, -30, 10, 0},     // proportional, offset (clamped)
      {4, 80, 100, 100},                                          // no such variant
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdjustedPixel(c.in, c.in, c.in,
                            [&](TBitmap& b) { pix.Brightness(0, c.variant, b, 0, 0, 1, 1, c.amount); }),
              Grey(c.out))
        << "variant " << c.variant << " amount " << c.amount << " on " << c.in;
}

TEST(Brightness, LightnessAndLumaKinds) {
  // HSL: L 0.2 + 0.8 x 200 / 400 = 0.6.
  EXPECT_EQ(AdjustedPixel(51, 51, 51, [](TBitmap& b) { pix.Brightness(2, 0, b, 0, 0, 1, 1, 200); }), Grey(153));
  // YCbCr: Y 85.9 + 255 x 169.1 / 510 = 170.45; x 1.164 = 198.4.
  EXPECT_EQ(AdjustedPixel(100, 100, 100, [](TBitmap& b) { pix.Brightness(1, 0, b, 0, 0, 1, 1, 255); }),
            Grey(198));
}

TEST(Contrast, RgbStretchAroundThePivot) {
  struct Case {
    int pivot, amount, in, out;
  };
  const Case cases[] = {
      {128, 0, 77, 77},                                                      // amount 0
      {128, 255, 128, 0}, {128, 255, 129, 255}, {128, 255, 40, 0}, {128, 255, 255, 255},  // a threshold
      {128, 51, 26, 0},   {128, 51, 230, 255}, {128, 51, 128, 128}, {128, 51, 100, 92},  // u 26, v 204
      {128, -255, 30, 128}, {128, -255, 240, 128},                             // all pulled to the pivot
      {100, -51, 200, 180},                                                  // 200 - 100 x 51 div 255
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdjustedPixel(c.in, c.in, c.in, [&](TBitmap& b) { pix.Contrast(0, c.pivot, b, 0, 0, 1, 1, c.amount); }),
              Grey(c.out))
        << "pivot " << c.pivot << " amount " << c.amount << " on " << c.in;
}

TEST(Contrast, LightnessAndLumaKinds) {
  // HSL: L 0.4 + 0.5 (0.4 - 0.5) = 0.35 -> 89.25.
  EXPECT_EQ(AdjustedPixel(102, 102, 102, [](TBitmap& b) { pix.Contrast(2, 128, b, 0, 0, 1, 1, 50); }), Grey(89));
  // YCbCr with pivot 0 and amount 255 doubles Y: 1.164 x 171.8 = 199.98.
  EXPECT_EQ(AdjustedPixel(100, 100, 100, [](TBitmap& b) { pix.Contrast(1, 0, b, 0, 0, 1, 1, 255); }), Grey(200));
  EXPECT_EQ(AdjustedPixel(100, 100, 100, [](TBitmap& b) { pix.Contrast(3, 0, b, 0, 0, 1, 1, 255); }), Grey(100));
}

TEST(ShadowsMidtonesHighlights, EachAmountAndTheirOrder) {
  struct Case {
    int set, s, m, h;
    Bgra in, out;
  };
  const Case cases[] = {
      {0, 0, 30, 0, Grey(100), Grey(114)},   // (100 x 155 x 30 x 2 div 255 + 25500) div 255
      {0, 51, 0, 0, Grey(100), Grey(131)},   // + round(155 / 255 x 51)
      {0, 0, 0, 51, Grey(100), Grey(120)},   // 100 x 306 div 255
      {0, 51, 30, 51, Grey(100), Grey(170)},  // midtones, then shadows, then highlights
      {1, 51, 0, 0, Grey(100), Grey(119)},   // + round(51 (155 / 255)^2)
      {1, 0, 0, 51, Rgb(200, 100, 0), Rgb(223, 123, 23)},  // + lum 115 x 51 div 255 on every channel
      {0, 0, 0, 51, Rgb(200, 100, 0), Rgb(240, 120, 0)},
      {0, 0, 0, 255, Grey(200), Grey(255)},  // clamped at the end
  };
  for (const Case& c : cases) {
    const Bgra got = AdjustedPixel(c.in.r, c.in.g, c.in.b, [&](TBitmap& b) {
      pix.ShadowsMidtonesHighlights(c.set, b, 0, 0, 1, 1, c.s, c.m, c.h);
    });
    EXPECT_EQ(got, c.out) << "set " << c.set << " S " << c.s << " M " << c.m << " H " << c.h;
  }
}

TEST(Saturation, PerChannelPercentsAroundTheMean) {
  EXPECT_EQ(AdjustedPixel(200, 100, 0, [](TBitmap& b) { pix.Saturation(b, 0, 0, 1, 1, 50, 50, 50); }),
            Rgb(250, 100, 0));
  EXPECT_EQ(AdjustedPixel(200, 100, 0, [](TBitmap& b) { pix.Saturation(b, 0, 0, 1, 1, 50, 0, -100); }),
            Rgb(250, 100, 100));
}

TEST(HueSaturation, HueLightnessAndSaturation) {
  EXPECT_EQ(AdjustedPixel(255, 0, 0, [](TBitmap& b) { pix.HueSaturation(b, 0, 0, 1, 1, 120, 0, 0); }),
            Rgb(0, 255, 0));
  EXPECT_EQ(AdjustedPixel(255, 0, 0, [](TBitmap& b) { pix.HueSaturation(b, 0, 0, 1, 1, -120, 0, 0); }),
            Rgb(0, 0, 255));
  // A turn past a full circle stays on the circle.
  EXPECT_EQ(AdjustedPixel(255, 0, 0, [](TBitmap& b) { pix.HueSaturation(b, 0, 0, 1, 1, 480, 0, 0); }),
            Rgb(0, 255, 0));
  // L' = 0.25 (L + L^2 0.2) + 0.75 (L + 0.2) with L = 100 / 255: 140.2.
  EXPECT_EQ(AdjustedPixel(100, 100, 100, [](TBitmap& b) { pix.HueSaturation(b, 0, 0, 1, 1, 0, 20, 0); }),
            Grey(140));
  // A grey gains 0.15 x s of saturation at hue 0.
  EXPECT_EQ(AdjustedPixel(100, 100, 100, [](TBitmap& b) { pix.HueSaturation(b, 0, 0, 1, 1, 0, 0, 100); }),
            Rgb(115, 85, 85));
}

TEST(HueTurns, TurnedHueGoesStraightToTheRgbRamp) {
  // Within the turns the callers make (-180 to 180) the turned hue H + a is
  // handed to HSLToRGB as it is, whose ramp brings it back by one turn;
  // e.g. (9, 1, 0) turned by -70 lands on a half-way 8.5 in red.
  const int colours[][3] = {{9, 1, 0}, {255, 0, 0}, {200, 30, 90}, {12, 200, 140}, {3, 0, 7}, {250, 251, 120}};
  for (int amount : {-180, -70, -20, 100, 180})
    for (const auto& c : colours) {
      double h, l, s, r, g, b;
      pix.RGBToHSL(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, h, l, s);
      pix.HSLToRGB(h + amount, l, s, r, g, b);
      const Bgra expected = Rgb(Round(r * 255), Round(g * 255), Round(b * 255));
      EXPECT_EQ(AdjustedPixel(c[0], c[1], c[2], [&](TBitmap& bmp) { pix.PixelOperation(17, bmp, 0, 0, 1, 1, amount); }),
                expected)
          << c[0] << " " << c[1] << " " << c[2] << " turned by " << amount;
      // Lightness and saturation 0 still pass through their formulas.
      const double s2 = std::clamp(0.15 * (s + 0) + 0.85 * (s + 0 * s * l * 2), 0.0, 1.0);
      const double l2 = std::clamp(0.25 * (l + l * l * 0) + 0.75 * (l + 0), 0.0, 1.0);
      pix.HSLToRGB(h + amount, l2, s2, r, g, b);
      EXPECT_EQ(AdjustedPixel(c[0], c[1], c[2], [&](TBitmap& bmp) { pix.HueSaturation(bmp, 0, 0, 1, 1, amount, 0, 0); }),
                Rgb(Round(r * 255), Round(g * 255), Round(b * 255)))
          << c[0] << " " << c[1] << " " << c[2] << " turned by " << amount;
    }
}

TEST(HueSaturation, HueSelectiveChangesOnlyColoursNearTheReference) {
  TBitmap pic;
  Solid(pic, 3, 1, 0, 0, 0);
  Put(pic, 0, 0, 255, 0, 0);
  Put(pic, 1, 0, 0, 255, 0);
  Put(pic, 2, 0, 0, 0, 255);
  // Reference hue 0 with tolerance 0.7: a window of 43 degrees each side.
  pix.HueSaturation(pic, 0, 0, 3, 1, 120, 0, 0, true, 0, 1, 0.7);
  EXPECT_EQ(At(pic, 0, 0), Rgb(0, 255, 0));
  EXPECT_EQ(At(pic, 1, 0), Rgb(0, 255, 0));
  EXPECT_EQ(At(pic, 2, 0), Rgb(0, 0, 255));
}

TEST(ReplaceColor, SourceHueTakesTheTarget) {
  TBitmap pic;
  Solid(pic, 2, 1, 0, 0, 0);
  Put(pic, 0, 0, 255, 0, 0);
  Put(pic, 1, 0, 0, 255, 0);
  pix.ReplaceColor(pic, 0, 0, 2, 1, RGB(255, 0, 0), RGB(0, 0, 255), 0.3);
  EXPECT_EQ(At(pic, 0, 0), Rgb(0, 0, 255));  // weight 1: hue and saturation of blue, overlaid with blue
  EXPECT_EQ(At(pic, 1, 0), Rgb(0, 255, 0));  // outside the hue window

  Put(pic, 0, 0, 255, 0, 0);
  pix.ReplaceColor(pic, 0, 0, 2, 1, RGB(255, 0, 0), RGB(255, 0, 0), 0.3);
  EXPECT_EQ(At(pic, 0, 0), Rgb(255, 0, 0));
}

TEST(ReplaceColor, SourceEqualToTargetStillRecoloursItsHue) {
  // The routine itself has no shortcut for equal colours: a darker red takes
  // red's hue and saturation, then an overlay of red. Red and (254, 0, 0)
  // have the same hue and saturation, so as sources they act alike.
  TBitmap same, other;
  Solid(same, 1, 1, 128, 20, 20);
  Solid(other, 1, 1, 128, 20, 20);
  pix.ReplaceColor(same, 0, 0, 1, 1, RGB(255, 0, 0), RGB(255, 0, 0), 0.3);
  pix.ReplaceColor(other, 0, 0, 1, 1, RGB(254, 0, 0), RGB(255, 0, 0), 0.3);
  EXPECT_NE(At(other, 0, 0), Rgb(128, 20, 20));
  EXPECT_EQ(At(same, 0, 0), At(other, 0, 0));
}

TEST(Thresholds, ChannelStrictlyBetweenLowAndHigh) {
  struct Case {
    int channel, low, high;
    Bgra in, out;
  };
  const Case cases[] = {
      {0, 100, 200, Rgb(150, 50, 250), Rgb(255, 0, 0)}, {0, 100, 200, Rgb(100, 50, 250), Rgb(0, 0, 0)},
      {0, 0, 0, Rgb(255, 255, 255), Rgb(0, 0, 0)},      {1, 100, 200, Rgb(10, 150, 10), Rgb(0, 255, 0)},
      {1, 100, 200, Rgb(10, 200, 10), Rgb(0, 0, 0)},    {2, 100, 200, Rgb(10, 10, 199), Rgb(0, 0, 255)},
  };
  for (const Case& c : cases) {
    const Bgra got = AdjustedPixel(c.in.r, c.in.g, c.in.b, [&](TBitmap& b) {
      if (c.channel == 0) pix.ThresholdRed(b, c.low, c.high, 0, 0, 1, 1);
      if (c.channel == 1) pix.ThresholdGreen(b, c.low, c.high, 0, 0, 1, 1);
      if (c.channel == 2) pix.ThresholdBlue(b, c.low, c.high, 0, 0, 1, 1);
    });
    EXPECT_EQ(got, c.out) << "channel " << c.channel << " low " << c.low << " high " << c.high;
  }
}

TEST(PixelOperation, KindsOnKnownPixels) {
  struct Case {
    int kind, amount;
    Bgra in, out;
  };
  const Case cases[] = {
      {1, 50, Grey(0), Grey(128)},             {1, 50, Grey(255), Grey(255)},   // toward white (127.5)
      {2, 100, Grey(0), Grey(0)},              {2, 100, Grey(255), Grey(255)},  // contrast, clamped
      {3, 50, Rgb(200, 100, 0), Rgb(250, 100, 0)},                              // saturation
      {4, 50, Grey(100), Grey(150)},           {5, 100, Grey(0), Grey(153)},
      {6, 100, Grey(100), Rgb(94, 81, 98)},    {7, 20, Grey(100), Grey(151)},
      {8, 50, Grey(100), Rgb(150, 100, 100)},  {10, 50, Grey(100), Rgb(100, 100, 150)},
      {12, 50, Grey(0), Rgb(0, 89, 0)},        {16, 100, Grey(0), Rgb(0, 0, 255)},
      {17, 120, Rgb(255, 0, 0), Rgb(0, 255, 0)},                                 // hue rotation
      {0, 100, Grey(100), Grey(100)},          {18, 100, Grey(100), Grey(100)},  // no such kind
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdjustedPixel(c.in.r, c.in.g, c.in.b,
                            [&](TBitmap& b) { pix.PixelOperation(c.kind, b, 0, 0, 1, 1, c.amount); }),
              c.out)
        << "kind " << c.kind << " amount " << c.amount;
}

TEST(PixelOperation, AmountZeroChangesNothingForEveryKind) {
  TBitmap pic, before;
  Colourful(pic, 9, 7);
  before.Assign(pic);
  for (int kind = 0; kind <= 20; ++kind) {
    pix.PixelOperation(kind, pic, 0, 0, 9, 7, 0);
    EXPECT_TRUE(SamePixels(pic, before)) << "kind " << kind;
  }
}

TEST(Adjustments, WorkOnlyInsideTheRectangle) {
  TBitmap pic, before;
  Colourful(pic, 8, 6);
  before.Assign(pic);
  pix.PixelOperation(1, pic, 2, 1, 5, 4, 100);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
      EXPECT_EQ(At(pic, x, y), inside ? Grey(255) : At(before, x, y)) << x << "," << y;
    }
}

// A 4 x 2 picture: a red row over a blue one, both at the level.
void RedOverBlue(TBitmap& pic, int level) {
  Solid(pic, 4, 2, level, 0, 0);
  for (int x = 0; x < 4; ++x) Put(pic, x, 1, 0, 0, level);
}

TEST(ReduceColors, PaletteFormatsWithTheOptimalColours) {
  TBitmap pic;
  RedOverBlue(pic, 255);
  pix.ReduceColors(pic, 1);
  ASSERT_EQ(pic.PixelFormat(), pf1bit);
  EXPECT_EQ(pic.Palette().size(), 2u);
  EXPECT_EQ(pic.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(pic.GetPixel(3, 1), RGB(0, 0, 255));

  Colourful(pic, 20, 20);
  TBitmap before;
  before.Assign(pic);
  pix.ReduceColors(pic, 8);
  ASSERT_EQ(pic.PixelFormat(), pf8bit);
  EXPECT_EQ(pic.Palette().size(), 256u);
  EXPECT_EQ(pic.Width(), 20);

  pix.ReduceColors(before, 3);  // no such palette format: the picture keeps its format
  EXPECT_EQ(before.PixelFormat(), pf24bit);
}

TEST(ReduceColors, AnEmptyPictureStillTakesThePaletteFormat) {
  // No colours to choose from: the format and a palette of 2^bits entries
  // all the same, at the picture's own size.
  const struct {
    int width, height, bits;
    TPixelFormat format;
    size_t entries;
  } cases[] = {{0, 0, 1, pf1bit, 2}, {0, 3, 4, pf4bit, 16}, {5, 0, 8, pf8bit, 256}};
  for (const auto& c : cases) {
    TBitmap pic;
    pic.SetPixelFormat(pf24bit);
    pic.SetSize(c.width, c.height);
    pix.ReduceColors(pic, c.bits);
    EXPECT_EQ(pic.PixelFormat(), c.format) << c.bits << " bits";
    EXPECT_EQ(pic.Palette().size(), c.entries) << c.bits << " bits";
    EXPECT_EQ(pic.Width(), c.width) << c.bits << " bits";
    EXPECT_EQ(pic.Height(), c.height) << c.bits << " bits";
  }
}

TEST(ReduceColors, NoBitsGiveAPaletteOfOneColourToAPaletteFormat) {
  // 2^0 = 1 entry: the picture keeps its 8-bit format, takes the one colour
  // and every pixel is drawn in it.
  TBitmap pic;
  RedOverBlue(pic, 200);
  pix.ReduceColors(pic, 8);
  ASSERT_EQ(pic.PixelFormat(), pf8bit);
  ASSERT_NE(pic.GetPixel(0, 0), pic.GetPixel(0, 1));
  pix.ReduceColors(pic, 0);
  ASSERT_EQ(pic.PixelFormat(), pf8bit);
  ASSERT_EQ(pic.Palette().size(), 1u);
  const TColor one = pic.GetPixel(0, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pic.GetPixel(x, y), one) << x << "," << y;
}

}  // namespace
