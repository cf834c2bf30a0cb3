// Colour models: HSL, HSV, YCbCr, CMYK, L*a*b*, hue selectivity and the
// negative, in both precisions.
#include <gtest/gtest.h>

#include <cmath>

#include "pixel/be_color.h"
#include "pixel/lab_rgb.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"
#include "pixel_test_util.h"

using namespace pixtest;

namespace {

Tmypix pix;

struct HslCase {
  double r, g, b, h, l, s;
};

TEST(ColourModels, RGBToHSLKnownColours) {
  const HslCase cases[] = {
      {1, 0, 0, 0, 0.5, 1},
      {0, 1, 0, 120, 0.5, 1},
      {0, 0, 1, 240, 0.5, 1},
      {0.5, 0.5, 0.5, 0, 0.5, 0},            // grey: no hue, no saturation
      {1, 0, 1, 300, 0.5, 1},                // (r - g) / d = 1 -> 4 + 1 = 5 -> 300
      {1, 0.5, 0, 30, 0.5, 1},               // (g - b) / d = 0.5 -> 30
      {0.2, 0.4, 0.6, 210, 0.4, 0.5},        // 4 + (0.2-0.4)/0.4 = 3.5 -> 210; S = 0.4/0.8
      {0.8, 0.6, 0.4, 30, 0.6, 0.4 / 0.8},   // L >= 0.5: 0.4 / (2 - 1.2)
  };
  for (const HslCase& c : cases) {
    double h, l, s;
    pix.RGBToHSL(c.r, c.g, c.b, h, l, s);
    EXPECT_NEAR(h, c.h, 1e-9) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(l, c.l, 1e-9);
    EXPECT_NEAR(s, c.s, 1e-9);
    float hf, lf, sf;
    RGBToHSL(float(c.r), float(c.g), float(c.b), hf, lf, sf);
    EXPECT_NEAR(hf, c.h, 1e-3);
    EXPECT_NEAR(lf, c.l, 1e-5);
    EXPECT_NEAR(sf, c.s, 1e-5);
  }
}

TEST(ColourModels, HSLToRGBAndBack) {
  double r, g, b;
  pix.HSLToRGB(120, 0.5, 1, r, g, b);
  EXPECT_NEAR(r, 0, 1e-12);
  EXPECT_NEAR(g, 1, 1e-12);
  EXPECT_NEAR(b, 0, 1e-12);
  pix.HSLToRGB(77, 0.3, 0, r, g, b);  // no saturation: all channels L
  EXPECT_EQ(r, 0.3);
  EXPECT_EQ(g, 0.3);
  EXPECT_EQ(b, 0.3);
  for (int rr = 0; rr <= 255; rr += 51)
    for (int gg = 0; gg <= 255; gg += 85)
      for (int bb = 0; bb <= 255; bb += 17) {
        double h, l, s, r2, g2, b2;
        pix.RGBToHSL(rr / 255.0, gg / 255.0, bb / 255.0, h, l, s);
        pix.HSLToRGB(h, l, s, r2, g2, b2);
        EXPECT_NEAR(r2 * 255, rr, 1e-9);
        EXPECT_NEAR(g2 * 255, gg, 1e-9);
        EXPECT_NEAR(b2 * 255, bb, 1e-9);
      }
}

TEST(ColourModels, HSVThereAndBack) {
  for (int rr = 0; rr <= 255; rr += 15)
    for (int gg = 0; gg <= 255; gg += 51)
      for (int bb = 0; bb <= 255; bb += 85) {
        double h, s, v;
        pix.ColorToHSV(PackBGR(uint8_t(bb), uint8_t(gg), uint8_t(rr)), h, s, v);
        TRGBTriple t;
        pix.HSVToRGB(h, s, v, t);
        EXPECT_EQ(t, (TRGBTriple{uint8_t(bb), uint8_t(gg), uint8_t(rr)})) << rr << "," << gg << "," << bb;
        float hf, sf, vf;
        RGBToHSV(rr, gg, bb, hf, sf, vf);
        uint8_t r8 = 0, g8 = 0, b8 = 0;
        HSVToRGB(r8, g8, b8, hf, sf, vf);
        EXPECT_EQ(r8, rr);
        EXPECT_EQ(g8, gg);
        EXPECT_EQ(b8, bb);
      }
}

TEST(ColourModels, HSVKnownValuesAndEdges) {
  double h, s, v;
  pix.ColorToHSV(PackBGR(0, 0, 255), h, s, v);  // packed triple: blue low, red high
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(v, 1);
  pix.ColorToHSV(PackBGR(255, 0, 0), h, s, v);
  EXPECT_EQ(h, 240);
  pix.ColorToHSV(PackBGR(0, 0, 0), h, s, v);  // max 0: S = 0, H = 0
  EXPECT_EQ(s, 0);
  EXPECT_EQ(h, 0);

  TRGBTriple a, b;
  pix.HSVToRGB(360, 1, 1, a);
  pix.HSVToRGB(0, 1, 1, b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (TRGBTriple{0, 0, 255}));
  TRGBTriple untouched{1, 2, 3};
  pix.HSVToRGB(400, 1, 1, untouched);  // a hue outside 0..360 writes nothing
  EXPECT_EQ(untouched, (TRGBTriple{1, 2, 3}));
  pix.HSVToRGB(400, 0, 0.5, untouched);  // without saturation: V x 255 = 127.5 -> 128
  EXPECT_EQ(untouched, (TRGBTriple{128, 128, 128}));
}

TEST(ColourModels, YCbCrOfWhiteAndPrimaries) {
  double y, cr, cb;
  pix.RGBToYCbCr(255, 255, 255, y, cr, cb);
  EXPECT_NEAR(y, 219.045, 1e-9);
  EXPECT_NEAR(cr, 0, 1e-9);
  EXPECT_NEAR(cb, 0, 1e-9);
  int r, g, b;
  pix.YCbCrToRGB(y, cr, cb, r, g, b);  // 1.164 x 219.045 = 254.97 -> 255
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  pix.RGBToYCbCr(255, 0, 0, y, cr, cb);  // Y 65.535, Cr 111.945, Cb -37.74
  EXPECT_NEAR(y, 65.535, 1e-9);
  EXPECT_NEAR(cr, 111.945, 1e-9);
  EXPECT_NEAR(cb, -37.74, 1e-9);
  pix.YCbCrToRGB(y, cr, cb, r, g, b);  // 254.94 -> 255, 0.03 -> 0, 0.12 -> 0
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  pix.YCbCrToRGB(0, -200, 300, r, g, b);  // clamped
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 255);
  float yf, crf, cbf;
  RGBToYCbCr(0, 255, 0, yf, crf, cbf);
  EXPECT_NEAR(yf, 128.52f, 1e-3);
  int r2, g2, b2;
  YCbCrToRGB(yf, crf, cbf, r2, g2, b2);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(g2, 255);
  EXPECT_EQ(b2, 0);
}

TEST(ColourModels, CMYKThereAndBack) {
  int c, m, y, k;
  pix.RGBToCMYK(255, 0, 0, c, m, y, k);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(m, 255);
  EXPECT_EQ(y, 255);
  EXPECT_EQ(k, 0);
  pix.RGBToCMYK(0, 0, 0, c, m, y, k);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(k, 255);
  pix.RGBToCMYK(100, 150, 200, c, m, y, k);  // C 155 M 105 Y 55, K 55
  EXPECT_EQ(c, 100);
  EXPECT_EQ(m, 50);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(k, 55);
  for (int rr = 0; rr <= 255; rr += 17)
    for (int gg = 0; gg <= 255; gg += 51)
      for (int bb = 0; bb <= 255; bb += 85) {
        pix.RGBToCMYK(rr, gg, bb, c, m, y, k);
        int r2, g2, b2;
        pix.CMYKToRGB(c, m, y, k, r2, g2, b2);
        EXPECT_EQ(r2, rr);
        EXPECT_EQ(g2, gg);
        EXPECT_EQ(b2, bb);
      }
  int r, g, b;
  pix.CMYKToRGB(200, 0, 0, 100, r, g, b);  // C + K above 254 -> 0
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 155);
}

TEST(ColourModels, HueSelectivityWindowWrappingThroughZero) {
  // Target 10, tolerance 0.7: g = 43, window 327 .. 53 through 0.
  struct Case {
    int r, g, b;
    double weight;
  };
  // Red (255, 0, 0) has hue 0, 10 degrees below the target.
  const Case cases[] = {
      {255, 0, 0, std::sin(33 * M_PI / 86)},  // hue 0: (0 + 33) x pi / 86
      {0, 255, 255, 0},                        // hue 180: outside
      {0, 255, 0, 0},                          // hue 120: outside
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(pix.HueSelectivityWeight(c.r, c.g, c.b, 10, 0, 0.7, false), c.weight, 1e-6);
    EXPECT_NEAR(HueSelectivity(c.r, c.g, c.b, 10, 0, 0.7, false), c.weight, 1e-5);
  }
  // Hue 60 (yellow) against target 10: outside (53 is the end).
  EXPECT_EQ(pix.HueSelectivityWeight(255, 255, 0, 10, 0, 0.7, false), 0);
  // Exactly on the target: 1; at the window's ends: 0.
  EXPECT_NEAR(pix.HueSelectivityWeight(255, 0, 0, 0, 0, 0.7, false), 1, 1e-9);     // window -43 .. 43
  EXPECT_NEAR(pix.HueSelectivityWeight(255, 0, 0, 43, 0, 0.7, false), 0, 1e-9);    // 0 is the low end
  EXPECT_NEAR(pix.HueSelectivityWeight(0, 255, 0, 120, 0, 0.7, false), 1, 1e-9);   // window 77 .. 163
}

TEST(ColourModels, HueSelectivityTargetTenHasItsPeakAtTenAndZerosAtItsEnds) {
  // Target 10, tolerance 0.7: the window runs from 327 through 0 to 53.
  struct Case {
    int r, g, b;  // a colour of the named hue
    double hue, weight;
  };
  const Case cases[] = {
      {240, 40, 0, 10, 1},    // 60 x 40 / 240
      {200, 0, 110, 327, 0},  // 60 x -110 / 200 + 360
      {240, 212, 0, 53, 0},   // 60 x 212 / 240
      {0, 255, 255, 180, 0},
      {200, 0, 200, 300, 0},  // below the low end
  };
  for (const Case& c : cases) {
    double h, l, s;
    pix.RGBToHSL(c.r / 255.0, c.g / 255.0, c.b / 255.0, h, l, s);
    ASSERT_NEAR(h, c.hue, 1e-9) << "fixture colour";
    EXPECT_NEAR(pix.HueSelectivityWeight(c.r, c.g, c.b, 10, 0, 0.7, false), c.weight, 1e-6) << "hue " << c.hue;
    EXPECT_NEAR(HueSelectivity(c.r, c.g, c.b, 10, 0, 0.7, false), c.weight, 1e-5) << "hue " << c.hue;
  }
}

TEST(ColourModels, HueSelectivitySaturationFactor) {
  // Red: S = 1. Target saturation 0.75: r = 1 - sqrt(0.25) = 0.5, S >= 0.1:
  // factor 0.45 x 0.5 + 0.55 = 0.775.
  EXPECT_NEAR(pix.HueSelectivityWeight(255, 0, 0, 0, 0.75, 0.7, true), 0.775, 1e-9);
  // A nearly grey red (S < 0.1): (105, 100, 100): S = 5/205 = 0.0244;
  // target saturation 0: r = 1 - sqrt(0.0244); factor 0.9 r + 0.1.
  const double s = 5.0 / 205.0;
  const double factor = 0.9 * (1 - std::sqrt(s)) + 0.1;
  EXPECT_NEAR(pix.HueSelectivityWeight(105, 100, 100, 0, 0, 0.7, true), factor, 1e-9);
}

TEST(ColourModels, LabOfWhiteAndBlackAndBack) {
  float l, a, b;
  RGBToLab(1, 1, 1, l, a, b);
  EXPECT_NEAR(l, 100, 1e-3);
  EXPECT_NEAR(a, 0, 1e-3);
  EXPECT_NEAR(b, 0, 1e-3);
  RGBToLab(0, 0, 0, l, a, b);  // f(0) = 16/116 -> L = 0
  EXPECT_NEAR(l, 0, 1e-4);
  float r, g, bl;
  LabToRGB(100, 0, 0, r, g, bl);
  EXPECT_NEAR(r, 1, 1e-4);
  EXPECT_NEAR(g, 1, 1e-4);
  EXPECT_NEAR(bl, 1, 1e-4);
  const float colours[][3] = {{0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.3f}, {0.5f, 0.5f, 0.05f}, {0.01f, 0.02f, 0.9f}};
  for (const auto& c : colours) {
    RGBToLab(c[0], c[1], c[2], l, a, b);
    LabToRGB(l, a, b, r, g, bl);
    EXPECT_NEAR(r, c[0], 1e-3);
    EXPECT_NEAR(g, c[1], 1e-3);
    EXPECT_NEAR(bl, c[2], 1e-3);
  }
  LabToRGB(100, 120, -120, r, g, bl);  // out of gamut: clamped to 0..1
  EXPECT_GE(r, 0);
  EXPECT_LE(r, 1);
  EXPECT_GE(g, 0);
  EXPECT_LE(bl, 1);
}

TEST(ColourModels, NegativeInvertsTheRectangleOnly) {
  TBitmap b(3, 2, pf24bit);
  Fill(b, 10, 100, 255);
  pix.Negative(b, 1, 0, 3, 1);
  EXPECT_EQ(At(b, 0, 0), Rgb(10, 100, 255));
  EXPECT_EQ(At(b, 1, 0), Rgb(245, 155, 0));
  EXPECT_EQ(At(b, 2, 0), Rgb(245, 155, 0));
  EXPECT_EQ(At(b, 1, 1), Rgb(10, 100, 255));
}

TEST(ColourModels, NegativeRaisesOnARowOutsideAfterInvertingTheRowsBefore) {
  // Columns past the row are cut to the picture; a row outside it raises the
  // bitmap's exception once the rows before it are inverted.
  struct Case {
    TRect r;
    int doneRows;
  };
  const Case cases[] = {{{0, 1, 2, 4}, 2}, {{1, -1, 9, 2}, 0}};
  for (const Case& c : cases) {
    TBitmap b(3, 3, pf24bit);
    Fill(b, 10, 100, 255);
    EXPECT_THROW(pix.Negative(b, c.r.Left, c.r.Top, c.r.Right, c.r.Bottom), EInvalidGraphicOperation);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const bool done = x >= c.r.Left && x < c.r.Right && y >= c.r.Top && y < c.r.Top + c.doneRows;
        EXPECT_EQ(At(b, x, y), done ? Rgb(245, 155, 0) : Rgb(10, 100, 255))
            << "rect " << c.r.Left << "," << c.r.Top << "-" << c.r.Right << "," << c.r.Bottom << " pixel " << x << ","
            << y;
      }
  }
  TBitmap b(3, 3, pf24bit);
  Fill(b, 10, 100, 255);
  EXPECT_NO_THROW(pix.Negative(b, -4, 2, 9, 3));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(At(b, x, 2), Rgb(245, 155, 0));
}

TEST(ColourModels, NegativeKeepsA32BitPictureAndMakesOtherFormats24Bit) {
  // A 32-bit picture keeps its 4th byte; an 8-bit one is read as 24 bits
  // first, so three bytes a pixel never step past its rows.
  struct Case {
    TPixelFormat format;
    Bgra before, after;
  };
  const Case cases[] = {
      {pf32bit, Rgb(10, 100, 255, 77), Rgb(245, 155, 0, 77)},
      {pf8bit, Grey(40), Grey(215)},
  };
  for (const Case& c : cases) {
    TBitmap b(5, 2, c.format);
    if (c.format == pf8bit) pix.SetGrayPalette(b);
    Fill(b, c.before.r, c.before.g, c.before.b, c.before.a);
    pix.Negative(b, 1, 0, 4, 2);
    EXPECT_EQ(b.PixelFormat(), c.format == pf32bit ? pf32bit : pf24bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(At(b, x, y), x >= 1 && x < 4 ? c.after : c.before) << "format " << c.format << " pixel " << x << "," << y;
  }
}

}  // namespace
