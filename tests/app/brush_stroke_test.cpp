// The brush stroke without a window: the retouch operations of each paint
// source on a table of pixels, the brush mask and its rotation, the layer
// transparency curve, the dab operations of the four brush tools, and the
// stroke loop driven by a scripted cursor (dab placement, still cursor,
// large steps, selection, layer); and the stroke's thread stopped while it
// waits for the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "app/brush_stroke.h"
#include "app/retouch_operations.h"
#include "app_fixtures.h"
#include "layers_fixture.h"
#include "platform/main_thread.h"
#include "platform/parallel.h"

namespace {

using layertest::Fill24;
using layertest::Fill32;
using layertest::PixelAt;
using layertest::Rgb;

// --- Retouch operations -------------------------------------------------------------------

TEST(RetouchOperationsTest, EachPaintSourceChangesAPixelByItsFormula) {
  Tmypix pix;
  TGradientRamp ramp{};
  ramp[116] = TRGBTriple{30, 20, 10};  // blue, green, red: the colour of grey 116
  const TRetouchPixel p{200, 100, 50};
  const struct {
    int source;
    TRetouchOperation operation;  // the table's entry for the paint source
    double amount;
    TRetouchPixel expected;
    const char* why;
    int brush = 0;
  } cases[] = {
      {psTexture, RetouchTexture, 100, {40, 50, 60}, "brush 0, amount 100: x = 100, transparency 0 gives the texel"},
      {psTexture, RetouchTexture, 100, {200, 100, 50}, "brush 255: x = 0, transparency 100 keeps the pixel", 255},
      {psRedEye, RedEyePixel, 0, {107, 107, 107}, "grey eye: g = 107 in every channel"},
      {psBrightness, RetouchBrightness, 20, {206, 109, 56}, "(2 (255 - c) a c div 255 + 255 c) div 255"},
      {psSaturation, RetouchSaturation, 50, {242, 92, 16}, "avg 117; 241.5 -> 242, 91.5 -> 92, 16.5 -> 16"},
      {psContrast, RetouchContrast, -50, {164, 114, 88}, "163.5 -> 164, 113.5 -> 114, 88.5 -> 88"},
      {psRed, RetouchRed, 60, {255, 100, 50}, "clamped"},
      {psGreen, RetouchGreen, -30.4, {200, 70, 50}, "69.6 rounds to 70"},
      {psBlue, RetouchBlue, 10.5, {200, 100, 60}, "60.5 rounds to the even 60"},
      {psYellow, RetouchYellow, 20, {200, 100, 30}, "C 0, M 100, Y 150 + 20, K 55"},
      {psMagenta, RetouchMagenta, -120, {200, 200, 50}, "M clamped to 0"},
      {psCyan, RetouchCyan, 250, {0, 100, 50}, "C + K above 254 gives 0"},
      {psGradientReplace, RetouchGradient, 100, {10, 20, 30}, "the map's colour of grey 116 at transparency 0"},
      {psLocalGradient, RetouchGradient, 100, {10, 20, 30}, "the same gradient operation"},
      {psGlobalGradient, RetouchGradient, 0, {200, 100, 50}, "transparency 100 keeps the pixel"},
  };
  EXPECT_EQ(RetouchOperations[psColor], nullptr) << "colour paint is no retouch operation";
  for (const auto& c : cases) {
    TRetouchContext context;
    context.Amount = c.amount;
    context.EyeColor = RGB(128, 128, 128);
    context.Texel = {40, 50, 60};
    context.BrushValue = c.brush;
    context.Ramp = &ramp;
    context.Pix = &pix;
    EXPECT_EQ(RetouchOperations[size_t(c.source)], c.operation) << "paint source " << c.source;
    int r = p.R, g = p.G, b = p.B;
    c.operation(r, g, b, context);
    EXPECT_EQ((TRetouchPixel{r, g, b}), c.expected) << "paint source " << c.source << ": " << c.why;
    EXPECT_EQ(RetouchPixel(c.source, p, context), c.expected) << "paint source " << c.source << ": " << c.why;
  }
}

TEST(RetouchOperationsTest, TheRestoreCurveMakesFullyTransparentPixelsOpaqueUnderAFullBrush) {
  TRestoreCurveTable table;
  BuildRestoreCurveTable(table);
  const auto at = [&](int t, int b) { return int(table[size_t(t) * 256 + size_t(b)]); };
  EXPECT_EQ(at(255, 0), 0) << "restore on t = 255 under b = 0";
  for (int t : {0, 1, 100, 255}) {
    EXPECT_EQ(at(t, 255), t) << "no effect keeps t";
    EXPECT_EQ(at(t, 0), 0);
  }
  // A weaker brush lowers along the curve: 200 - Round(200 (127/255)^(1.2 + sqrt(200/350))).
  EXPECT_EQ(at(200, 128), 200 - int(std::nearbyint(200 * std::pow(127 / 255.0, 1.2 + std::sqrt(200 / 350.0)))));
  EXPECT_LT(at(200, 128), 200);
  EXPECT_GT(at(200, 128), 0);
}

// --- The brush mask ---------------------------------------------------------------------------

TEST(BrushMaskTest, TheComputedDiscRisesFromTheCentreAndRadiusZeroPaintsNothing) {
  TBrushMask mask;
  BuildBrushMask(mask, TBrushMaskOptions{0, 0.5, 1, false, false, nullptr});
  EXPECT_TRUE(mask.Empty());
  BuildBrushMask(mask, TBrushMaskOptions{4, 0, 1, false, false, nullptr});
  ASSERT_EQ(mask.Side, 8);
  EXPECT_EQ(mask.At(4, 4), 0) << "full effect at the centre";
  EXPECT_EQ(mask.At(0, 0), 255) << "none beyond the rim";
  EXPECT_LT(mask.At(4, 5), mask.At(4, 7));
  BuildBrushMask(mask, TBrushMaskOptions{4, 0.5, 1, false, false, nullptr});
  EXPECT_EQ(mask.At(4, 4), 128) << "opacity: Round(0.5 x 255), the half to even";
  // Erase/restore and clone: v = m + d (1 - m), m = o + (1 - A)(1 - o).
  BuildBrushMask(mask, TBrushMaskOptions{4, 0, 0.6, true, false, nullptr});
  EXPECT_EQ(mask.At(4, 4), 102);
}

TEST(BrushMaskTest, ABrushPictureGivesTheShapeAndTheJitterOnlyRaggedEdges) {
  TBitmap brush;
  Fill24(brush, 40, 40, 255, 255, 255);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) brush.SetPixel(x, y, clBlack);  // black (full effect) left half
  TBrushMask mask;
  BuildBrushMask(mask, TBrushMaskOptions{5, 0.2, 1, false, false, &brush});
  ASSERT_EQ(mask.Side, 10);
  EXPECT_EQ(mask.At(5, 1), 51) << "black: the opacity alone, 0.2 x 255";
  EXPECT_EQ(mask.At(5, 8), 255) << "white: no effect";

  SetRandSeed(7);
  TBrushMask smooth, ragged;
  BuildBrushMask(smooth, TBrushMaskOptions{10, 0, 1, false, false, nullptr});
  BuildBrushMask(ragged, TBrushMaskOptions{10, 0, 1, false, true, nullptr});
  EXPECT_NE(smooth.Cells, ragged.Cells) << "the jitter moves the edge";
  EXPECT_LT(ragged.At(10, 10), 60) << "the centre stays strong";
}

TEST(BrushMaskTest, RotationTurnsTheMaskAndZeroKeepsIt) {
  TBrushMask master;
  master.Side = 4;
  master.Cells.assign(16, 200);
  master.Row(1)[2] = 7;
  TBrushMask turned;
  RotateBrush(master, turned, 0);
  EXPECT_EQ(turned.Cells, master.Cells);
  RotateBrush(master, turned, 3.14159265358979323846 / 2);
  EXPECT_EQ(turned.At(2, 1), 7) << "a quarter turn: cell (2, 1) reads master (1, 2)";
  EXPECT_EQ(turned.At(0, 1), 255) << "cells that fall outside the master have no effect";
}

// --- Dabs and the stroke ------------------------------------------------------------------------

class BrushStrokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill24(background, 60, 30, 100, 100, 100);
    cells.SetSize(65, 35);
    setup.Background = &background;
    setup.WorkArea = Rect(0, 0, 60, 30);
    setup.Cells = &cells;
    setup.Radius = 2;
    setup.Step = 5;
    setup.Color = RGB(255, 0, 0);
    setup.Amount = 1;
    BuildBrushMask(setup.BrushMask, TBrushMaskOptions{2, 0, 1, false, false, nullptr});
  }
  // Runs a stroke through the points: the cursor reads them one by one,
  // then `rest` more passes on the last; the mouse comes up in the last pass.
  int RunStroke(TBrushStroke& stroke, const std::vector<TPoint>& path, int rest = 3) {
    std::atomic<bool> down{true};
    size_t next = 0;
    int extra = 0;
    stroke.MouseIsDown = &down;
    stroke.ReadCursor = [&] {
      TPoint p = path.back();
      if (next < path.size()) {
        p = path[next++];
      } else {
        ++extra;
      }
      // The pass that reads the last point still paints; then the loop ends.
      if (next >= path.size() && extra >= rest) down = false;
      return p;
    };
    stroke.Execute(path.front());
    return stroke.DabCount();
  }
  bool Painted(int x, int y) { return PixelAt(background, x, y) != (Rgb{100, 100, 100}); }

  TBitmap background;
  tmaskarray cells;
  TStrokeSetup setup;
};

TEST_F(BrushStrokeTest, AClickPaintsOneDabAndAStillCursorNoMoreUnlessPaintingContinues) {
  TBrushStroke still(setup);
  EXPECT_EQ(RunStroke(still, {{10, 10}}, 5), 1) << "the first pass paints; the others wait for movement";
  EXPECT_EQ(PixelAt(background, 10, 10), (Rgb{255, 0, 0})) << "the centre takes the colour fully";
  EXPECT_FALSE(Painted(13, 10));
  // A move within step x c (5 x 0.3527) of the painted point paints nothing.
  TBrushStroke small(setup);
  EXPECT_EQ(RunStroke(small, {{30, 10}, {31, 10}}, 2), 1);

  Fill24(background, 60, 30, 100, 100, 100);
  setup.StopWhenStill = false;
  BuildBrushMask(setup.BrushMask, TBrushMaskOptions{2, 0.5, 1, false, false, nullptr});  // half strength
  TBrushStroke continuing(setup);
  EXPECT_EQ(RunStroke(continuing, {{10, 10}}, 4), 5) << "one dab per pass at the same place";
  int red = 100;
  for (int i = 0; i < 5; ++i) red = ((255 - 128) * 255 + 128 * red) / 255;  // the centre's brush value is 128
  EXPECT_EQ(PixelAt(background, 10, 10).r, red) << "the effect accumulates: " << red;
  EXPECT_EQ(red, 249);
}

TEST_F(BrushStrokeTest, DabsAreLaidAlongTheMovingAxisOneStepApart) {
  TBrushStroke stroke(setup);
  // From (10, 10) to (30, 10): four dabs at x = 30, 25, 20, 15, each painting x - 1 .. x + 1 of its row
  // (the disc of radius 2 has no effect at 2 pixels from its centre).
  EXPECT_EQ(RunStroke(stroke, {{10, 10}, {30, 10}}), 1 + 4);
  for (int x : {14, 15, 16, 19, 21, 24, 26, 29, 31}) EXPECT_TRUE(Painted(x, 10)) << x;
  for (int x : {12, 13, 17, 18, 22, 23, 27, 28, 32}) EXPECT_FALSE(Painted(x, 10)) << x << " lies between two dabs";
  for (int x = 0; x < 60; ++x) {
    EXPECT_FALSE(Painted(x, 7)) << "nothing moves across the stroke";
    EXPECT_FALSE(Painted(x, 12));
  }
  // A vertical drag moves on y only.
  Fill24(background, 60, 30, 100, 100, 100);
  TBrushStroke down(setup);
  RunStroke(down, {{40, 5}, {40, 25}});
  EXPECT_TRUE(Painted(40, 15));
  EXPECT_FALSE(Painted(40, 17));
  EXPECT_FALSE(Painted(43, 15));
}

TEST_F(BrushStrokeTest, TheSegmentsDirtyRectangleKeepsAnEdgeJustPastThePictureAndPullsBackOneBeyondIt) {
  // The 60 x 30 picture, a brush of radius 2: a click's segment covers the click +- 2.
  struct Case {
    TPoint Click;
    TRect Dirty;
  } cases[] = {
      {{30, 10}, Rect(28, 8, 32, 12)},   // inside
      {{57, 10}, Rect(55, 8, 59, 12)},   // right on the last column
      {{58, 10}, Rect(56, 8, 60, 12)},   // right equal to the width: kept
      {{59, 10}, Rect(57, 8, 59, 12)},   // right beyond the width: the last column
      {{10, 28}, Rect(8, 26, 12, 30)},   // bottom equal to the height: kept
      {{10, 29}, Rect(8, 27, 12, 29)},   // bottom beyond the height: the last row
      {{1, 1}, Rect(-1, -1, 3, 3)},      // left and top before the picture: kept for the view's clip
      {{0, 20}, Rect(-2, 18, 2, 22)},    // on the first column
  };
  for (const Case& c : cases) {
    TBrushStroke stroke(setup);
    std::vector<TRect> dirty;
    stroke.SegmentDone = [&](const TStrokeSegment& segment) { dirty.push_back(segment.Dirty); };
    RunStroke(stroke, {c.Click}, 1);
    ASSERT_EQ(dirty.size(), 1u) << c.Click.X << "," << c.Click.Y;
    EXPECT_EQ(dirty[0], c.Dirty) << "click " << c.Click.X << "," << c.Click.Y << ": got " << dirty[0].Left << ","
                                 << dirty[0].Top << "," << dirty[0].Right << "," << dirty[0].Bottom;
  }
}

TEST_F(BrushStrokeTest, LargeStepsLayOneDabPerSegmentAtTheCurrentPoint) {
  setup.LargeSteps = true;
  TBrushStroke stroke(setup);
  EXPECT_EQ(RunStroke(stroke, {{10, 10}, {40, 10}}), 2);
  EXPECT_TRUE(Painted(40, 10));
  EXPECT_FALSE(Painted(25, 10));
}

TEST_F(BrushStrokeTest, MaskValuesOf255AndUnselectedCellsLeavePixelsAlone) {
  BuildBrushMask(setup.BrushMask, TBrushMaskOptions{2, 1.0, 1, false, false, nullptr});  // opacity 1: every value 255
  TBrushStroke none(setup);
  RunStroke(none, {{10, 10}, {30, 10}});
  for (int x = 0; x < 60; ++x) EXPECT_FALSE(Painted(x, 10)) << x;

  BuildBrushMask(setup.BrushMask, TBrushMaskOptions{2, 0, 1, false, false, nullptr});
  setup.SelectionActive = true;
  for (int x = 20; x < 60; ++x)
    for (int y = 0; y < 30; ++y) cells[x][y] = 1;
  TBrushStroke inside(setup);
  RunStroke(inside, {{10, 10}, {30, 10}});
  EXPECT_FALSE(Painted(18, 10)) << "outside the selection";
  EXPECT_TRUE(Painted(20, 10)) << "inside";
}

TEST_F(BrushStrokeTest, EachToolTakesItsOperation) {
  // The paint brush in a table-driven mode: c := table[c][colour] at the full-effect centre.
  Tmypix pix;
  tblendarray multiply;
  pix.MakeBlendTable(pbmMultiply, multiply);
  setup.BlendMode = pbmMultiply;
  setup.BlendTable = &multiply;
  setup.Color = RGB(128, 64, 255);
  TBrushStroke mode(setup);
  RunStroke(mode, {{10, 10}}, 1);
  EXPECT_EQ(PixelAt(background, 10, 10),
            (Rgb{pix.BlendChannel(pbmMultiply, 0, 128, 100), pix.BlendChannel(pbmMultiply, 0, 64, 100),
                 pix.BlendChannel(pbmMultiply, 0, 255, 100)}));

  // A mode without a table blends per pixel, even while the table of an earlier mode is still there.
  setup.BlendMode = 5;
  TBrushStroke perPixel(setup);
  Fill24(background, 60, 30, 100, 100, 100);
  RunStroke(perPixel, {{10, 10}}, 1);
  int r = 0, g = 0, b = 0;
  pix.BlendPixel(TPixelBlendMode(5), 0, 128, 64, 255, 100, 100, 100, r, g, b);
  EXPECT_EQ(PixelAt(background, 10, 10), (Rgb{r, g, b})) << "mode 5, not the stale table";
  setup.BlendMode = 0;
  setup.BlendTable = nullptr;

  // The history brush brings back the history picture, and only where it has pixels.
  TBitmap history;
  Fill24(history, 20, 30, 7, 8, 9);
  setup.Tool = 31;
  setup.History = &history;
  TBrushStroke historyStroke(setup);
  RunStroke(historyStroke, {{10, 20}, {30, 20}});
  EXPECT_EQ(PixelAt(background, 15, 20), (Rgb{7, 8, 9}));
  EXPECT_EQ(PixelAt(background, 20, 20), (Rgb{100, 100, 100})) << "beyond the history picture: left alone";

  // The clone brush copies from its source shifted by source minus start, nothing outside the source.
  TBitmap source;
  Fill24(source, 10, 30, 1, 2, 3);
  setup.Tool = 32;
  setup.CloneSource = &source;
  setup.CloneSourcePoint = {5, 5};
  setup.CloneStart = {40, 5};
  TBrushStroke clone(setup);
  RunStroke(clone, {{40, 5}, {50, 5}});
  EXPECT_EQ(PixelAt(background, 40, 5), (Rgb{1, 2, 3})) << "reads source (5, 5)";
  EXPECT_EQ(PixelAt(background, 50, 5), (Rgb{100, 100, 100})) << "source (15, 5) lies outside it";
}

TEST_F(BrushStrokeTest, KernelDabsReadTheSnapshotSoRepeatedDabsDoNotCompound) {
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) background.SetPixel(x, y, (x + y) % 2 ? RGB(200, 200, 200) : RGB(50, 50, 50));
  TBitmap work, snapshot, original;
  work.Assign(background);
  snapshot.Assign(background);
  original.Assign(background);
  setup.Tool = 30;
  setup.PaintSource = psSharpen;
  setup.KernelWork = &work;
  setup.KernelSource = &snapshot;
  setup.StopWhenStill = false;
  TBrushStroke once(setup);
  RunStroke(once, {{20, 15}}, 0);
  TBitmap afterOne;
  afterOne.Assign(background);
  background.Assign(original);
  work.Assign(original);
  TBrushStroke thrice(setup);
  EXPECT_EQ(RunStroke(thrice, {{20, 15}}, 2), 3);
  EXPECT_NE(PixelAt(afterOne, 20, 15), PixelAt(original, 20, 15));
  EXPECT_EQ(PixelAt(background, 20, 15), PixelAt(afterOne, 20, 15)) << "at full effect three dabs equal one";
  // Elsewhere each dab only moves a pixel further toward the kernel's value of
  // the snapshot: never past it, so the sharpening never sharpens itself.
  for (int y = 13; y <= 17; ++y)
    for (int x = 18; x <= 22; ++x) {
      const int c0 = PixelAt(original, x, y).r, k = PixelAt(work, x, y).r, c = PixelAt(background, x, y).r;
      EXPECT_TRUE((c0 <= c && c <= k) || (k <= c && c <= c0)) << x << "," << y << ": " << c0 << " " << c << " " << k;
    }
}

TEST_F(BrushStrokeTest, LayerBrushesEraseAndRestoreTheTransparency) {
  TBitmap layer;
  Fill32(layer, 20, 20, 9, 9, 9, 0);
  setup.Tool = 3;
  setup.Layer = &layer;
  setup.IntoLayer = true;
  setup.LayerPos = {10, 5};
  setup.Erase = true;
  TBrushStroke erase(setup);
  RunStroke(erase, {{15, 10}}, 1);
  EXPECT_EQ(layer.ScanLine(5)[5 * 4 + 3], 255) << "erased at the centre: (t - 255) b div 255 + 255 with b = 0";
  EXPECT_EQ(layer.ScanLine(0)[0 * 4 + 3], 0) << "away from the dab";
  setup.Erase = false;
  TBrushStroke restore(setup);
  RunStroke(restore, {{15, 10}}, 1);
  EXPECT_EQ(layer.ScanLine(5)[5 * 4 + 3], 0) << "restored: a fully transparent pixel under b = 0 is opaque again";
  // A dab that reaches past the layer's edge paints only inside it.
  setup.Tool = 30;
  TBrushStroke edge(setup);
  RunStroke(edge, {{10, 5}}, 1);
  EXPECT_EQ(PixelAt(layer, 0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(background, 9, 5), (Rgb{100, 100, 100})) << "the background is not the target";
}

TEST_F(BrushStrokeTest, OnALayerPlacedAtAnOffsetKernelAndHistoryDabsReachTheWholeDab) {
  // A layer wider than the picture, moved 40 pixels to the left: the dab at
  // picture (50, 10) lies at layer column 90, beyond the picture's width in
  // layer terms; the kernel must still sharpen every pixel the dab covers.
  TBitmap layer, work, snapshot, original;
  layer.SetPixelFormat(pf32bit);
  layer.SetSize(100, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = layer.ScanLine(y) + size_t(x) * 4;
      const uint8_t v = (x + y) % 2 ? 200 : 50;
      p[0] = p[1] = p[2] = v;
      p[3] = 0;
    }
  work.Assign(layer);
  snapshot.Assign(layer);
  original.Assign(layer);
  setup.Tool = 30;
  setup.PaintSource = psSharpen;
  setup.Layer = &layer;
  setup.IntoLayer = true;
  setup.LayerPos = {-40, 0};
  setup.KernelWork = &work;
  setup.KernelSource = &snapshot;
  TBrushStroke sharpen(setup);
  RunStroke(sharpen, {{50, 10}}, 0);
  int covered = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      if (setup.BrushMask.At(i, j) >= 255) continue;
      const int lx = 48 + j + 40, ly = 8 + i;
      ++covered;
      EXPECT_NE(PixelAt(layer, lx, ly), PixelAt(original, lx, ly)) << "layer " << lx << "," << ly;
    }
  EXPECT_GT(covered, 0);

  // The history picture is the 24-bit picture while the target is the 32-bit
  // layer: its three colour bytes come back, the layer's transparency stays.
  TBitmap history;
  Fill24(history, 60, 30, 7, 8, 9);
  setup.Tool = 31;
  setup.History = &history;
  setup.LayerPos = {0, 0};
  for (int x = 0; x < 100; ++x) layer.ScanLine(10)[size_t(x) * 4 + 3] = 77;
  TBrushStroke back(setup);
  RunStroke(back, {{30, 10}}, 0);
  EXPECT_EQ(PixelAt(layer, 30, 10), (Rgb{7, 8, 9}));
  EXPECT_EQ(layer.ScanLine(10)[30 * 4 + 3], 77);
  EXPECT_EQ(layer.ScanLine(10)[31 * 4 + 3], 77);
}

TEST_F(BrushStrokeTest, ASeededDensityPaintsTheSameShareTwice) {
  setup.Radius = 10;
  BuildBrushMask(setup.BrushMask, TBrushMaskOptions{10, 0, 1, false, false, nullptr});
  setup.Density = 0.5;
  setup.Seed = 99;
  TBrushStroke first(setup);
  RunStroke(first, {{30, 15}}, 0);
  int painted = 0;
  for (int y = 5; y < 25; ++y)
    for (int x = 20; x < 40; ++x) painted += Painted(x, y) ? 1 : 0;
  EXPECT_GT(painted, 60);
  EXPECT_LT(painted, 260) << "about half of the disc";
  TBitmap once;
  once.Assign(background);
  Fill24(background, 60, 30, 100, 100, 100);
  TBrushStroke second(setup);
  RunStroke(second, {{30, 15}}, 0);
  EXPECT_TRUE(layertest::SamePixels(background, once));
}

// --- The thread ----------------------------------------------------------------------------------

TEST_F(BrushStrokeTest, StoppingNeverWaitsForeverOnTheThreadsCallsToTheMainThread) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> down{true};
    std::atomic<int> segments{0};
    int x = 5;
    auto stroke = std::make_unique<TBrushStroke>(setup);
    stroke->MouseIsDown = &down;
    stroke->ReadCursor = [&] {
      x = x >= 55 ? 5 : x + 3;
      return TPoint{x, 10};
    };
    stroke->SegmentDone = [&](const TStrokeSegment&) {
      EXPECT_TRUE(IsMainThread()) << "the view is changed on the main thread";
      ++segments;
    };
    Tretouchthread thread(std::move(stroke));
    thread.Start({5, 10});
    if (round % 2) apptest::PumpUntil([&] { return segments >= round; }, 5000);
    // The release: the mouse comes up and the main thread waits while the
    // thread is in or about to make a synchronous call.
    down = false;
    thread.Stop();
    EXPECT_FALSE(thread.Running());
  }
}

}  // namespace
