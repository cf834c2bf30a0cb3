// Colour effects and the effect frame: the colour filter with its preserve
// kinds, enhancing and boosting, colorize, gradient colouring, sepia,
// channel inversion and twisting, the red-eye tint, coloured print, the
// elliptical dissolve, the directional applying methods and channel restore.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "effect_test_util.h"
#include "pixel/pixel_conventions.h"
#include "pixel/colour_effects.h"
#include "pixel/pixlib.h"

using namespace pixtest;

namespace {

Tmypix pix;

template <class Effect>
Bgra EffectOn(const Bgra& in, Effect&& effect) {
  TBitmap bmp;
  Solid(bmp, 1, 1, in.r, in.g, in.b);
  effect(bmp);
  return At(bmp, 0, 0);
}

TEST(ColorOverlay, StrengthAndModes) {
  struct Case {
    int mode, strength;
    TColor colour;
    Bgra in, out;
  };
  const Case cases[] = {
      {3, 100, RGB(255, 128, 0), Rgb(200, 100, 50), Rgb(200, 50, 0)},   // Multiply
      {3, 50, RGB(255, 128, 0), Rgb(200, 100, 50), Rgb(200, 75, 25)},   // half of it
      {-3, 100, RGB(10, 20, 30), Rgb(200, 100, 50), Rgb(10, 20, 30)},   // negative mode: Normal
      {40, 100, RGB(10, 20, 30), Rgb(200, 100, 50), Rgb(10, 20, 30)},   // past the list: Normal
      {8, 100, RGB(255, 0, 0), Grey(100), Rgb(200, 0, 0)},              // Hue&Sat. keeps the lightness
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectOn(c.in,
                       [&](TBitmap& b) { pix.ColorOverlay(b, 0, 0, 1, 1, c.colour, c.strength, c.mode, false, 0); }),
              c.out)
        << "mode " << c.mode << " strength " << c.strength;
}

TEST(ColorOverlay, StrengthZeroLeavesThePicture) {
  TBitmap pic, before;
  Colourful(pic, 12, 9);
  before.Assign(pic);
  for (int mode : {0, 3, 5, 7, 12, 22, 25}) {
    pix.ColorOverlay(pic, 0, 0, 12, 9, RGB(30, 200, 90), 0, mode, false, 0);
    EXPECT_TRUE(SamePixels(pic, before)) << "mode " << mode;
  }
}

TEST(ColorOverlay, PreserveKindsPutTheBrightnessBack) {
  struct Case {
    int kind;
    TColor colour;
    Bgra in, out;
  };
  const Case cases[] = {
      {1, RGB(255, 255, 255), Grey(100), Grey(100)},  // white with the input's Y
      {2, RGB(255, 0, 0), Grey(100), Rgb(200, 0, 0)},  // red with the input's HSL lightness
      {3, RGB(0, 0, 255), Grey(100), Rgb(0, 0, 100)},  // blue with the input's HSV value
      {4, RGB(0, 0, 0), Grey(255), Grey(255)},         // white protects itself fully
      {4, RGB(0, 0, 0), Grey(127), Grey(32)},          // v^2 = 0.248: 25 percent of the input stays
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectOn(c.in, [&](TBitmap& b) { pix.ColorOverlay(b, 0, 0, 1, 1, c.colour, 100, 0, true, c.kind); }),
              c.out)
        << "kind " << c.kind;
  // L*: a white overlay with the input's L* gives the grey back within rounding.
  const Bgra lab = EffectOn(Grey(100), [](TBitmap& b) { pix.ColorOverlay(b, 0, 0, 1, 1, clWhite, 100, 0, true, 0); });
  EXPECT_NEAR(lab.r, 100, 1);
  EXPECT_NEAR(lab.g, 100, 1);
  EXPECT_NEAR(lab.b, 100, 1);
}

TEST(EnhanceImage, ThePictureBlendedWithItself) {
  // Screen of 100 over 100: 255 - 155 x 155 div 255 = 161.
  EXPECT_EQ(EffectOn(Grey(100), [](TBitmap& b) { pix.EnhanceImage(0, 100, b, 0, 0, 1, 1); }), Grey(161));
  EXPECT_EQ(EffectOn(Grey(100), [](TBitmap& b) { pix.EnhanceImage(0, 0, b, 0, 0, 1, 1); }), Grey(100));
  EXPECT_EQ(EffectOn(Grey(100), [](TBitmap& b) { pix.EnhanceImage(4, 100, b, 0, 0, 1, 1); }), Grey(100));
}

TEST(BoostColors, PrimaryAndSecondaryPasses) {
  struct Case {
    double x;
    int amount;
    Bgra in, out;
  };
  const Case cases[] = {
      {0, 100, Rgb(200, 100, 50), Rgb(255, 0, 0)},    // red leads by 100: pure red
      {0, 50, Rgb(200, 100, 50), Rgb(228, 50, 25)},   // applied at half
      {1, 100, Rgb(200, 100, 50), Rgb(255, 255, 0)},  // its secondary: yellow leads
      {0.5, 100, Rgb(200, 100, 50), Rgb(255, 128, 0)},
      {0.5, 100, Grey(90), Grey(90)},                 // a grey has no leading channel
      {0, 100, Rgb(200, 200, 50), Rgb(200, 200, 50)},  // two equal largest: no primary
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectOn(c.in, [&](TBitmap& b) { pix.BoostColors(0, b, c.x, 0, 0, 1, 1, c.amount); }), c.out)
        << "x " << c.x << " amount " << c.amount;
}

TEST(Colorize, KindsPickModeAndGreyStep) {
  EXPECT_EQ(EffectOn(Grey(100), [](TBitmap& b) { pix.Colorize(0, 100, b, 0, 0, 1, 1, RGB(255, 0, 0)); }),
            Rgb(200, 0, 0));
  // Kind 5: grey 120 first, then SoftLight: B + T B / 255.
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.Colorize(5, 100, b, 0, 0, 1, 1, RGB(255, 0, 0)); }),
            Rgb(240, 120, 120));
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.Colorize(8, 100, b, 0, 0, 1, 1, RGB(255, 0, 0)); }),
            Rgb(200, 100, 0));
}

TEST(GrayscaleBlend, PartialDesaturation) {
  // o = 120 x 0.5; each channel o + c / 2.
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.GrayscaleBlend(50, b, 0, 0, 1, 1, 0.3, 0.6); }),
            Rgb(160, 110, 60));
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.GrayscaleBlend(100, b, 0, 0, 1, 1, 0.3, 0.6); }),
            Grey(120));
}

TEST(GradientToRamp, OneStopFillsTheRampAndTwoStopsRunDarkToLight) {
  Tmultigradient one;
  one.Colors = {TRGBTriple{30, 60, 90}};
  one.Positions = {100};
  one.Transparencies = {0};
  TGradientRamp ramp;
  pix.GradientToRamp(ramp, one);
  for (int i : {0, 77, 255}) EXPECT_EQ(ramp[size_t(i)], (TRGBTriple{30, 60, 90})) << i;

  Tmultigradient two;
  two.Colors = {TRGBTriple{0, 0, 0}, TRGBTriple{255, 255, 255}};
  two.Positions = {100, 0};
  two.Transparencies = {0, 0};
  pix.GradientToRamp(ramp, two);
  EXPECT_EQ(ramp[0], (TRGBTriple{0, 0, 0}));
  EXPECT_EQ(ramp[255], (TRGBTriple{254, 254, 254}));  // ramp entry 4079 of 4096
  EXPECT_NEAR(ramp[128].rgbtRed, 128, 2);
}

TEST(ColorizeByGradient, LuminanceIndexesTheRamp) {
  TGradientRamp ramp;
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = TRGBTriple{0, uint8_t(255 - i), uint8_t(i)};
  // Index round(25 + 65 + 10) = 100.
  EXPECT_EQ(EffectOn(Grey(100), [&](TBitmap& b) { pix.ColorizeByGradient(b, 0, 0, 0, 0, 1, 1, ramp); }),
            Rgb(100, 155, 0));
  EXPECT_EQ(EffectOn(Grey(100), [&](TBitmap& b) { pix.ColorizeByGradient(b, 0, 50, 0, 0, 1, 1, ramp); }),
            Rgb(100, 128, 50));  // 127.5 and 50
}

TEST(ColorizeFourColors, SpacingsFromTheLuminancePoints) {
  struct Case {
    int low, high;
    std::array<int, 4> spacings;
  };
  const Case cases[] = {
      {1, 254, {15, 49, 48, -12}},  // dark and wide: s1 raised to 15, the fourth negative
      {60, 200, {31, 23, 23, 23}},
      {100, 140, {52, 1, 1, 46}},
      {200, 201, {78, 1, 1, 20}},  // the low point capped below the high one, s2 raised to 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour_effects::FourColorSpacings(c.low, c.high), c.spacings) << c.low << ".." << c.high;
}

TEST(ColorizeFourColors, BlackStaysAndGreysTakeTheHue) {
  TBitmap pic;
  Solid(pic, 100, 100, 0, 0, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 50; x < 100; ++x) Put(pic, x, y, 255, 255, 255);
  for (int x = 0; x < 50; ++x) Put(pic, x, 10, 100, 100, 100);
  pix.ColorizeFourColors(pic, 0, 0, 100, 100, RGB(255, 0, 0));
  EXPECT_EQ(At(pic, 3, 3), Grey(0));
  const Bgra mid = At(pic, 5, 10);
  EXPECT_GT(mid.r, mid.g);
  EXPECT_EQ(mid.g, mid.b);
}

TEST(Sepia, ClassicAndStudio) {
  // Grey 128, then exponents 0.7 / 1 / 1.45.
  EXPECT_EQ(EffectOn(Grey(128), [](TBitmap& b) { pix.SepiaClassic(b, 0, 0, 1, 1); }), Rgb(157, 128, 94));
  // Studio tone (232, 164, 96) in Colorize1 over base grey 100.
  EXPECT_EQ(EffectOn(Grey(100), [](TBitmap& b) { pix.SepiaStudio(0, 100, 0, 0, b, 0, 0, 1, 1); }),
            Rgb(149, 117, 84));
  // Style 4: grey 120 first, then Colorize2 without preserve.
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.SepiaStudio(4, 100, 0, 0, b, 0, 0, 1, 1); }),
            Rgb(144, 102, 60));
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.SepiaStudio(5, 100, 0, 0, b, 0, 0, 1, 1); }),
            Rgb(200, 100, 0));
}

TEST(InvertChannels, EachKind) {
  const Bgra expected[] = {Rgb(245, 235, 225), Rgb(245, 20, 30),  Rgb(10, 235, 30), Rgb(10, 20, 225),
                           Rgb(245, 235, 30),  Rgb(245, 20, 225), Rgb(10, 235, 225), Rgb(10, 20, 30)};
  for (int kind = 0; kind <= 7; ++kind)
    EXPECT_EQ(EffectOn(Rgb(10, 20, 30), [&](TBitmap& b) { pix.InvertChannels(kind, b, 0, 0, 1, 1); }),
              expected[kind])
        << "kind " << kind;
}

TEST(ColorTwisting, MatrixOverChannels) {
  const std::array<int, 9> identity = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  const std::array<int, 9> swapRedBlue = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  const std::array<int, 9> negative = {-255, 0, 0, 0, -255, 0, 0, 0, -255};
  EXPECT_EQ(EffectOn(Grey(255), [&](TBitmap& b) { pix.ColorTwisting(b, 0, 0, 1, 1, identity); }), Grey(255));
  EXPECT_EQ(EffectOn(Rgb(10, 20, 30), [&](TBitmap& b) { pix.ColorTwisting(b, 0, 0, 1, 1, swapRedBlue); }),
            Rgb(30, 20, 10));
  EXPECT_EQ(EffectOn(Rgb(10, 20, 30), [&](TBitmap& b) { pix.ColorTwisting(b, 0, 0, 1, 1, negative); }), Grey(0));
}

TEST(EffectFrame, RoutinesThatSetTwentyFourBitsFirstDropTheFourthByte) {
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> run;
    bool sameColours;  // false where the routine draws random numbers
  };
  const std::array<int, 9> swapRedBlue = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  const Case cases[] = {
      {"ColorTwisting", [&](TBitmap& p) { pix.ColorTwisting(p, 1, 1, 9, 7, swapRedBlue); }, true},
      {"MorphologyFilter", [](TBitmap& p) { pix.MorphologyFilter(2, 100, p, 1, 1, 9, 7); }, true},
      {"OilPaint", [](TBitmap& p) { pix.OilPaint(0, p, 1, 1, 9, 7); }, true},
      {"Ripple", [](TBitmap& p) { pix.Ripple(p, 2, 0, 0, 10, 8, 0); }, true},
      {"RippleRandom", [](TBitmap& p) { pix.RippleRandom(p, 0, 0, 10, 8, 2); }, false},
      {"FlipVertical", [](TBitmap& p) { pix.FlipVertical(p); }, true},
      {"FlipHorizontal", [](TBitmap& p) { pix.FlipHorizontal(p); }, true},
      {"MirrorLeftToRight", [](TBitmap& p) { pix.MirrorLeftToRight(p); }, true},
      {"MirrorRightToLeft", [](TBitmap& p) { pix.MirrorRightToLeft(p); }, true},
      {"MirrorTopToBottom", [](TBitmap& p) { pix.MirrorTopToBottom(p); }, true},
      {"MirrorBottomToTop", [](TBitmap& p) { pix.MirrorBottomToTop(p); }, true},
      {"Skew", [](TBitmap& p) { pix.Skew(p, true, 0.3); }, true},
  };
  for (const Case& c : cases) {
    TBitmap wide(10, 8, pf32bit), narrow;
    Pattern(wide);
    pixel::CopyAs24(wide, narrow);
    c.run(wide);
    c.run(narrow);
    EXPECT_EQ(wide.PixelFormat(), pf24bit) << c.name;
    if (c.sameColours) {
      EXPECT_TRUE(SamePixels(wide, narrow)) << c.name;
    }
  }
}

TEST(TintByLuminance, ScreenAndMultiplyMix) {
  // l = 100; red target 255: q = 100, (100 x 255 + 155 x 100) div 255 = 160;
  // target 0: 100 x 100 div 255 = 39.
  EXPECT_EQ(EffectOn(Grey(100), [](TBitmap& b) { pix.TintByLuminance(RGB(255, 0, 0), b, 0, 0, 1, 1); }),
            Rgb(160, 39, 39));
}

TEST(ColoredPrint, TwoSaturationPassesThenContrast) {
  EXPECT_EQ(EffectOn(Rgb(200, 100, 0), [](TBitmap& b) { pix.ColoredPrint(b, 0, 0, 1, 1, 0); }), Rgb(255, 78, 0));
}

TEST(Dissolvence, EllipseFadesOutward) {
  TBitmap overlay, pic;
  Solid(overlay, 4, 4, 255, 255, 255);
  Solid(pic, 4, 4, 0, 0, 0);
  pix.Dissolvence(overlay, pic, 0, 0, 0, 0, 4, 4, 0, 100, 0);
  EXPECT_EQ(At(pic, 2, 2), Grey(255));  // the centre shows the overlay
  EXPECT_EQ(At(pic, 1, 2), Grey(191));  // 25 percent transparency
  EXPECT_EQ(At(pic, 0, 0), Grey(0));    // 200: beyond the ellipse

  Solid(pic, 4, 4, 0, 0, 0);
  pix.Dissolvence(overlay, pic, 0, 0, 0, 0, 4, 4, 100, 100, 0);
  EXPECT_EQ(At(pic, 2, 2), Grey(0));

  TBitmap thin;
  Solid(thin, 1, 4, 255, 255, 255);
  pix.Dissolvence(thin, pic, 0, 0, 0, 0, 4, 4, 0, 100, 0);  // refused: no ellipse
  EXPECT_EQ(At(pic, 0, 2), Grey(0));
}

TEST(RampFactor, SquareRootOfTheShare) {
  EXPECT_FLOAT_EQ(pix.RampFactor(3, 2, 4), 0.5f);
  EXPECT_FLOAT_EQ(pix.RampFactor(2, 3, 4), 0.0f);
}

TEST(ApplyMethodDirectional, FadesFromTheStartingSide) {
  struct Case {
    int direction;
    double x;
    int expected[4];  // along the direction's axis: rows for 0, columns for 3
  };
  // Filtered white over unfiltered black, 4 x 4, the filter rectangle the whole picture.
  const Case cases[] = {
      {0, 0.5, {255, 128, 74, 33}},   // sqrt(y / 4) of the unfiltered
      {0, 0.0, {255, 191, 166, 145}},  // percent 100: at least half the filter stays
      {3, 0.5, {0, 33, 74, 128}},      // from the right: columns
      {9, 0.5, {0, 0, 0, 0}},          // another direction: m = l = 1
  };
  for (const Case& c : cases) {
    TBitmap unfiltered, filtered;
    Solid(unfiltered, 4, 4, 0, 0, 0);
    Solid(filtered, 4, 4, 255, 255, 255);
    pix.ApplyMethodDirectional(0, unfiltered, filtered, c.x, 0, 0, 4, 4, 0, 0, 4, 4, c.direction);
    for (int i = 0; i < 4; ++i) {
      const Bgra got = c.direction == 3 ? At(filtered, i, 1) : At(filtered, 1, i);
      EXPECT_EQ(got, Grey(c.expected[i])) << "direction " << c.direction << " x " << c.x << " step " << i;
    }
  }
}

TEST(RestoreChannels, FlaggedChannelsComeBack) {
  TBitmap unfiltered, filtered;
  Solid(unfiltered, 2, 1, 10, 20, 30);
  Solid(filtered, 2, 1, 200, 210, 220);
  pix.RestoreChannels(filtered, unfiltered, 0, 0, 1, 1, true, false, true);
  EXPECT_EQ(At(filtered, 0, 0), Rgb(10, 210, 30));
  EXPECT_EQ(At(filtered, 1, 0), Rgb(200, 210, 220));  // outside the rectangle
}

TEST(CopyOutsideRect, KeepsOnlyTheInside) {
  TBitmap source, pic;
  Colourful(source, 5, 4);
  Solid(pic, 5, 4, 0, 0, 0);
  pix.CopyOutsideRect(pic, source, {1, 1, 3, 3});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      EXPECT_EQ(At(pic, x, y), inside ? Grey(0) : At(source, x, y)) << x << "," << y;
    }
}

}  // namespace
