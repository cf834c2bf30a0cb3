// The bitmap editor's shared machinery: formats, areas, progress, lookup
// tables, negative, nearest resize, blend modes and colour recombinations.
#include "pixel/bitmap_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <vector>

#include "pixel_test_util.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

TEST(BitmapEditorFormats, CodesAndLayouts) {
  const struct {
    TPixelFormat pf;
    int code, bpp, lastColour, lastAll;
  } cases[] = {{pf8bit, 0, 1, 0, 0}, {pf16bit, 1, 2, 1, 1}, {pf24bit, 2, 3, 2, 2}, {pf32bit, 3, 4, 2, 3},
               {pf1bit, 4, 0, -1, -1}, {pf4bit, 4, 0, -1, -1}, {pf15bit, 4, 0, -1, -1}};
  for (const auto& c : cases) {
    TBitmap b(2, 2, c.pf);
    EXPECT_EQ(GetPixelFormatCode(b), c.code) << c.pf;
    EXPECT_EQ(GetPixelLayout(c.code, true).BytesPerPixel, c.bpp) << c.pf;
    EXPECT_EQ(GetPixelLayout(c.code, true).LastByte, c.lastColour) << c.pf;
    EXPECT_EQ(GetPixelLayout(c.code, false).LastByte, c.lastAll) << c.pf;
  }
}

TEST(BitmapEditorFormats, AreasClipToTheBitmapInclusive) {
  EXPECT_EQ(ClipAreaToBitmap({0, 0, 10, 8}, 10, 8), (TbeArea{0, 0, 9, 7}));
  EXPECT_EQ(ClipAreaToBitmap({-5, 3, 4, 100}, 10, 8), (TbeArea{0, 3, 4, 7}));
}

TEST(BitmapEditorFormats, CopyAreaTakesTheClippedPixelsAndFormat) {
  TBitmap src(6, 5, pf32bit);
  Pattern(src);
  TBitmap dest(1, 1, pf8bit);
  CopyAreaToBitmap(dest, src, {4, 2, 9, 3});
  ASSERT_EQ(dest.PixelFormat(), pf32bit);
  ASSERT_EQ(dest.Width(), 2);
  ASSERT_EQ(dest.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(At(dest, x, y), At(src, 4 + x, 2 + y)) << x << "," << y;
}

// An 8-bit picture keeps its own palette through an area copy and a nearest
// resize: with the default palette of a new 8-bit bitmap its greys would come
// back as the nearest cube colours.
TEST(BitmapEditorFormats, PalettePicturesKeepTheirColours) {
  std::vector<TRGBQuad> greys(256);
  for (int i = 0; i < 256; ++i) greys[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  TBitmap src(7, 5, pf8bit);
  src.SetPalette(greys);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.ScanLine(y)[x] = uint8_t(37 * x + 11 * y + 3);
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> make;
    std::function<TPoint(int, int)> sourceOf;  // the source pixel of result pixel (x, y)
    int width, height;
  };
  const Case cases[] = {
      {"area copy", [&](TBitmap& d) { CopyAreaToBitmap(d, src, {2, 1, 5, 3}); },
       [](int x, int y) { return TPoint{2 + x, 1 + y}; }, 4, 3},
      {"nearest resize",
       [&](TBitmap& d) {
         d.Assign(src);
         Tbitmapeditor().ResizeNearest(d, 14, 10);
       },
       [](int x, int y) { return TPoint{x / 2, y / 2}; }, 14, 10},
  };
  for (const Case& c : cases) {
    TBitmap d;
    c.make(d);
    ASSERT_EQ(d.PixelFormat(), pf8bit) << c.name;
    ASSERT_EQ(d.Width(), c.width) << c.name;
    ASSERT_EQ(d.Height(), c.height) << c.name;
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x) {
        const TPoint s = c.sourceOf(x, y);
        EXPECT_EQ(d.GetPixel(x, y), src.GetPixel(s.X, s.Y)) << c.name << " " << x << "," << y;
      }
  }
}

TEST(BitmapEditorFormats, UnsupportedFormatsAreLeftAlone) {
  Tbitmapeditor ed;
  TBitmap b(4, 4, pf4bit);
  b.SetPixel(1, 1, clRed);
  const uint64_t before = b.ChangeCounter();
  int reports = 0;
  ed.OnProgress = [&](Tbitmapeditor*, int) { ++reports; };
  ed.Invert(b, WholeArea(b));
  ed.Saturate(b, WholeArea(b), 100);
  ed.ResizeNearest(b, 2, 2);
  EXPECT_EQ(b.ChangeCounter(), before);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.GetPixel(1, 1), clRed);
  EXPECT_EQ(reports, 0);
}

TEST(BitmapEditorWalk, ProgressEveryFiftyRowsFromTheAreaTopThenZero) {
  Tbitmapeditor ed;
  TBitmap b(3, 200, pf24bit);
  std::vector<int> seen;
  ed.OnProgress = [&](Tbitmapeditor* sender, int p) {
    EXPECT_EQ(sender, &ed);
    seen.push_back(p);
  };
  ed.Invert(b, {0, 30, 2, 149});
  EXPECT_EQ(seen, (std::vector<int>{0, 42, 84, 0}));
  // Rows outside the area are untouched, rows inside inverted.
  EXPECT_EQ(At(b, 0, 29), Grey(255));
  EXPECT_EQ(At(b, 0, 30), Grey(0));
  EXPECT_EQ(At(b, 2, 149), Grey(0));
  EXPECT_EQ(At(b, 0, 150), Grey(255));

  seen.clear();
  ed.Invert(b, {10, 300, 20, 400});
  EXPECT_EQ(seen, (std::vector<int>{0})) << "an area outside changes nothing and still ends with 0";
  EXPECT_EQ(At(b, 0, 30), Grey(0));
}

TEST(BitmapEditorTables, LutTouchesColourBytesOnlyAndChannelLutsPassTheFourthThroughTheMaster) {
  Tbitmapeditor ed;
  TBitmap b(2, 1, pf32bit);
  Put(b, 0, 0, 10, 20, 30, 77);
  Put(b, 1, 0, 200, 100, 0, 5);
  TbeLUT plus1;
  for (int i = 0; i < 256; ++i) plus1[i] = uint8_t(std::min(255, i + 1));
  ed.ApplyLUT(plus1, b, WholeArea(b));
  EXPECT_EQ(At(b, 0, 0), Rgb(11, 21, 31, 77));
  EXPECT_EQ(At(b, 1, 0), Rgb(201, 101, 1, 5));

  // Blue +1, green +2, red +3 per channel table, 4th identity; master halves.
  std::array<TbeLUT, 4> ch;
  for (int i = 0; i < 256; ++i) {
    ch[0][i] = uint8_t(std::min(255, i + 1));
    ch[1][i] = uint8_t(std::min(255, i + 2));
    ch[2][i] = uint8_t(std::min(255, i + 3));
    ch[3][i] = uint8_t(i);
  }
  TbeLUT half;
  for (int i = 0; i < 256; ++i) half[i] = uint8_t(i / 2);
  ed.ApplyChannelLUTs(ch, half, WholeArea(b), b);
  EXPECT_EQ(At(b, 0, 0), Rgb((11 + 3) / 2, (21 + 2) / 2, (31 + 1) / 2, 77 / 2));
}

TEST(BitmapEditorTables, SixteenBitPixelsAreTwoPlainBytes) {
  Tbitmapeditor ed;
  TBitmap b(2, 1, pf16bit);
  uint8_t* p = b.ScanLine(0);
  p[0] = 0x12;
  p[1] = 0x34;
  p[2] = 0x00;
  p[3] = 0xFF;
  ed.Invert(b, WholeArea(b));
  EXPECT_EQ(p[0], 0xED);
  EXPECT_EQ(p[1], 0xCB);
  EXPECT_EQ(p[2], 0xFF);
  EXPECT_EQ(p[3], 0x00);
}

TEST(BitmapEditorResize, NearestTakesTruncatedSourcePositions) {
  Tbitmapeditor ed;
  TBitmap b(5, 3, pf24bit);
  Pattern(b);
  TBitmap orig;
  orig.Assign(b);
  ed.ResizeNearest(b, 2, 2);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 2);
  ASSERT_EQ(b.PixelFormat(), pf24bit);
  // fx = 2.5, fy = 1.5: columns 0 and 2, rows 0 and 1.
  EXPECT_EQ(At(b, 0, 0), At(orig, 0, 0));
  EXPECT_EQ(At(b, 1, 0), At(orig, 2, 0));
  EXPECT_EQ(At(b, 1, 1), At(orig, 2, 1));

  const uint64_t counter = b.ChangeCounter();
  ed.ResizeNearest(b, 2, 2);
  ed.ResizeNearest(b, 0, 5);
  EXPECT_EQ(b.ChangeCounter(), counter) << "same size or a side below 1 does nothing";
}

TEST(BitmapEditorBlend, PerByteModes) {
  const struct {
    int a, b, mode, weight, expected;
  } cases[] = {
      {200, 100, 5, 0, 78},     {200, 100, 5, 255, 200}, {200, 100, 1, 0, 190},  {200, 100, 0, 0, 100},
      {200, 100, 3, 0, 150},    {200, 100, 4, 0, 134},   {200, 100, 6, 0, 222},  {200, 100, 7, 0, 100},
      {100, 200, 7, 0, 100},    {200, 100, 15, 0, 100},  {200, 100, 16, 0, 200}, {200, 100, 0, 100, 139},
      {255, 255, 1, 0, 255},    {0, 0, 6, 0, 0},         {200, 100, 5, -3, 78},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tbitmapeditor::BlendBytes(c.a, c.b, c.mode, c.weight), c.expected)
        << "a " << c.a << " b " << c.b << " mode " << c.mode << " weight " << c.weight;
}

TbePixel Px(int r, int g, int b, int fourth = 0) { return TbePixel{{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(fourth)}}; }

TEST(BitmapEditorBlend, TintOverlayUsesTheGivenWeights) {
  // g = 33 + 56 + 11 = 100 with the default weights; per byte mode 4 with the
  // colour as base and the grey as top.
  const TbePixel r = Tbitmapeditor::BlendColors(Px(100, 100, 100), Px(0, 50, 200), 3, 2, 0);
  EXPECT_EQ(r, Px(39, 62, 134));
  // Weights of all-red pixels: W2 gives g = Round(200 x .12) = 24, W1 Round(22) = 22.
  EXPECT_NE(Tbitmapeditor::BlendColors(Px(200, 0, 0), Px(90, 90, 90), 3, 2, 0, kTintWeightsW2),
            Tbitmapeditor::BlendColors(Px(200, 0, 0), Px(90, 90, 90), 3, 2, 0, kTintWeightsW1));
  // Weight 255 keeps the base.
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(10, 20, 30, 40), Px(0, 50, 200), 4, 2, 255), Px(10, 20, 30, 40));
}

TEST(BitmapEditorBlend, TintOverlayTakesEachWeightedByteExactly) {
  // Over white the result is per-byte mode 4 of g: (g x 255 + (255 - g) g) div 255.
  // The products sit just off a half: 50 x .33f = 16.50000066 rounds to 17,
  // 50 x .11f = 5.49999997 to 5 (a single-precision product would land on
  // the half and round to even).
  const struct {
    TbePixel a;
    int expected;
  } cases[] = {
      {Px(0, 0, 50), 32},   // g 17
      {Px(0, 0, 250), 138}, // g 83
      {Px(50, 0, 0), 9},    // g 5
      {Px(250, 0, 0), 51},  // g 27
  };
  for (const auto& c : cases) {
    const int v = c.expected;
    EXPECT_EQ(Tbitmapeditor::BlendColors(c.a, Px(255, 255, 255), 3, 2, 0, kTintWeightsW1), Px(v, v, v))
        << int(c.a[2]) << "," << int(c.a[1]) << "," << int(c.a[0]);
  }
}

TEST(BitmapEditorBlend, TintWeightsAreMixedWideAndStoredOnce) {
  // RGB(2, 0, 1): x = 1/3, blue weight 1/3 x .33 + 2/3 x .36 = .35000002
  // stored (a mix rounded to single at every step gives .34999999). A blue
  // byte of 30 then weighs 10.5000007, grey 11, and over white
  // (11 x 255 + 244 x 11) div 255 = 21 (the weight .34999999 gives 10.4999998,
  // grey 10 and 19).
  Tbitmapeditor::SetTintWeights(RGB(2, 0, 1));
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(0, 0, 30), Px(255, 255, 255), 3, 2, 0), Px(21, 21, 21));
  Tbitmapeditor::SetTintWeights(RGB(0, 0, 255));  // W1 again for the tests that follow
}

TEST(BitmapEditorBlend, TintWeightsMixByTheColoursBlueShare) {
  const struct {
    TColor colour;
    std::array<float, 4> w;
  } cases[] = {{RGB(0, 0, 255), {0.33f, 0.56f, 0.11f, 0}},
               {RGB(255, 0, 0), {0.36f, 0.52f, 0.12f, 0}},
               {RGB(0, 0, 0), {0.36f, 0.52f, 0.12f, 0}},
               {RGB(100, 7, 100), {0.345f, 0.54f, 0.115f, 0}}};
  for (const auto& c : cases) {
    const TbeTintWeights t = Tbitmapeditor::SetTintWeights(c.colour);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(t.W[i], c.w[i], 1e-6) << std::hex << c.colour << " byte " << i;
      EXPECT_EQ(CurrentTintWeights().W[i], t.W[i]) << std::hex << c.colour << " byte " << i;
    }
  }
  Tbitmapeditor::SetTintWeights(RGB(0, 0, 255));  // W1 again for the tests that follow
}

TEST(BitmapEditorBlend, WholePixelModes) {
  // Mode 8: hue and value of the second, saturation of the first (0.5).
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(200, 100, 100), Px(0, 0, 255), 3, 8, 0), Px(128, 128, 255));
  // Mode 10: hue and saturation of the second, lightness of the first.
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(64, 0, 0), Px(0, 0, 255), 3, 10, 0), Px(0, 0, 64));
  // Mode 11: hue of the second only: a grey stays grey.
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(90, 90, 90), Px(0, 0, 255), 3, 11, 0), Px(90, 90, 90));
  // A weight mixes the whole-pixel result with the first, byte by byte.
  const TbePixel plain = Tbitmapeditor::BlendColors(Px(64, 0, 0), Px(0, 0, 255), 3, 10, 0);
  const TbePixel mixed = Tbitmapeditor::BlendColors(Px(64, 0, 0), Px(0, 0, 255), 3, 10, 100);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mixed[i], Tbitmapeditor::BlendBytes(Px(64, 0, 0)[i], plain[i], 0, 100)) << i;
  // The 4th byte keeps the first pixel's value.
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(64, 0, 0, 9), Px(0, 0, 255, 200), 4, 10, 0)[3], 9);
}

TEST(BitmapEditorBlend, WholePixelModesGiveAllColourBytesForShortPixels) {
  // For one- and two-byte pixels the whole-pixel result still holds all
  // three colour bytes; the weight mixes only the first byteCount of them,
  // and the 4th byte is the first pixel's.
  const TbePixel a = Px(40, 160, 90, 7), b = Px(200, 30, 120, 99);
  for (TBEBlendMode mode = 8; mode <= 14; ++mode) {
    const TbePixel x = Tbitmapeditor::BlendColors(a, b, 3, mode, 0);
    ASSERT_TRUE(x[1] != a[1] || x[2] != a[2]) << "mode " << mode << " must change a byte past the first";
    for (int byteCount : {1, 2}) {
      for (int weight : {0, 100}) {
        const TbePixel r = Tbitmapeditor::BlendColors(a, b, byteCount, mode, weight);
        for (int i = 0; i < 3; ++i) {
          const int expected = i < byteCount && weight > 0 ? Tbitmapeditor::BlendBytes(a[i], x[i], 0, weight) : x[i];
          EXPECT_EQ(r[i], expected) << "mode " << mode << " bytes " << byteCount << " weight " << weight << " byte " << i;
        }
        EXPECT_EQ(r[3], a[3]) << "mode " << mode;
      }
    }
  }
}

TEST(BitmapEditorBlend, LumaRecombinationKeepsTheFirstPixelsLuma) {
  // Mode 13 of a grey with a saturated colour: chroma of the hue blend of a
  // grey (no chroma), luma of the grey: the grey itself.
  EXPECT_EQ(Tbitmapeditor::BlendColors(Px(120, 120, 120), Px(255, 0, 0), 3, 13, 0), Px(120, 120, 120));
  // Mode 12 on equal pixels gives back the pixel within the rounding of YCbCr.
  const TbePixel r = Tbitmapeditor::BlendColors(Px(200, 100, 50), Px(200, 100, 50), 3, 12, 0);
  EXPECT_NEAR(r[2], 200 * 125 / 126.0, 2);
}

TEST(BitmapEditorBlend, SoftColourMixIsComputedWide) {
  // The weight w is a single; the mix A (1 - w) + X w is not: for these
  // pairs it lies within a single's rounding of a half.
  const struct {
    TbePixel a, b;
    int byte, expected;
  } cases[] = {
      {Px(234, 174, 12), Px(122, 111, 135), 0, 53},
      {Px(28, 28, 82), Px(255, 25, 34), 1, 37},
  };
  for (const auto& c : cases) EXPECT_EQ(BlendSoftColorHSL(c.a, c.b)[size_t(c.byte)], c.expected) << "byte " << c.byte;
}

TEST(BitmapEditorBlend, Recombinations) {
  // Y(original) = 125, Y(new) = 100: each byte x 125 / 101.
  EXPECT_EQ(PreserveLuminance(Px(200, 100, 50), Px(100, 100, 100, 7)), Px(124, 124, 124, 7));
  // Same lightness and saturation: the soft colour blend is the colour.
  EXPECT_EQ(BlendSoftColorHSL(Px(0, 255, 0), Px(255, 0, 0)), Px(255, 0, 0));
  // A far lightness gives no weight: the first pixel stays.
  EXPECT_EQ(BlendSoftColorHSL(Px(10, 10, 10), Px(255, 255, 200)), Px(10, 10, 10));
  EXPECT_EQ(BeLuminance(255, 80, 110), 136) << "135.5 rounds to even";
  EXPECT_EQ(BeLuminance(0, 0, 5), 0) << "0.5 rounds to even";
}

TEST(BitmapEditorWalk, ParallelBandsGiveTheSingleThreadResult) {
  TBitmap a(613, 411, pf32bit);
  Pattern(a);
  TBitmap b;
  b.Assign(a);
  Tbitmapeditor ed;
  const auto run = [&](TBitmap& x) {
    ed.Saturate(x, {3, 5, 600, 400}, 90);
    ed.BlendColor(x, {0, 0, 700, 700}, 10, 200, RGB(30, 160, 220));
    ed.HueSaturation(x, WholeArea(x), 33, 0.2f, -0.05f);
    ed.ResizeNearest(x, 500, 333);
  };
  run(a);
  {
    TParallelLimit one(1);
    run(b);
  }
  ASSERT_EQ(a.Width(), b.Width());
  for (int y = 0; y < a.Height(); ++y)
    ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 4)) << "row " << y;
}

}  // namespace
