// Tone curves, levels and colour balance of the bitmap editor.
#include <gtest/gtest.h>

#include <functional>

#include "pixel/be_colour_balance.h"
#include "pixel/bitmap_editor.h"
#include "pixel_test_util.h"

using namespace pixtest;

namespace {

// Each case feeds the value 100 through one formula type: type 0 adds amount × (255 − x) / 255,
// type 2 at amount 51 gives x + x / 5, and type 3 adds the amount itself. Type 7 and an amount
// under .01 both leave x as it is.
TEST(BeCurveValues, ToneFormulaByType) {
  const struct {
    int type;
    float x, amount, expected;
  } cases[] = {
      {0, 100, 51, 131},  // 100 + 51 x 155 / 255
      {1, 100, 51, 100 + 2 * 51 * 100 * 155 / 255.0f / 255.0f},
      {2, 100, 51, 120},
      {3, 100, 51, 151},
      {3, 100, -120, -20},  // not clamped here
      {7, 100, 51, 100},
      {3, 100, 0.005f, 100},  // below .01 nothing
  };
  // The type is streamed with each failure, so a wrong expectation points straight at the formula
  // it belongs to.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ToneFormula(c.type, c.x, c.amount), c.expected) << "type " << c.type;
}

// Amount 0 leaves the value alone. Negative inputs, and an amount that makes the exponent's
// divisor zero, both come out as 0. GammaValueOrIdentity returns x untouched for a tiny amount.
TEST(BeCurveValues, GammaValue) {
  EXPECT_FLOAT_EQ(GammaValue(128, 0), 128);
  // At amount 255 the exponent is 1.05 / 2.05 ≈ .512, so 64 maps to about 255 × .2510^.512 ≈
  // 125.6.
  EXPECT_NEAR(GammaValue(64, 255), 255 * std::pow(64 / 255.0, 1.05 / 2.05), 1e-3);
  EXPECT_EQ(GammaValue(64, -267.75f), 0) << "the exponent's divisor is zero";
  EXPECT_EQ(GammaValue(-5, 10), 0);
  EXPECT_FLOAT_EQ(GammaValueOrIdentity(77, 0.001f), 77);
}

// Worked case for amount 32: 32 / 128 = .25, whose square root .5 weights the raise preset, so the
// result is half preset and half identity. Amounts ±128 give the raise or lower preset in full.
TEST(BeCurveValues, ContrastCurveMixesThePresetByTheSquareRootOfTheAmount) {
  // The x values cover both ends, 0 and 255, plus a non-integer point, so the mixing is checked
  // away from whole numbers too.
  for (float x : {0.0f, 30.0f, 75.2158f, 128.0f, 200.0f, 255.0f}) {
    EXPECT_FLOAT_EQ(ContrastCurveValue(x, 128), ContrastRaiseCurve(x)) << x;
    EXPECT_FLOAT_EQ(ContrastCurveValue(x, -128), ContrastLowerCurve(x)) << x;
    EXPECT_FLOAT_EQ(ContrastCurveValue(x, 0), x) << x;
    EXPECT_NEAR(ContrastCurveValue(x, 32), 0.5f * ContrastRaiseCurve(x) + 0.5f * x, 1e-4) << x;
  }
}

// Each preset curve must pass within 2e-3 of a known point. The inputs 300 and −4 lie outside
// 0..255 and come out as 255 and 0.
TEST(BeCurveValues, PresetCurvesPassThroughTheirPoints) {
  const struct {
    float (*curve)(float);
    float x, y;
  } cases[] = {
      {ContrastRaiseCurve, 165.1079f, 187.2152f}, {ContrastLowerCurve, 30.2698f, 58.9082f},
      {ShadowDeepenCurve, 93.4418f, 57.75f},      {HighlightLiftCurve, 134, 163},
      {StrongLiftCurve, 106.9355f, 192.4528f},    {ShadowLiftCurve, 42.3320f, 1.11f * 115.3956f},
      {FlashCurve, 154.2095f, 255},               {HighlightDarkenCurve, 237, 203},
      {FlashCurve, 300, 255},                     {HighlightDarkenCurve, -4, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.curve(c.x), c.y, 2e-3) << c.x;
  // The two fill-light curves are fixed mixes of the shadow-lift and flash presets: .25 / .75 and
  // .72 / .28. Both are checked at x = 20.
  const float l = ShadowLiftCurve(20), f = FlashCurve(20);
  EXPECT_FLOAT_EQ(FillLightCurve25(20), 0.25f * l + 0.75f * f);
  EXPECT_FLOAT_EQ(FillLightCurve72(20), 0.72f * l + 0.28f * f);
  // At amount 255 the shadow mix is the full deepen preset. At amount 0 the highlight mix is the
  // identity.
  EXPECT_FLOAT_EQ(ShadowCurveMix(93.4418f, 255), ShadowDeepenCurve(93.4418f));
  EXPECT_FLOAT_EQ(HighlightCurveMix(50, 0), 50);
}

TEST(BeCurveValues, GreysFromColours) {
  // Sums that are exactly a half go to the even neighbour; the decimals
  // evaluated in floating point land a hair off the half on either side.
  const struct {
    TColor colour;
    int grey;
  } cases[] = {
      {RGB(100, 200, 51), 118},  // 33 + 68 + 16.83
      {RGB(0, 1, 152), 50},      // .34 + 50.16 = 50.5
      {RGB(37, 220, 253), 170},  // 170.5: the Calibrate Colors range test "> 170" must not pass
      {RGB(4, 191, 28), 76},     // 75.5
      {RGB(110, 252, 244), 202}, // 202.5
      {RGB(255, 255, 255), 255},
  };
  // GrayFromColor returns a TColor with the same grey in all three channels. Going by the case
  // comments, the weights are .33 for red, .34 for green and .33 for blue, with exact halves
  // rounded to even.
  for (const auto& c : cases) EXPECT_EQ(GrayFromColor(c.colour), RGB(c.grey, c.grey, c.grey)) << std::hex << c.colour;
  // The plain average (100 + 200 + 51) / 3 = 117 gives a different grey from the weighted 118.
  EXPECT_EQ(GrayFromColorAverage(RGB(100, 200, 51)), RGB(117, 117, 117));
}

// A negative exponent (a caller's A below zero) sends every value above
// 255, 0 to infinity: they stay white instead of wrapping round to dark.
TEST(BeCurveTables, PowerOfNegativeExponentStaysWhite) {
  const TbeLUT power = Tbitmapeditor::PowerLUT(-1, 1);
  // Even 0 goes to white here, not only the values above it.
  for (int v : {0, 1, 128, 200, 254, 255}) EXPECT_EQ(power[v], 255) << "value " << v;
}

TEST(BeCurveTables, Builders) {
  // Exponent 1.1 / 2.2 = .5: 255 × sqrt(64 / 255) = 127.75, which rounds to 128. Both ends stay
  // fixed.
  const TbeLUT power = Tbitmapeditor::PowerLUT(2.2, 1.1);  // square root
  EXPECT_EQ(power[64], 128);
  EXPECT_EQ(power[255], 255);
  EXPECT_EQ(power[0], 0);
  // Worked value: (125 − 50) × 255 / 150 = 127.5. Values below 50 clamp to 0 and values above 200
  // clamp to 255.
  const TbeLUT levels = Tbitmapeditor::LevelsLUT(50, 200);
  EXPECT_EQ(levels[125], 128) << "127.5 rounds to even";
  EXPECT_EQ(levels[35], 0);
  EXPECT_EQ(levels[210], 255);
  // When low equals high the table becomes a hard threshold: 100 and below give 0, anything above
  // gives 255.
  const TbeLUT flat = Tbitmapeditor::LevelsLUT(100, 100);
  EXPECT_EQ(flat[99], 0);
  EXPECT_EQ(flat[100], 0);
  EXPECT_EQ(flat[101], 255);
  // The argument order here is (amount, type), the reverse of ToneFormula. Type 3 adds −120, so
  // 100 → −20 clamps to 0 and 200 → 80.
  const TbeLUT tone = Tbitmapeditor::ToneFormulaLUT(-120, 3);
  EXPECT_EQ(tone[100], 0);
  EXPECT_EQ(tone[200], 80);
  // The table is indexed [channel][grey] and gives v + (v − grey) × 51 / 255. So 150 + 50 × .2 =
  // 160 and 50 − 50 × .2 = 40, while 250 + 50 = 300 clamps to 255.
  const TbeTable256 sat = Tbitmapeditor::SaturationTable(51);
  EXPECT_EQ(sat[150][100], 160);
  EXPECT_EQ(sat[50][100], 40);
  EXPECT_EQ(sat[250][0], 255);
  // A natural spline through (0,0) (128,200) (255,255): 113.61 at 64, 241.08 at 192.
  const TbeLUT curve = Tbitmapeditor::CurveLUTFromPoints({{0, 0}, {128, 200}, {255, 255}});
  // 113.61 rounds to 114. The control point at 128 is hit exactly.
  EXPECT_EQ(curve[64], 114);
  EXPECT_EQ(curve[128], 200);
  EXPECT_EQ(curve[192], 241);
}

TEST(BeCurveOperations, NoOpCasesReportNothing) {
  Tbitmapeditor ed;
  int reports = 0;
  // Every progress report bumps the counter, which shows whether an operation went over the pixels
  // at all.
  ed.OnProgress = [&](Tbitmapeditor*, int) { ++reports; };
  TBitmap b(3, 3, pf24bit);
  Pattern(b);
  TBitmap orig;
  orig.Assign(b);
  // Equal gamma values (a ratio of 1), amount 0, and all-zero channel amounts are each no-ops that
  // return before any progress report.
  ed.Gamma(b, WholeArea(b), 1.7, 1.7);
  ed.GammaLighten(b, WholeArea(b), 0);
  ed.ApplyToneFormula(b, WholeArea(b), 0, 1);
  ed.ApplyToneFormulaChannels(b, WholeArea(b), 0, {0, 0, 0, 0});
  ed.Saturate(b, WholeArea(b), 0);
  EXPECT_EQ(reports, 0);
  // A zero contrast curve and an empty colour balance still walk the pixels and report progress,
  // but they change no value.
  ed.ApplyContrastCurve(b, WholeArea(b), 0);
  ed.ColorBalance(b, WholeArea(b), {}, {}, {}, {});
  EXPECT_GT(reports, 0);
  // All seven calls together must leave every pixel exactly as it was.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(b, x, y), At(orig, x, y));
}

TEST(BeCurveOperations, GammaAndLevelsOnPixels) {
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf24bit);
  Put(b, 0, 0, 64, 128, 255);
  ed.Gamma(b, WholeArea(b), 2.2, 1.1);
  EXPECT_EQ(At(b, 0, 0), Rgb(128, 181, 255));  // 255 sqrt(128/255) = 180.66
  Put(b, 0, 0, 150, 100, 30);
  // The result equals LevelsLUT(50, 200) on each channel: (150 − 50) × 255 / 150 = 170, (100 − 50)
  // × 255 / 150 = 85, and 30 clamps to 0.
  ed.StretchLuminance(b, WholeArea(b), 50, 200);
  EXPECT_EQ(At(b, 0, 0), Rgb(170, 85, 0));
  // Type 2 at amount 51 adds a fifth: 170 + 34 = 204, 85 + 17 = 102, and 0 stays 0.
  ed.ApplyToneFormula(b, WholeArea(b), 51, 2);  // x + x / 5
  EXPECT_EQ(At(b, 0, 0), Rgb(204, 102, 0));
}

TEST(BeCurveOperations, StretchColorsPerChannelKeepsTheFourthByte) {
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf32bit);
  // The 4th byte, 33, must pass through untouched.
  Put(b, 0, 0, 130, 120, 110, 33);
  // Lows (blue 10, green 20, red 30), highs (210, 220, 230): each to 127.5 -> 128.
  ed.StretchColors(b, WholeArea(b), 10 | (20 << 8) | (30 << 16) | (99u << 24), 210 | (220 << 8) | (230 << 16));
  EXPECT_EQ(At(b, 0, 0), Rgb(128, 128, 128, 33));
}

TEST(BeCurveOperations, ApplyCurveRoutesPointsToTheirChannels) {
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf32bit);
  Put(b, 0, 0, 64, 64, 64, 64);
  const TbeDpointarray bend = {{0, 0}, {128, 200}, {255, 255}};
  // The parameters are red, green, blue and master. An empty array leaves its channel alone, and a
  // single point acts as the identity. Only red bends here: 64 → 114.
  ed.ApplyCurve(b, WholeArea(b), bend, {}, {{0, 0}}, {});
  EXPECT_EQ(At(b, 0, 0), Rgb(114, 64, 64, 64)) << "red bent; one point is the identity";
  Put(b, 0, 0, 64, 64, 192, 64);
  // The master curve alone runs on all four bytes: 64 → 114 and 192 → 241.
  ed.ApplyCurve(b, WholeArea(b), {}, {}, {}, bend);
  EXPECT_EQ(At(b, 0, 0), Rgb(114, 114, 241, 114)) << "the master curve also takes the 4th byte";
  Put(b, 0, 0, 10, 20, 30, 40);
  // The master function runs after a channel's own function. Green gives 2 × (20 + 5) = 50, while
  // red, blue and the 4th byte are only doubled.
  ed.ApplyCurveFunctions(b, WholeArea(b), {}, [](float x) { return x + 5; }, {}, [](float x) { return 2 * x; });
  EXPECT_EQ(At(b, 0, 0), Rgb(20, 50, 60, 80));
  // Methods of an object: the red one lifts by the object's amount, the
  // blue one darkens; those without code keep green and the 4th byte.
  struct TCurves {
    // The amount both member functions add or subtract.
    float Lift;
    float Up(float x) const { return x + Lift; }
    float Down(float x) const { return x - Lift; }
  } const curves{7};
  Put(b, 0, 0, 10, 20, 30, 40);
  // bind_front turns the member functions into plain callables bound to curves. With Lift 7: red
  // 10 → 17, blue 30 → 23, and green and the 4th byte have no function, so they stay.
  ed.ApplyCurveMethods(b, WholeArea(b), std::bind_front(&TCurves::Up, &curves), {},
                       std::bind_front(&TCurves::Down, &curves), {});
  EXPECT_EQ(At(b, 0, 0), Rgb(17, 20, 23, 40));
}

TEST(BeCurveOperations, ColorBalanceMovesTheOtherChannels) {
  Tbitmapeditor ed;
  TBitmap b(2, 1, pf24bit);
  Put(b, 0, 0, 100, 100, 100);
  Put(b, 1, 0, 250, 250, 250);
  // All tones red +10: red up, green and blue down by 10.
  ed.ColorBalance(b, WholeArea(b), {}, {}, {}, {0, 0, 10, 0});
  EXPECT_EQ(At(b, 0, 0), Rgb(110, 90, 90));
  // 250 + 10 = 260 clamps to 255, and the other two channels drop to 240.
  EXPECT_EQ(At(b, 1, 0), Rgb(255, 240, 240));
  // Shadows red +51: red stays, green and blue x - 51 (255 - x) / 255.
  Put(b, 0, 0, 100, 100, 100);
  // Worked value: 100 − 51 × 155 / 255 = 100 − 31 = 69 for green and blue.
  ed.ColorBalance(b, WholeArea(b), {0, 0, 51, 0}, {}, {}, {});
  EXPECT_EQ(At(b, 0, 0), Rgb(100, 69, 69));
  // Midtones blue +60 (gamma of its own channel lifts blue).
  Put(b, 0, 0, 100, 100, 100);
  // A midtone shift of +60 on blue gives blue GammaValue(100, 60) and the other two
  // GammaValue(100, −60).
  ed.ColorBalance(b, WholeArea(b), {}, {60, 0, 0, 0}, {}, {});
  const Bgra p = At(b, 0, 0);
  EXPECT_EQ(p.b, Round(GammaValue(100, 60)));
  EXPECT_EQ(p.g, Round(GammaValue(100, -60)));
  EXPECT_EQ(p.r, p.g);
}

TEST(BeCurveOperations, TheChannelCurvesReadTheRecordsTheLastColourBalanceLeft) {
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf24bit);
  Put(b, 0, 0, 100, 100, 100);
  // Shadows red +40: red's own curve stays, green's and blue's take
  // x - 40 (255 - x) / 255.
  ed.ColorBalance(b, WholeArea(b), {0, 0, 40, 0}, {}, {}, {});
  // 100 − 40 × 155 / 255 ≈ 75.69.
  const float lowered = 100 - 40.0f * 155 / 255;
  // The per-channel functions answer from records left by the most recent ColorBalance call, not
  // from the picture.
  EXPECT_FLOAT_EQ(ColorBalanceRed(100), 100);
  EXPECT_FLOAT_EQ(ColorBalanceGreen(100), lowered);
  EXPECT_FLOAT_EQ(ColorBalanceBlue(100), lowered);
  EXPECT_EQ(At(b, 0, 0), Rgb(100, Round(lowered), Round(lowered))) << "the picture went through the same curves";
  // The records stay until the next call, which replaces them.
  EXPECT_FLOAT_EQ(ColorBalanceGreen(200), 200 - 40.0f * 55 / 255);
  // An all-tones green +10 replaces the shadow records. Green is lifted to 110, and red and blue
  // are lowered to 90.
  ed.ColorBalance(b, WholeArea(b), {}, {}, {}, {0, 10, 0, 0});
  EXPECT_FLOAT_EQ(ColorBalanceGreen(100), 110);
  EXPECT_FLOAT_EQ(ColorBalanceRed(100), 90);
  EXPECT_FLOAT_EQ(ColorBalanceBlue(100), 90);
}

TEST(BeCurveOperations, CalibrateColorsMovesHalfWayAndTakesHalfOfItFromTheOthers) {
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf24bit);
  Put(b, 0, 0, 225, 225, 240);
  // Blue table: 240 - 11 x 240 / 255 = 229.65 -> 230; n 235, d 2. Green and
  // red: 225 + 4 x 225 / 255 = 228.53 -> 229; n 227, d -1.
  ed.CalibrateColors(b, WholeArea(b), 2, {-11, 4, 4, 0});
  // Each channel ends at its n plus the other two channels' d values. Blue: 235 − 1 − 1 = 233.
  // Green and red: 227 + 2 − 1 = 228.
  EXPECT_EQ(At(b, 0, 0), Rgb(228, 228, 233));
  TBitmap grey(1, 1, pf8bit);
  grey.ScanLine(0)[0] = 77;
  ed.CalibrateColors(grey, WholeArea(grey), 2, {-11, 4, 4, 0});
  // Only the single byte of an 8-bit picture is checked, and it keeps its value.
  EXPECT_EQ(grey.ScanLine(0)[0], 77) << "8-bit pictures are left alone";
}

TEST(BeCurveOperations, AdjustRGBChannelsWithAndWithoutLuminance) {
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf32bit);
  Put(b, 0, 0, 100, 100, 100, 7);
  // Amounts are ordered blue, green, red, 4th byte. Red 100 + 300 clamps to 255, green 80, blue
  // 110, and the 4th byte 7 + 5 = 12.
  ed.AdjustRGBChannels(b, WholeArea(b), false, {10, -20, 300, 5});
  EXPECT_EQ(At(b, 0, 0), Rgb(255, 80, 110, 12));
  // Keeping luminance: Y before 100, after 136 (135.5 to even): x 100 / 137.
  Put(b, 0, 0, 100, 100, 100, 7);
  ed.AdjustRGBChannels(b, WholeArea(b), true, {10, -20, 300, 5});
  // Scaling by 100 / 137: 255 → 186.1, 80 → 58.4, 110 → 80.3. The 4th byte is not scaled.
  EXPECT_EQ(At(b, 0, 0), Rgb(186, 58, 80, 12));
}

TEST(BeCurveOperations, SaturateAndHueSaturation) {
  Tbitmapeditor ed;
  TBitmap b(2, 1, pf24bit);
  Put(b, 0, 0, 150, 100, 50);
  Put(b, 1, 0, 10, 200, 90);
  TBitmap c;
  c.Assign(b);
  ed.Saturate(b, WholeArea(b), 51);
  // The grey of (150, 100, 50) is 100, so the saturation table pushes each channel a fifth further
  // from it: 160, 100, 40.
  EXPECT_EQ(At(b, 0, 0), Rgb(160, 100, 40));
  // Amount −255 removes all colour, and both pixels become grey 100.
  ed.Saturate(c, WholeArea(c), -255);
  EXPECT_EQ(At(c, 0, 0), Grey(100));
  EXPECT_EQ(At(c, 1, 0), Grey(100));

  TBitmap h(3, 1, pf32bit);
  Put(h, 0, 0, 255, 0, 0, 9);
  Put(h, 1, 0, 0, 255, 0, 9);
  Put(h, 2, 0, 200, 100, 100, 9);
  // A 180-degree hue turn sends red to cyan and green to magenta. The 4th byte, 9, is kept.
  ed.HueSaturation(h, WholeArea(h), 180, 0, 0);
  EXPECT_EQ(At(h, 0, 0), Rgb(0, 255, 255, 9));
  EXPECT_EQ(At(h, 1, 0), Rgb(255, 0, 255, 9));
  ed.HueSaturation(h, WholeArea(h), 0, -1, 0.05f);
  // The value goes from 200 / 255 ≈ .784 up to .834, which is 212.8 → 213.
  EXPECT_EQ(At(h, 2, 0), Grey(213, 9)) << "no saturation; value 200 / 255 + .05";
}

}  // namespace
