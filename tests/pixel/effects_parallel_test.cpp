// Effects, adjustments and transforms walk their rows in bands on all cores;
// each must give exactly the picture that one thread gives.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include "effect_test_util.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

// One instance serves every operation lambda and both tests; lambdas reach it as a namespace-scope
// global, so nothing of it is captured.
Tmypix pix;

// Big enough for several bands of the parallel loop.
constexpr int kW = 512, kH = 400;

// A named effect that changes a picture in place; the name is printed with any failed expectation
// so the failing effect can be found in the list.
struct Operation {
  const char* name;
  std::function<void(TBitmap&)> run;
};

// Builds the list afresh on each call; overlay, relief and ramp are static, so the lambdas refer
// to them directly rather than capturing copies, and each call refills them with the same content
// before any lambda runs.
std::vector<Operation> Operations() {
  static TBitmap overlay, relief;
  Colourful(overlay, kW, kH);
  Solid(relief, kW, kH, 0, 0, 0);
  // The relief's red channel is (x * y) & 255 and its green and blue are 0, so it varies across
  // every band; e.g. (20, 13) gives 260 & 255 = 4.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) Put(relief, x, y, (x * y) & 255, 0, 0);
  static TGradientRamp ramp;
  // Entry i holds i / 2, 255 - i and i, so entry 100 holds 50, 155, 100; every entry differs, so a
  // misread index would change the picture.
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = TRGBTriple{uint8_t(i / 2), uint8_t(255 - i), uint8_t(i)};
  // With kW = 512 and kH = 400 this is 505 and 395; most effects start at (3, 2), so rows and
  // columns outside the rectangle must come out untouched under both thread counts.
  const int r = kW - 7, b = kH - 5;  // a rectangle short of the edges
  return {
      {"GammaRGB", [=](TBitmap& p) { pix.GammaRGB(p, 3, 2, r, b, 2.2, 1.4, 2.4, 2.6); }},
      {"Grayscale", [=](TBitmap& p) { pix.Grayscale(p, 3, 2, r, b, 0.3, 0.6); }},
      {"GrayscaleAverage", [=](TBitmap& p) { pix.GrayscaleAverage(p, 3, 2, r, b); }},
      {"LevelsPerChannel", [=](TBitmap& p) { pix.ApplyLevelsPerChannel(p, 3, 2, r, b, 10, 200, 30, 220, 0, 128); }},
      {"LevelsCyan", [=](TBitmap& p) { pix.ApplyLevelsCommon(p, 3, 2, r, b, 20, 180, 4); }},
      {"AutoColors", [=](TBitmap& p) { pix.AutoColors(p, 3, 2, r, b, 80, false, nullptr); }},
      {"AutoContrast", [=](TBitmap& p) { pix.AutoContrast(p, 3, 2, r, b, 100, false, nullptr); }},
      {"ContrastSelective", [=](TBitmap& p) { pix.Contrast(0, 120, p, 3, 2, r, b, 90, true, 30, 0.5, 0.2); }},
      {"ContrastLuma", [=](TBitmap& p) { pix.Contrast(1, 120, p, 3, 2, r, b, 90); }},
      {"BrightnessLightness", [=](TBitmap& p) { pix.Brightness(2, 0, p, 3, 2, r, b, 120); }},
      {"ShadowsMidtonesHighlights", [=](TBitmap& p) { pix.ShadowsMidtonesHighlights(1, p, 3, 2, r, b, 30, 60, -40); }},
      {"Saturation", [=](TBitmap& p) { pix.Saturation(p, 3, 2, r, b, 40, -20, 70, true, 200, 0.4, 0.1); }},
      {"HueSaturation", [=](TBitmap& p) { pix.HueSaturation(p, 3, 2, r, b, 40, 10, 30); }},
      {"ReplaceColor", [=](TBitmap& p) { pix.ReplaceColor(p, 3, 2, r, b, RGB(200, 60, 30), RGB(20, 90, 240), 0.4); }},
      {"ThresholdRed", [=](TBitmap& p) { pix.ThresholdRed(p, 50, 180, 3, 2, r, b); }},
      {"PixelOperationSaturation", [=](TBitmap& p) { pix.PixelOperation(3, p, 3, 2, r, b, 40); }},
      {"PixelOperationHue", [=](TBitmap& p) { pix.PixelOperation(17, p, 3, 2, r, b, 70); }},
      {"ColorOverlayLab", [=](TBitmap& p) { pix.ColorOverlay(p, 3, 2, r, b, RGB(30, 200, 90), 70, 3, true, 0); }},
      {"ColorOverlayHsv", [=](TBitmap& p) { pix.ColorOverlay(p, 3, 2, r, b, RGB(30, 200, 90), 70, 9, true, 3); }},
      {"ColorOverlayWholePixel",
       [=](TBitmap& p) { pix.ColorOverlay(p, 3, 2, r, b, RGB(30, 200, 90), 60, 7, false, 0); }},
      {"EnhanceColors", [=](TBitmap& p) { pix.EnhanceImage(3, 70, p, 3, 2, r, b); }},
      {"BoostColors", [=](TBitmap& p) { pix.BoostColors(4, p, 0.3, 3, 2, r, b, 80); }},
      {"ColorizeLuma", [=](TBitmap& p) { pix.Colorize(4, 90, p, 3, 2, r, b, RGB(200, 120, 40)); }},
      {"ColorizeByGradient", [=](TBitmap& p) { pix.ColorizeByGradient(p, 5, 20, 3, 2, r, b, ramp); }},
      {"ColorizeFourColors", [=](TBitmap& p) { pix.ColorizeFourColors(p, 3, 2, r, b, RGB(40, 90, 200)); }},
      {"SepiaStudio", [=](TBitmap& p) { pix.SepiaStudio(2, 80, 10, -5, p, 3, 2, r, b); }},
      {"InvertChannels", [=](TBitmap& p) { pix.InvertChannels(5, p, 3, 2, r, b); }},
      {"ColorTwisting", [=](TBitmap& p) { pix.ColorTwisting(p, 3, 2, r, b, {200, 40, 15, 0, 255, 30, -20, 10, 270}); }},
      {"TintByLuminance", [=](TBitmap& p) { pix.TintByLuminance(RGB(220, 30, 60), p, 3, 2, r, b); }},
      {"Dissolvence", [=](TBitmap& p) { pix.Dissolvence(overlay, p, 0, 0, 3, 2, r, b, 10, 80, 4); }},
      {"ApplyMethodDirectional",
       [=](TBitmap& p) { pix.ApplyMethodDirectional(0, relief, p, 0.5, 3, 2, r, b, 3, 2, r, b, 5); }},
      {"LightEllipse",
       [=](TBitmap& p) { pix.LightEffect(0, p, 3, 2, r, b, 80, 250, 190, 90, 160, 1, 1, 30, RGB(255, 200, 0), 0.3); }},
      {"LightRay",
       [=](TBitmap& p) { pix.LightEffect(1, p, 3, 2, r, b, 120, 250, 190, 1, 2, 6, 40, -25, RGB(0, 200, 255), 0.2); }},
      {"FilterSim",
       [=](TBitmap& p) {
         // Fresh locals in each run, so the single-thread and the parallel run hand FilterSim the
         // same starting values.
         std::string d, n, c;
         TColor colour;
         pix.FilterSim(d, n, c, colour, p, 3, 2, r, b, 80, false, 0, 27);
       }},
      {"SplitLight", [=](TBitmap& p) { pix.SplitLight(p, 3, 2, r, b, 4, 0.5); }},
      {"ShadeByMask", [=](TBitmap& p) { pix.ShadeByMask(p, relief, 60, 1); }},
      {"MakeBevelMask", [=](TBitmap& p) { pix.MakeBevelMask(p, overlay, 5, -3, 50); }},
      {"FlipVertical", [](TBitmap& p) { pix.FlipVertical(p); }},
      {"FlipHorizontal", [](TBitmap& p) { pix.FlipHorizontal(p); }},
      {"MirrorTopToBottom", [](TBitmap& p) { pix.MirrorTopToBottom(p); }},
      {"MirrorRightToLeft", [](TBitmap& p) { pix.MirrorRightToLeft(p); }},
      {"RotateNearest", [](TBitmap& p) { pix.Rotate(p, true, 0.5, kW / 2, kH / 2); }},
      {"RotateSmooth", [](TBitmap& p) { pix.RotateSmooth(p, true, -0.3, kW / 2, kH / 2); }},
      {"Skew", [](TBitmap& p) { pix.Skew(p, true, -0.4); }},
      {"Sharpen", [=](TBitmap& p) { pix.Sharpen(p, 3, 2, r, b, 80, 20); }},
      {"SmoothNeighbours", [=](TBitmap& p) { pix.SmoothNeighbours(p, 15, 3, 2, r, b); }},
      {"Soften", [=](TBitmap& p) { pix.Soften(p, 3, 2, r, b, 40); }},
      {"Median", [=](TBitmap& p) { pix.MorphologyFilter(0, 60, p, 3, 2, r, b); }},
      {"Dilate", [=](TBitmap& p) { pix.MorphologyFilter(2, 100, p, 3, 2, r, b); }},
      {"OilPaint", [=](TBitmap& p) { pix.OilPaint(0, p, 3, 2, r, b); }},
      {"UnsharpMask", [=](TBitmap& p) { pix.UnsharpMask(p, 3, 2, r, b, 2.5, 3, 0, false); }},
      {"UnsharpMaskThreshold", [=](TBitmap& p) { pix.UnsharpMask(p, 3, 2, r, b, 2.5, 3, 20, true); }},
      {"RemoveNoise", [=](TBitmap& p) { pix.RemoveNoise(p, 3, 2, r, b, 3); }},
      {"RemovePixelNoise", [=](TBitmap& p) { pix.RemovePixelNoise(p, 3, 2, r, b, 3, true); }},
      {"RemoveChromaNoise", [=](TBitmap& p) { pix.RemoveChromaNoise(p, 3, 2, r, b); }},
      {"AddColorNoise",
       [=](TBitmap& p) {
         // Reseeding inside the lambda gives both runs the same random sequence; without it the
         // parallel run would go on from where the single-thread run left the generator. The equal
         // results then show that the draws are consumed in the same order however the rows are
         // split into bands.
         SetRandSeed(5);
         pix.AddColorNoise(p, 3, 2, r, b, 40);
       }},
      {"Glass", [=](TBitmap& p) { pix.Glass(p, 3, 2, r, b, 8, 14); }},
      {"Ripple", [=](TBitmap& p) { pix.Ripple(p, 12, 3, 2, r, b, 0); }},
      {"Wave", [=](TBitmap& p) { pix.Wave(p, 0, 0, kW, kH, 9, 25, true); }},
      {"WaveXY", [=](TBitmap& p) { pix.WaveXY(p, 0, 0, kW, kH, 7, 20, 30, true); }},
      {"Whirlpool", [](TBitmap& p) { pix.Whirlpool(p, true, -2.5); }},
      {"FishEye", [](TBitmap& p) { pix.FishEye(p, 0.6); }},
      {"Spray",
       [=](TBitmap& p) {
         // Same reseeding as for AddColorNoise, so both runs of Spray draw the same numbers.
         SetRandSeed(9);
         pix.Spray(p, 3, 2, r, b, 6);
       }},
      {"PixelShift", [=](TBitmap& p) { pix.PixelShift(3, 4, -3, p, 3, 2, r, b, 0); }},
      {"Bumping", [=](TBitmap& p) { pix.PixelShift(100, 2, 2, p, 3, 2, r, b, 1.5); }},
      {"Mosaic", [=](TBitmap& p) { pix.Mosaic(p, 7, 3, 2, r, b); }},
      {"Tiles", [](TBitmap& p) { pix.Tiles(p, 3, false, 6); }},
      {"MakeSeamless", [](TBitmap& p) { pix.MakeSeamless(p, 30); }},
      {"Emboss", [=](TBitmap& p) { pix.Emboss(p, 2, 1, 3, 2, r, b); }},
      {"Erosion", [=](TBitmap& p) { pix.Erosion(0, p, 3, 2, r, b, 60); }},
      {"ErosionVertical", [=](TBitmap& p) { pix.Erosion(5, p, 3, 2, r, b, 30); }},
      {"Trace", [=](TBitmap& p) { pix.Trace(p, 3, 2, r, b, 40, 12, 1); }},
      {"Texturize", [=](TBitmap& p) { pix.Texturize(9, p, relief, 70, 3, 2, r, b); }},
      {"BlendBitmap", [](TBitmap& p) { pix.BlendBitmap(pbmCOverlay, relief, p, 5, -3, 20); }},
      {"BlendBitmapByHue",
       [=](TBitmap& p) { pix.BlendBitmapByHue(pbmNormal, relief, p, {3, 2, r, b}, 2, 1, 0.25, 300.0, 1.0); }},
      {"SmoothEllipse",
       [](TBitmap& p) {
         // Set in each run because single and many are separate bitmaps, each with its own canvas.
         p.Canvas().Pen = {RGB(250, 20, 90), 6, psSolid, pmCopy};
         pix.DrawEllipse(p, 20, 30, kW - 40, kH - 10, bsClear, RGB(250, 20, 90), clBlack);
       }},
      {"TextLayer",
       [](TBitmap& p) {
         // The text is drawn into the picture itself, so this also checks that rendering the layer
         // in bands matches one thread.
         pix.RenderTextLayer(p, 0, true, "Parallel text", "Liberation Sans", 0, RGB(10, 20, 200), 20, 40, 90, 0, 0, 0,
                             0, 0.1);
       }},
  };
}

// Each operation runs on two copies of the same colourful picture, once limited to one thread and
// once with the default count, and the results must match byte for byte; skipped where only one
// thread exists, since both runs would be the same.
TEST(EffectsInParallel, SameResultAsOneThread) {
  if (ParallelThreadCount() < 2) GTEST_SKIP() << "one core only: nothing runs in parallel here";
  TBitmap original;
  Colourful(original, kW, kH);
  for (const Operation& op : Operations()) {
    TBitmap single, many;
    single.Assign(original);
    many.Assign(original);
    {
      // The braces bound the limit's lifetime so it ends before op.run(many); were the parallel
      // run inside them, both runs would use one thread and the comparison would prove nothing.
      TParallelLimit one(1);
      op.run(single);
    }
    op.run(many);
    // An effect that leaves the picture as it was would match trivially, so each one must change
    // something for the next check to mean anything.
    EXPECT_FALSE(SamePixels(single, original)) << op.name << " changed nothing: the comparison would prove nothing";
    // SamePixels compares every pixel byte within the width and ignores row padding; there is no
    // tolerance, so any rounding that depends on band order fails here.
    EXPECT_TRUE(SamePixels(many, single)) << op.name;
  }
}

// Reductions over rows, the histogram percentiles and the mean brightness, must sum the bands to
// exactly the single-thread values.
TEST(EffectsInParallel, SumsAreTheSameAsOneThread) {
  if (ParallelThreadCount() < 2) GTEST_SKIP() << "one core only: nothing runs in parallel here";
  TBitmap pic;
  Colourful(pic, kW, kH);
  THistogramPercentiles single, many;
  int meanSingle = 0;
  {
    TParallelLimit one(1);
    // The rectangle leaves out the first row and column and ends one short of the right and bottom
    // edges, so a band that reads the wrong rows would change the totals.
    pix.HistogramPercentiles(pic, 1, 1, kW - 1, kH - 1, single);
    meanSingle = pix.MeanBrightness(pic, 1, 1, kW - 1, kH - 1);
  }
  pix.HistogramPercentiles(pic, 1, 1, kW - 1, kH - 1, many);
  // Compares whole THistogramPercentiles values with their own operator==, so every percentile
  // must agree, not just a sample of them.
  EXPECT_EQ(many, single);
  EXPECT_EQ(pix.MeanBrightness(pic, 1, 1, kW - 1, kH - 1), meanSingle);
}

}  // namespace
