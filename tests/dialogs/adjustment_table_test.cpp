#include "dialogs/adjustment_table.h"

#include <gtest/gtest.h>

#include <set>

#include "dialogs/image_dialog_base.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/parallel.h"

namespace {

// A picture of many colours: two gradients crossing, with a stripe pattern.
void Colourful(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.ScanLine(y) + x * 3;
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t((x * 7 + y * 13) % 256);
    }
}

std::set<uint32_t> Colours(const TBitmap& b) {
  std::set<uint32_t> colours;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.ScanLine(y) + x * 3;
      colours.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    }
  return colours;
}

// The palette comes from the picture being reduced, whatever other picture
// the dialog holds, and the whole picture is reduced to it.
TEST(OptimizedPaletteTest, TheWholePictureTakesItsOwnPalette) {
  constexpr int kW = 200, kH = 120;
  TBitmap full;
  Colourful(full, kW, kH);
  // Another picture of quite other colours (all reds) beside it.
  TBitmap reds(kW / 4, kH / 4, pf24bit);
  for (int y = 0; y < reds.Height(); ++y)
    for (int x = 0; x < reds.Width(); ++x) {
      uint8_t* p = reds.ScanLine(y) + x * 3;
      p[0] = 0;
      p[1] = 0;
      p[2] = uint8_t(100 + x);
    }
  Tmypix pix;
  for (const int colours : {4, 16, 200}) {
    TAdjustmentInputs in;
    in.S1 = colours;
    in.FullWidth = kW;
    in.FullHeight = kH;
    in.Reference = &reds;
    TBitmap result;
    result.Assign(full);
    TPreviewPlace place;
    place.R = Rect(10, 5, 30, 25);
    place.FullSize = true;
    RunAdjustment(20, result, place, in, pix);
    ASSERT_EQ(result.PixelFormat(), pf24bit) << colours;
    EXPECT_LE(Colours(result).size(), size_t(colours)) << colours << ": outside the rectangle too";
    // Its own colours: blues and greens survive.
    int blueish = 0;
    for (uint32_t c : Colours(result)) blueish += (c & 0xFF) > 100;
    EXPECT_GT(blueish, 0) << colours << " colours: the palette came from another picture";

    // One thread or many: the same pixels.
    TBitmap single;
    single.Assign(full);
    {
      TParallelLimit one(1);
      RunAdjustment(20, single, place, in, pix);
    }
    int rowsDiffer = 0;
    for (int y = 0; y < kH; ++y)
      rowsDiffer += !std::equal(single.ScanLine(y), single.ScanLine(y) + kW * 3, result.ScanLine(y));
    EXPECT_EQ(rowsDiffer, 0) << colours << " colours: threads changed the result";
  }
}

TEST(OptimizedPaletteTest, TheSliderTopKeepsMoreThan256Colours) {
  TBitmap full;
  Colourful(full, 200, 120);
  ASSERT_GT(Colours(full).size(), 1000u);
  TAdjustmentInputs in;
  in.S1 = 1000;
  in.FullWidth = 200;
  in.FullHeight = 120;
  TPreviewPlace place;
  place.R = Rect(0, 0, 200, 120);
  place.FullSize = true;
  Tmypix pix;
  RunAdjustment(20, full, place, in, pix);
  EXPECT_GT(Colours(full).size(), 256u);
  EXPECT_LE(Colours(full).size(), 1000u);
}

// Gamma & Levels' S2 and S3 deepen the shadows and lift the highlights
// through their tone curves (a grey ramp at 50 and 50).
TEST(GammaAndLevelsTest, ShadowsGoDownAndHighlightsUp) {
  TBitmap ramp(4, 1, pf24bit);
  const int in[4] = {30, 64, 200, 230}, out[4] = {26, 57, 207, 234};
  for (int x = 0; x < 4; ++x) std::fill_n(ramp.ScanLine(0) + x * 3, 3, uint8_t(in[x]));
  GammaAndLevels(ramp, Rect(0, 0, 4, 1), 50, 50);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(ramp.ScanLine(0)[x * 3], out[x]) << in[x];
    EXPECT_EQ(ramp.ScanLine(0)[x * 3 + 2], out[x]) << in[x];
  }
}

}  // namespace
