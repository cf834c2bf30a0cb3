// Drawing 32-bit and side-by-side layers, merging layers, and the bitmap
// blends of the effects.
#include <gtest/gtest.h>

#include <cstring>

#include "pixel/pixlib.h"
#include "pixel_test_util.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

Tmypix pix;

TEST(LayerDrawing, PixelTransparencyWeighsTheBase) {
  BuildBlendTables();
  TBitmap pic(4, 1, pf24bit);
  Fill(pic, 100, 100, 100);
  TBitmap layer(4, 1, pf32bit);
  Put(layer, 0, 0, 200, 200, 200, 0);    // opaque: the top colour
  Put(layer, 1, 0, 200, 200, 200, 255);  // invisible: skipped
  Put(layer, 2, 0, 200, 200, 200, 51);   // w = 0.2: (100 - 200) x 0.2 + 200 = 180
  Put(layer, 3, 0, 200, 0, 255, 102);    // w = 0.4: 160, 40, 193
  pix.DrawLayer(pic, layer, 0, 0, 0, pbmNormal, true);
  EXPECT_EQ(At(pic, 0, 0), Grey(200));
  EXPECT_EQ(At(pic, 1, 0), Grey(100));
  EXPECT_EQ(At(pic, 2, 0), Grey(180));
  EXPECT_EQ(At(pic, 3, 0), Rgb(160, 40, 193));
}

TEST(LayerDrawing, WithoutPixelTransparencyTheModeIsNormalAndOnlyInvisiblePixelsAreSkipped) {
  BuildBlendTables();
  TBitmap pic(3, 1, pf24bit);
  Fill(pic, 100, 100, 100);
  TBitmap layer(3, 1, pf32bit);
  Put(layer, 0, 0, 200, 200, 200, 128);
  Put(layer, 1, 0, 200, 200, 200, 255);
  Put(layer, 2, 0, 200, 200, 200, 0);
  // Multiply is ignored; the layer transparency 25 % gives w = 0.25: 175.
  pix.DrawLayer(pic, layer, 25, 0, 0, pbmMultiply, false);
  EXPECT_EQ(At(pic, 0, 0), Grey(175));
  EXPECT_EQ(At(pic, 1, 0), Grey(100));
  EXPECT_EQ(At(pic, 2, 0), Grey(175));
}

TEST(LayerDrawing, TableModesAndFormulaModes) {
  BuildBlendTables();
  const struct {
    int mode, top, base, expected;
  } cases[] = {
      {pbmMultiply, 128, 127, 64},   // through the table
      {pbmScreen, 127, 128, 192},    // through the table
      {pbmHardLight, 128, 127, 127}, // per pixel
      {pbmStamp, 127, 128, 126},     // per pixel
      {pbmOverlay, 255, 128, 191},   // whole pixel on greys
  };
  for (const auto& c : cases) {
    TBitmap pic(1, 1, pf24bit);
    Fill(pic, c.base, c.base, c.base);
    TBitmap layer(1, 1, pf32bit);
    Put(layer, 0, 0, c.top, c.top, c.top, 0);
    pix.DrawLayer(pic, layer, 0, 0, 0, c.mode, true);
    EXPECT_EQ(At(pic, 0, 0), Grey(c.expected)) << "mode " << c.mode;
  }
}

// A layer without a 4th byte is drawn as opaque, and a table mode drawn
// before start-up has built the shared tables gives the values of the tables.
TEST(LayerDrawing, TwentyFourBitLayersAndDrawingBeforeTheTablesAreBuilt) {
  for (bool tablesBuilt : {true, false}) {
    if (tablesBuilt)
      BuildBlendTables();
    else
      ReleaseBlendTables();
    TBitmap pic(3, 1, pf24bit);
    Fill(pic, 127, 127, 127);
    TBitmap layer(3, 1, pf24bit);
    Put(layer, 0, 0, 128, 128, 128);
    Put(layer, 1, 0, 255, 0, 2);
    Put(layer, 2, 0, 0, 0, 0);
    pix.DrawLayer(pic, layer, 0, 0, 0, pbmMultiply, true);
    // Multiply: rounded T x 127 / 255 per channel.
    EXPECT_EQ(At(pic, 0, 0), Grey(64)) << tablesBuilt;
    EXPECT_EQ(At(pic, 1, 0), Rgb(127, 0, 1)) << tablesBuilt;
    EXPECT_EQ(At(pic, 2, 0), Grey(0)) << tablesBuilt;
  }
  BuildBlendTables();
}

TEST(LayerDrawing, ClipsAtThePictureEdges) {
  TBitmap pic(3, 2, pf24bit);
  Fill(pic, 0, 0, 0);
  TBitmap layer(12, 1, pf32bit);
  for (int x = 0; x < 12; ++x) Put(layer, x, 0, x * 10, 0, 0, 0);
  pix.DrawLayer(pic, layer, 0, -10, 1, pbmNormal, true);
  EXPECT_EQ(At(pic, 0, 1), Rgb(100, 0, 0));  // layer column 10
  EXPECT_EQ(At(pic, 1, 1), Rgb(110, 0, 0));
  EXPECT_EQ(At(pic, 2, 1), Grey(0));
  EXPECT_EQ(At(pic, 0, 0), Grey(0));
  pix.DrawLayer(pic, layer, 0, 3, 0, pbmNormal, true);   // right of the picture
  pix.DrawLayer(pic, layer, 0, -12, 0, pbmNormal, true); // left of it
  pix.DrawLayer(pic, layer, 0, 0, 2, pbmNormal, true);   // below it
  EXPECT_EQ(At(pic, 0, 0), Grey(0));
  EXPECT_EQ(At(pic, 2, 1), Grey(0));
}

TEST(LayerDrawing, SideBySideLayerReadsTransparencyFromTheRightHalf) {
  TBitmap pic(2, 1, pf24bit);
  Fill(pic, 100, 100, 100);
  TBitmap layer(4, 1, pf24bit);  // W = 2
  Put(layer, 0, 0, 200, 200, 200);
  Put(layer, 1, 0, 200, 200, 200);
  Put(layer, 2, 0, 51, 0, 0);     // red byte 51: w = 0.2
  Put(layer, 3, 0, 255, 0, 0);    // invisible
  pix.DrawSideBySideLayer(pic, layer, 0, 0, 0, pbmNormal, true);
  EXPECT_EQ(At(pic, 0, 0), Grey(180));
  EXPECT_EQ(At(pic, 1, 0), Grey(100));
}

TEST(LayerDrawing, MergeOverInvisibleAndOpaqueTargetPixels) {
  TBitmap target(3, 1, pf32bit);
  Put(target, 0, 0, 100, 100, 100, 255);  // invisible
  Put(target, 1, 0, 100, 100, 100, 0);    // opaque
  Put(target, 2, 0, 101, 101, 101, 100);
  TBitmap source(3, 1, pf32bit);
  Put(source, 0, 0, 200, 200, 200, 51);
  Put(source, 1, 0, 200, 200, 200, 51);
  Put(source, 2, 0, 200, 200, 200, 0);
  // Opacity 100: q = 0, k = round(51 / 2.55) = 20 for s = 51.
  TBitmap t1;
  t1.Assign(target);
  pix.MergeLayers32(t1, source, 0, 0, 0, 0, 100, pbmNormal);
  EXPECT_EQ(At(t1, 0, 0), Grey(200, 91));  // (255 x 20 + 80 x 51) div 100 = 91
  EXPECT_EQ(At(t1, 1, 0), Grey(180, 0));   // 20 % toward the target, 4th byte stays 0
  // Opacity 50, s = 0: q = 0.5, k = 50; 150.5 -> 150; (100 x 50) div 100 = 50.
  TBitmap t2;
  t2.Assign(target);
  pix.MergeLayers32(t2, source, 0, 0, 0, 0, 50, pbmNormal);
  EXPECT_EQ(At(t2, 2, 0), Grey(150, 50));
  // Opacity 0: k = 100, visible target colours stay.
  TBitmap t3;
  t3.Assign(target);
  pix.MergeLayers32(t3, source, 0, 0, 0, 0, 0, pbmNormal);
  EXPECT_EQ(At(t3, 1, 0), Grey(100, 0));
  EXPECT_EQ(At(t3, 2, 0), Grey(101, 100));  // (100 x 100 + 0) div 100
  EXPECT_EQ(At(t3, 0, 0), Grey(200, 255));  // invisible target takes the source colour
}

TEST(LayerDrawing, MergeUsesCanvasPositions) {
  TBitmap target(3, 1, pf32bit);
  Fill(target, 0, 0, 0, 0);
  TBitmap source(2, 1, pf32bit);
  Put(source, 0, 0, 10, 10, 10, 0);
  Put(source, 1, 0, 20, 20, 20, 0);
  // Source at canvas 5, target at canvas 4: source column 0 lands on target column 1.
  pix.MergeLayers32(target, source, 4, 0, 5, 0, 100, pbmNormal);
  EXPECT_EQ(At(target, 0, 0), Grey(0));
  EXPECT_EQ(At(target, 1, 0), Grey(10));
  EXPECT_EQ(At(target, 2, 0), Grey(20));
}

TEST(LayerDrawing, BlendBitmapAndClippedBlend) {
  TBitmap pic(3, 3, pf24bit);
  Fill(pic, 100, 100, 100);
  TBitmap src(2, 2, pf24bit);
  Fill(src, 200, 0, 51);
  pix.BlendBitmap(pbmNormal, src, pic, -1, 2, 50);  // only source (1, 0) lands, on (0, 2)
  EXPECT_EQ(At(pic, 0, 2), Rgb(150, 50, 76));  // 75.5 -> 76
  EXPECT_EQ(At(pic, 1, 2), Grey(100));
  EXPECT_EQ(At(pic, 0, 1), Grey(100));

  TBitmap pic2(3, 3, pf24bit);
  Fill(pic2, 100, 100, 100);
  pix.BlendBitmapClipped(pbmNormal, src, pic2, 0, 0, 1, 1, 3, 3, 0.5);  // clip leaves only (1, 1)
  EXPECT_EQ(At(pic2, 1, 1), Rgb(150, 50, 76));
  EXPECT_EQ(At(pic2, 0, 0), Grey(100));
  EXPECT_EQ(At(pic2, 2, 2), Grey(100));  // beyond the source
}

TEST(LayerDrawing, BlendByHueWeighsByTheHueWindow) {
  TBitmap pic(3, 1, pf24bit);
  Put(pic, 0, 0, 255, 0, 0);    // hue 0
  Put(pic, 1, 0, 0, 255, 255);  // hue 180
  Put(pic, 2, 0, 255, 255, 0);  // hue 60
  TBitmap processed(3, 1, pf24bit);
  Fill(processed, 0, 0, 255);
  TBitmap a;
  a.Assign(pic);
  // Target 0, tolerance 1: a 1-degree window; hue 0 weighs 1, hue 180 weighs 0.
  pix.BlendBitmapByHue(pbmNormal, processed, a, {0, 0, 3, 1}, 0, 0, 1.0, 0, 0);
  EXPECT_EQ(At(a, 0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(At(a, 1, 0), Rgb(0, 255, 255));
  // Target 120 with a 90-degree half-width (tolerance 51/140): hue 60 is a
  // sixth into the window 30..210, sin(pi/6) = 0.5 -> 50 % transparency.
  TBitmap b;
  b.Assign(pic);
  pix.BlendBitmapByHue(pbmNormal, processed, b, {0, 0, 3, 1}, 0, 0, 51.0 / 140.0, 120, 0);
  EXPECT_EQ(At(b, 2, 0), Grey(128));  // 127.5 -> 128 in every channel
}

TEST(LayerDrawing, ApplyMethodAverageAndDissolve) {
  TBitmap pic(2, 2, pf24bit);
  Fill(pic, 100, 100, 100);
  TBitmap filtered(2, 1, pf24bit);  // the rectangle is clipped to it
  Fill(filtered, 200, 200, 200);
  pix.ApplyMethodUniform(0, filtered, pic, 0, 0, 2, 2, 25);
  EXPECT_EQ(At(pic, 0, 0), Grey(175));
  EXPECT_EQ(At(pic, 1, 1), Grey(100));

  TBitmap all;
  all.Assign(pic);
  pix.ApplyMethodUniform(-1, filtered, all, 0, 0, 2, 2, 0);  // always below 100
  EXPECT_EQ(At(all, 0, 0), Grey(200));
  EXPECT_EQ(At(all, 1, 0), Grey(200));
  TBitmap none;
  none.Assign(pic);
  pix.ApplyMethodUniform(-1, filtered, none, 0, 0, 2, 2, 100);  // never below 0
  EXPECT_EQ(At(none, 0, 0), Grey(175));
}

}  // namespace

namespace {

// Every pixel of a layer draw and of a merge depends only on its own pair of
// pixels, so bands on all cores must give what one thread gives.
TEST(LayerDrawing, ManyThreadsGiveWhatOneThreadGives) {
  BuildBlendTables();
  constexpr int kW = 301, kH = 257;
  TBitmap base(kW, kH, pf24bit), layer(kW, kH, pf32bit), target(kW, kH, pf32bit);
  uint32_t seed = 12345;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (TBitmap* b : {&base, &layer, &target}) {
    const int bpp = b->PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < kH; ++y) {
      uint8_t* p = b->ScanLine(y);
      for (int x = 0; x < kW * bpp; ++x) p[x] = next();
    }
  }
  for (TPixelBlendMode mode : {pbmNormal, pbmMultiply}) {
    TBitmap one, many, mergedOne, mergedMany;
    one.Assign(base);
    many.Assign(base);
    mergedOne.Assign(target);
    mergedMany.Assign(target);
    {
      TParallelLimit single(1);
      pix.DrawLayer(one, layer, 30, 7, -5, mode, true);
      pix.MergeLayers32(mergedOne, layer, 3, 9, 0, 0, 70, mode);
    }
    pix.DrawLayer(many, layer, 30, 7, -5, mode, true);
    pix.MergeLayers32(mergedMany, layer, 3, 9, 0, 0, 70, mode);
    for (int y = 0; y < kH; ++y) {
      ASSERT_EQ(0, std::memcmp(one.ScanLine(y), many.ScanLine(y), size_t(kW) * 3)) << "draw, row " << y;
      ASSERT_EQ(0, std::memcmp(mergedOne.ScanLine(y), mergedMany.ScanLine(y), size_t(kW) * 4)) << "merge, row " << y;
    }
    // The draw changed something, so the comparison is not between two copies of the base.
    EXPECT_NE(0, std::memcmp(one.ScanLine(100), base.ScanLine(100), size_t(kW) * 3));
  }
}

}  // namespace
