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

TEST(OptimizedPaletteTest, ThePreviewAndTheFullSizeResultUseOnePalette) {
  constexpr int kStep = 4, kW = 200, kH = 120;
  TBitmap full;
  Colourful(full, kW, kH);
  // The preview-size picture: every 4th pixel of the full one.
  TBitmap preview(kW / kStep, kH / kStep, pf24bit);
  for (int y = 0; y < preview.Height(); ++y)
    for (int x = 0; x < preview.Width(); ++x)
      std::copy_n(full.ScanLine(y * kStep) + x * kStep * 3, 3, preview.ScanLine(y) + x * 3);

  Tmypix pix;
  for (const int colours : {4, 16, 200}) {
    TAdjustmentInputs in;
    in.S1 = colours;
    in.FullWidth = kW;
    in.FullHeight = kH;
    in.Reference = &preview;
    TBitmap shown;
    shown.Assign(preview);
    TPreviewPlace previewPlace;
    previewPlace.R = Rect(0, 0, preview.Width(), preview.Height());
    previewPlace.k = kStep;
    RunAdjustment(20, shown, previewPlace, in, pix);
    TBitmap result;
    result.Assign(full);
    TPreviewPlace fullPlace;
    fullPlace.R = Rect(0, 0, kW, kH);
    fullPlace.FullSize = true;
    RunAdjustment(20, result, fullPlace, in, pix);

    EXPECT_LE(Colours(result).size(), size_t(colours)) << colours;
    EXPECT_LT(Colours(result).size(), Colours(full).size()) << "nothing was reduced";
    // Every pixel the preview showed came out the same in the result.
    int differ = 0;
    for (int y = 0; y < preview.Height(); ++y)
      for (int x = 0; x < preview.Width(); ++x)
        differ += !std::equal(shown.ScanLine(y) + x * 3, shown.ScanLine(y) + x * 3 + 3,
                              result.ScanLine(y * kStep) + x * kStep * 3);
    EXPECT_EQ(differ, 0) << colours << " colours: the preview promised other colours than the result has";

    // One thread or many: the same pixels.
    TBitmap single;
    single.Assign(full);
    {
      TParallelLimit one(1);
      RunAdjustment(20, single, fullPlace, in, pix);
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

TEST(OptimizedPaletteTest, OnlyTheRectangleChanges) {
  TBitmap full;
  Colourful(full, 60, 40);
  TBitmap b;
  b.Assign(full);
  TAdjustmentInputs in;
  in.S1 = 4;
  in.FullWidth = 60;
  in.FullHeight = 40;
  TPreviewPlace place;
  place.R = Rect(10, 5, 30, 25);
  place.FullSize = true;
  Tmypix pix;
  RunAdjustment(20, b, place, in, pix);
  int changedInside = 0, changedOutside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool changed = !std::equal(b.ScanLine(y) + x * 3, b.ScanLine(y) + x * 3 + 3, full.ScanLine(y) + x * 3);
      (place.R.Contains({x, y}) ? changedInside : changedOutside) += changed;
    }
  EXPECT_GT(changedInside, 0);
  EXPECT_EQ(changedOutside, 0);
}

}  // namespace
