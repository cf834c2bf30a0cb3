// The image-dialog protocol: preview fitting, the working copies of the
// background and of a layer, the write-back of "Ok" and the selection blend.
#include "dialogs/dialog_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dialogs/fake_dialog_host.h"
#include "platform/ui/message_box.h"

namespace {

// Fills a 24-bit w x h bitmap with one colour. Each pixel's bytes are stored blue, green, red, so
// p[2] is red. Changed() is called once, after all scan lines are written.
void Uniform(TBitmap& bmp, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  bmp.Changed();
}

// Points at pixel (x, y), taking 4 bytes per pixel for a 32-bit bitmap and 3 for any other format.
// Index 2 is red, 1 green, 0 blue, and 3 the transparency byte of a 32-bit pixel.
const uint8_t* Px(const TBitmap& b, int x, int y) { return b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3); }

// The fit scales by the smaller of box_w / w and box_h / h. For 50 x 400 in 395 x 295 that is
// min(7.9, 0.7375), so the height becomes 295 and the width 36.875, rounded to 37. The centre
// pixel shows that a uniform colour and the 24-bit format survive resampling.
TEST(FitPreviewBitmap, FitsTheBoxKeepingTheAspectRatio) {
  const struct {
    int w, h, box_w, box_h, fit_w, fit_h;
  } cases[] = {
      {100, 50, 395, 295, 395, 198},   // enlarged; 197.5 rounds to even 198
      {1000, 500, 395, 295, 395, 198},  // shrunk
      {300, 100, 395, 295, 395, 132},   // enlarged: 131.67
      {50, 400, 395, 295, 37, 295},     // portrait, shrunk: 36.875
      {395, 295, 395, 295, 395, 295},   // fits exactly
  };
  for (const auto& c : cases) {
    TBitmap b;
    Uniform(b, c.w, c.h, 200, 100, 50);
    FitPreviewBitmap(b, c.box_w, c.box_h);
    EXPECT_EQ(b.Width(), c.fit_w) << c.w << "x" << c.h;
    EXPECT_EQ(b.Height(), c.fit_h) << c.w << "x" << c.h;
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    const uint8_t* p = Px(b, b.Width() / 2, b.Height() / 2);
    EXPECT_EQ(p[2], 200) << "a uniform picture stays uniform";
    EXPECT_EQ(p[0], 50);
  }
}

// Fitting a picture into another bitmap gives the very pixels of fitting a
// copy in place, and leaves the source as it was.
TEST(FitPreviewBitmap, FittingFromASourceEqualsFittingACopy) {
  const struct {
    int w, h;
    TPixelFormat pf;
  } cases[] = {{1000, 500, pf24bit}, {50, 400, pf24bit}, {100, 50, pf24bit}, {395, 295, pf24bit}, {900, 700, pf32bit}};
  for (const auto& c : cases) {
    TBitmap source(c.w, c.h, c.pf);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) source.SetPixel(x, y, RGB(uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3)));
    TBitmap untouched;
    untouched.Assign(source);
    TBitmap copy;
    copy.Assign(source);
    copy.SetPixelFormat(pf24bit);
    FitPreviewBitmap(copy, 395, 295);
    // A 7 x 7 32-bit target shows that FitPreviewBitmapFrom sets both the size and the format of
    // its destination.
    TBitmap preview(7, 7, pf32bit);  // whatever it held before
    FitPreviewBitmapFrom(source, preview, 395, 295);
    ASSERT_EQ(preview.Width(), copy.Width()) << c.w << "x" << c.h;
    ASSERT_EQ(preview.Height(), copy.Height()) << c.w << "x" << c.h;
    EXPECT_EQ(preview.PixelFormat(), pf24bit);
    for (int y = 0; y < copy.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(preview.ScanLine(y), copy.ScanLine(y), size_t(copy.Width()) * 3))
          << c.w << "x" << c.h << " row " << y;
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(0, std::memcmp(source.ScanLine(y), untouched.ScanLine(y), size_t(c.w) * (c.pf == pf32bit ? 4 : 3)))
          << "the source changed";
  }
}

// A 400 x 300 preview area gives a 395 x 295 box. With no layers, the full copy is the background:
// MakePicture puts x in red and y in green, so (7, 3) reads 7 and 3. Preparing does not redraw the
// picture.
TEST(PrepareDialogPictures, BackgroundCopiesAtFullAndPreviewSize) {
  TFakeDialogHost host;
  host.MakePicture(1000, 500);
  TDialogPictures pictures;
  ASSERT_TRUE(PrepareDialogPictures(host, 400, 300, pictures));
  EXPECT_EQ(pictures.BoxWidth, 395);
  EXPECT_EQ(pictures.BoxHeight, 295);
  EXPECT_EQ(pictures.FullWidth, 1000);
  EXPECT_EQ(pictures.FullHeight, 500);
  EXPECT_EQ(pictures.PreviewWidth, 395);
  EXPECT_EQ(pictures.PreviewHeight, 198);
  EXPECT_FALSE(pictures.HasTransparency);
  EXPECT_TRUE(pictures.FullTransparency.Empty());
  EXPECT_EQ(Px(pictures.Full, 7, 3)[2], 7);
  EXPECT_EQ(Px(pictures.Full, 7, 3)[1], 3);
  EXPECT_EQ(host.Refreshes, 0);
}

// The current 60 x 30 layer replaces the background as the working picture. Its colour goes into a
// 24-bit Full, and its transparency byte 77 goes into FullTransparency, carried on both blue and
// red. Scaled by min(6.58, 9.83), the preview is 395 wide.
TEST(PrepareDialogPictures, LayerGivesColourAndTransparencyCopies) {
  TFakeDialogHost host;
  host.MakePicture(200, 100);
  host.AddLayer(10, 20, 60, 30, RGB(250, 40, 5), 77);
  TDialogPictures pictures;
  ASSERT_TRUE(PrepareDialogPictures(host, 400, 300, pictures));
  EXPECT_TRUE(pictures.HasTransparency);
  EXPECT_EQ(pictures.FullWidth, 60);
  EXPECT_EQ(pictures.FullHeight, 30);
  EXPECT_EQ(pictures.Full.PixelFormat(), pf24bit);
  EXPECT_EQ(Px(pictures.Full, 5, 5)[2], 250);
  EXPECT_EQ(Px(pictures.FullTransparency, 5, 5)[0], 77);
  EXPECT_EQ(Px(pictures.FullTransparency, 5, 5)[2], 77);
  EXPECT_EQ(pictures.PreviewTransparency.Width(), pictures.PreviewWidth);
  EXPECT_EQ(pictures.PreviewTransparency.Height(), pictures.PreviewHeight);
  EXPECT_EQ(pictures.PreviewWidth, 395);
}

TEST(PrepareDialogPictures, AnUnreadableLayerIsReportedAndRedrawn) {
  TFakeDialogHost host;
  host.MakePicture(50, 50);
  host.AddLayer(0, 0, 10, 10, clRed, 0);
  host.AddLayer(0, 0, 10, 10, clRed, 0);
  host.FailLayerLoad = true;
  std::string shown;
  // The hook takes the message in place of a box and answers Ok. It is cleared right after the
  // call, so it does not outlast this test.
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    shown = m;
    return int(mrOk);
  });
  TDialogPictures pictures;
  EXPECT_FALSE(PrepareDialogPictures(host, 400, 300, pictures));
  SetMessageHook(nullptr);
  // The failing load is that of the current layer, the second one added, and the picture is
  // redrawn once after the error.
  EXPECT_EQ(shown, "Error reading stream: layer number: 2");
  EXPECT_EQ(host.Refreshes, 1);
}

// Without layers, the undo step is pushed for layer 0, the background, and the result replaces the
// background pixels.
TEST(WriteBackResult, BackgroundTakesTheResultAfterOneUndoStep) {
  TFakeDialogHost host;
  host.MakePicture(20, 10);
  TBitmap result;
  Uniform(result, 20, 10, 1, 2, 3);
  WriteBackResult(host, result);
  EXPECT_EQ(host.Undos, std::vector<int>{0});
  EXPECT_EQ(host.Refreshes, 1);
  EXPECT_EQ(Px(host.BackgroundBitmap, 19, 9)[2], 1);
}

TEST(WriteBackResult, LayerKeepsItsTransparencyWhateverTheResultSize) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{30, 20}, {12, 8}, {50, 40}}) {
    TFakeDialogHost host;
    host.MakePicture(100, 100);
    host.AddLayer(5, 5, 30, 20, RGB(9, 9, 9), 0);
    // A transparency that differs per column, so that a shifted half shows.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) host.Layers[1]->ScanLine(y)[x * 4 + 3] = uint8_t(x * 8);
    TBitmap result;
    Uniform(result, w, h, 200, 150, 100);
    WriteBackResult(host, result);
    EXPECT_EQ(host.Undos, std::vector<int>{1});
    const TBitmap& layer = *host.Layers[1];
    ASSERT_EQ(layer.PixelFormat(), pf32bit);
    ASSERT_EQ(layer.Width(), 30) << "the layer keeps its size";
    for (int x = 0; x < 30; ++x) EXPECT_EQ(Px(layer, x, 3)[3], uint8_t(x * 8)) << "transparency of column " << x;
    EXPECT_EQ(Px(layer, 0, 0)[2], 200);
    // Only a result at least 30 x 20 reaches the corner (29, 19). The 12 x 8 result leaves the
    // layer's own red 9 there.
    EXPECT_EQ(Px(layer, 29, 19)[2], w >= 30 && h >= 20 ? 200 : 9) << w << "x" << h;
  }
}

TEST(BlendThroughSelection, MaskWeightsAndUnselectedCells) {
  TFakeDialogHost host;
  host.MakePicture(8, 2);
  host.SelectRect({0, 0, 6, 2});  // columns 6 and 7 not selected
  TBitmap mask(8, 2, pf8bit);
  const uint8_t weights[8] = {0, 255, 128, 51, 0, 0, 0, 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) mask.ScanLine(y)[x] = weights[x];
  TBitmap changed, unchanged;
  Uniform(changed, 8, 2, 200, 200, 200);
  Uniform(unchanged, 8, 2, 100, 100, 100);
  // The mask weight sets how much of the unchanged picture shows: 0 keeps the changed 200, 255
  // gives the unchanged 100, and 128 gives 200 - 100 x 128 / 255 = 149.8, so 150. Unselected
  // columns 6 and 7 take the unchanged value whatever their weight.
  BlendThroughSelection(changed, unchanged, {0, 0, 8, 1}, 1.0, 0, 0, host.SelectionMask(), mask);
  const int expected[8] = {200, 100, 150, 180, 200, 200, 100, 100};  // 200 - 100 x 51 / 255 = 180
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(changed, x, 0)[1], expected[x]) << "column " << x;
  EXPECT_EQ(Px(changed, 7, 1)[1], 200) << "row 1 lies outside the rectangle";
}

TEST(BlendThroughSelection, PreviewPixelsMapToDocumentCells) {
  TFakeDialogHost host;
  host.MakePicture(40, 40);
  host.SelectRect({10, 0, 20, 40});
  TBitmap mask(40, 40, pf8bit);
  for (int y = 0; y < 40; ++y) std::fill_n(mask.ScanLine(y), 40, uint8_t(0));  // fully selected
  // A preview at half size of a layer placed at (4, 0): preview column x is
  // document column round(x / 0.5 + 4).
  TBitmap changed, unchanged;
  Uniform(changed, 20, 20, 255, 255, 255);
  Uniform(unchanged, 20, 20, 0, 0, 0);
  // With scale 0.5 and offset 4, preview column x reads cell 2x + 4. Columns 3 to 7 reach selected
  // cells 10 to 18 and stay white, and columns 0 to 2 and 8 to 17 turn black. Columns 18 and 19
  // map to cells 40 and 42, past the picture, where the changed white is kept.
  BlendThroughSelection(changed, unchanged, {0, 0, 20, 20}, 0.5, 4, 0, host.SelectionMask(), mask);
  for (int x = 0; x < 20; ++x) {
    const int cell = 2 * x + 4;
    const int want = cell >= 40 ? 255 : (cell >= 10 && cell < 20 ? 255 : 0);
    EXPECT_EQ(Px(changed, x, 5)[0], want) << "preview column " << x;
  }
}

TEST(SelectionBounds, BoxOfTheSelectedCells) {
  TFakeDialogHost host;
  host.MakePicture(30, 20);
  host.SelectRect({3, 4, 9, 17});
  // The box is right- and bottom-exclusive, equal to the rectangle that set the cells. The effect
  // extent follows the selection while one is active; with no selection it is the work area.
  EXPECT_EQ(SelectionBounds(host.SelectionMask(), 30, 20), (TRect{3, 4, 9, 17}));
  EXPECT_EQ(EffectExtentBox(host), (TRect{3, 4, 9, 17}));
  host.SelectRect({0, 0, 0, 0});
  EXPECT_TRUE(SelectionBounds(host.SelectionMask(), 30, 20).IsEmpty());
  host.Selection = false;
  host.Work = {1, 2, 3, 4};
  EXPECT_EQ(EffectExtentBox(host), (TRect{1, 2, 3, 4}));
}

}  // namespace
