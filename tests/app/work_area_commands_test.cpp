// The whole-picture commands on a real document without a window: cropping
// and resizing to the work area with layers over the picture, the three
// fills with the selection and the alpha-editing switch, and straightening a
// scanned page.
#include "app/work_area_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "document_fixture.h"
#include "imaging/imaging_proc.h"
#include "layers_fixture.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"

namespace {

using doctest::DocumentTest;
using layertest::Fill32;
using layertest::PixelAt;
using layertest::Rgb;

// Document tests of `TWorkAreaCommands` on `doc`. Image layers are numbered from 1, and layer 0
// stands for the background, as the crop and refusal tests set it.
class WorkAreaCommandsTest : public DocumentTest {
 protected:
  TDocumentState& S() { return doc.State; }
  // Puts layer n into the table and its 32-bit picture into its file.
  void SetLayer(int n, int x, int y, TBitmap& picture) {
    // The table entry is reset first, so nothing from an earlier layer at this number survives.
    TImageLayerInfo& l = S().ImageLayers[size_t(n)];
    l = TImageLayerInfo{};
    l.Name = "L" + std::to_string(n);
    l.X = x;
    l.Y = y;
    l.Width = picture.Width();
    l.Height = picture.Height();
    // The layer count only grows, to n. Setting layer 2 and then layer 1 leaves the count at 2.
    S().ImageLayerCount = std::max(S().ImageLayerCount, n);
    // The layer set last becomes current, and the commands act on the current layer. Tests that
    // mean the background set `CurrentImageLayer` back to 0.
    S().CurrentImageLayer = n;
    doc.Layers.SaveLayerBitmap(n, picture);
  }
  // A layer whose pixel (x, y) has red x, green y and transparency x + y.
  void PatternLayer(int n, int x, int y, int w, int h) {
    // Bytes are written in B, G, R, A order: blue 9, green row, red column, last byte column +
    // row. At (3, 2) that gives Rgb{3, 2, 9} and 5.
    TBitmap b(w, h, pf32bit);
    for (int row = 0; row < h; ++row) {
      uint8_t* p = b.ScanLine(row);
      for (int col = 0; col < w; ++col, p += 4) p[0] = 9, p[1] = uint8_t(row), p[2] = uint8_t(col), p[3] = uint8_t(col + row);
    }
    SetLayer(n, x, y, b);
  }
  const TBitmap& LayerFile(int n) {
    // Emptied before loading so a failed load cannot leave the previous layer's pixels. The
    // reference returned is to this one member, so each call overwrites what the last returned.
    layerFile_.SetSize(0, 0);
    doc.Layers.LoadLayerBitmap(false, n, layerFile_);
    return layerFile_;
  }
  // Reads the fourth byte of a pixel. The bitmap must be 32-bit.
  int Alpha(const TBitmap& b, int x, int y) { return b.ScanLine(y)[size_t(x) * 4 + 3]; }
  // The selection's mask file: `inside` over the rectangle, 255 elsewhere.
  void WriteMask(const TRect& r, uint8_t inside) {
    TBitmap mask;
    // The mask is one byte per pixel at the picture's size. The fill tests show 255 keeps the old
    // pixel entirely and 51 keeps a fifth of it (51 / 255 = 0.2).
    MakeGrayMask(mask, S().PictureWidth, S().PictureHeight, 255);
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) mask.ScanLine(y)[x] = inside;
    // The fill reads the selection from this file in the document's run folder. The missing-file
    // test deletes the same file.
    mask.SaveToFile(doc.Layers.RunFolder() + "maskobj.bmp");
    S().SelectionActive = true;
  }
  // The commands act on `doc`. Tests swap its hooks (`RecentreView`, `AlphaEditing`,
  // `LoadTexture`) for lambdas that record or decide.
  TWorkAreaCommands commands{doc};

 private:
  TBitmap layerFile_;
};

TEST_F(WorkAreaCommandsTest, CroppingTheBackgroundKeepsEveryLayerOverTheSamePartOfThePicture) {
  OpenPattern("crop.bmp", 60, 40, 3);
  PatternLayer(1, 20, 10, 8, 8);
  S().TextLayerCount = 1;
  S().TextLayers[1].X = 3;
  S().TextLayers[1].Y = 4;
  // PatternLayer made layer 1 current. Resetting to 0 crops the background rather than the layer.
  S().CurrentImageLayer = 0;
  // From (10, 5) to (50, 35) gives the expected 40 x 30. Every layer then moves by (-10, -5): the
  // image layer from (20, 10) to (10, 5), and the text layer from (3, 4) to (-7, -1).
  S().WorkArea = {10, 5, 50, 35};
  bool recentred = false;
  commands.RecentreView = [&] { recentred = true; };
  commands.CropToWorkArea();
  ASSERT_EQ(S().Background->Width(), 40);
  ASSERT_EQ(S().Background->Height(), 30);
  EXPECT_EQ(S().PictureWidth, 40);
  EXPECT_EQ(PixelAt(*S().Background, 0, 0), (Rgb{10, 5, 3})) << "the work area's corner is the new corner";
  EXPECT_EQ(PixelAt(*S().Background, 39, 29), (Rgb{49, 34, 3}));
  EXPECT_EQ(S().ImageLayers[1].X, 10);
  EXPECT_EQ(S().ImageLayers[1].Y, 5);
  EXPECT_EQ(S().TextLayers[1].X, -7);
  EXPECT_EQ(S().TextLayers[1].Y, -1);
  EXPECT_EQ(S().WorkArea, (TRect{0, 0, 40, 30}));
  EXPECT_TRUE(recentred);
  EXPECT_TRUE(doc.Ring.CanUndo());
}

TEST_F(WorkAreaCommandsTest, CroppingTheWholeBackgroundOnlyExplains) {
  // The work area is left as opened, which this test treats as the whole background, so the
  // command only shows a message and keeps the size.
  OpenPattern("whole.bmp", 30, 20, 3);
  commands.CropToWorkArea();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kCropWholeBackgroundMessage);
  EXPECT_EQ(messages.boxes[0].type, mtInformation);
  EXPECT_EQ(S().Background->Width(), 30);
  EXPECT_EQ(S().Background->Height(), 20);
}

TEST_F(WorkAreaCommandsTest, CroppingALayerKeepsThePartInTheWorkAreaAndPutsTheLayerAtItsCorner) {
  struct {
    const char* name;
    int x, y, w, h;
    TRect work;
    int newX, newY, newW, newH;
    int firstRed, firstGreen;  // the old layer pixel now at the layer's (0, 0)
  } cases[] = {
      {"overlapping the work area's corner", 20, 10, 30, 20, {30, 15, 45, 25}, 30, 15, 15, 10, 10, 5},
      // A layer that starts inside the work area moves to its corner too.
      {"starting inside the work area", 20, 10, 30, 20, {10, 5, 40, 50}, 10, 5, 20, 20, 0, 0},
      {"wholly inside it", 20, 10, 10, 10, {10, 5, 50, 35}, 10, 5, 10, 10, 0, 0},
      // A layer the work area misses keeps its pixels and goes to the work area's corner.
      {"wholly outside it, below and right", 50, 30, 5, 5, {10, 5, 20, 20}, 10, 5, 5, 5, 0, 0},
      {"wholly outside it, above and left", 0, 0, 5, 5, {20, 25, 40, 45}, 20, 25, 5, 5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a fresh document, so no case sees the layer or work area of another.
    OpenPattern(std::string(c.name) + ".bmp", 60, 60, 3);
    PatternLayer(1, c.x, c.y, c.w, c.h);
    S().WorkArea = c.work;
    commands.CropToWorkArea();
    const TBitmap& l = LayerFile(1);
    EXPECT_EQ(S().ImageLayers[1].X, c.newX);
    EXPECT_EQ(S().ImageLayers[1].Y, c.newY);
    ASSERT_EQ(l.Width(), c.newW);
    ASSERT_EQ(l.Height(), c.newH);
    EXPECT_EQ(PixelAt(l, 0, 0), (Rgb{c.firstRed, c.firstGreen, 9}));
    // The transparency was cropped with the colour.
    EXPECT_EQ(Alpha(l, l.Width() - 1, l.Height() - 1), c.firstRed + c.firstGreen + c.newW - 1 + c.newH - 1);
    EXPECT_EQ(S().WorkArea, (TRect{0, 0, 60, 60}));
    EXPECT_EQ(S().Background->Width(), 60) << "the background stays";
  }
}

TEST_F(WorkAreaCommandsTest, ResizingTheBackgroundTakesTheWorkAreasSize) {
  OpenPattern("resize.bmp", 60, 40, 3);
  // From (5, 5) to (35, 25) gives the 30 x 20 size the background is scaled to.
  S().WorkArea = {5, 5, 35, 25};
  commands.ResizeToWorkArea();
  EXPECT_EQ(S().Background->Width(), 30);
  EXPECT_EQ(S().Background->Height(), 20);
  EXPECT_EQ(S().WorkArea, (TRect{0, 0, 30, 20}));
  EXPECT_TRUE(doc.Ring.CanUndo());
}

TEST_F(WorkAreaCommandsTest, ResizingALayerKeepsItsTransparencyWithItsColour) {
  OpenPattern("resizelayer.bmp", 80, 60, 3);
  // Left half opaque red, right half invisible blue.
  TBitmap b(20, 10, pf32bit);
  for (int y = 0; y < 10; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < 20; ++x, p += 4) {
      const bool left = x < 10;
      // The left half gets red 255 and last byte 0; the right half gets blue 255 and last byte
      // 255.
      p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0, p[3] = left ? 0 : 255;
    }
  }
  SetLayer(1, 5, 5, b);
  // The 20 x 10 layer is stretched to the 40 x 20 work area, exactly twice each way, and moved to
  // its corner (10, 8). Its seam, at old column 10, lands at column 20.
  S().WorkArea = {10, 8, 50, 28};
  commands.ResizeToWorkArea();
  const TBitmap& l = LayerFile(1);
  ASSERT_EQ(l.Width(), 40);
  ASSERT_EQ(l.Height(), 20);
  EXPECT_EQ(S().ImageLayers[1].X, 10);
  EXPECT_EQ(S().ImageLayers[1].Y, 8);
  for (int y = 0; y < 20; ++y) {
    // Far from the edge between the halves nothing mixes; at the layer's own
    // outer columns nothing from the other half bleeds in.
    EXPECT_EQ(PixelAt(l, 0, y), (Rgb{255, 0, 0})) << y;
    EXPECT_EQ(Alpha(l, 0, y), 0) << y;
    EXPECT_EQ(PixelAt(l, 39, y), (Rgb{0, 0, 255})) << y;
    EXPECT_EQ(Alpha(l, 39, y), 255) << y;
    // Around the edge, red and opacity fall together.
    for (int x = 15; x < 25; ++x) {
      const int red = PixelAt(l, x, y).r, alpha = Alpha(l, x, y);
      // Across the blended columns 15 to 24, red and the last byte must still add up to 255,
      // within 2.
      EXPECT_NEAR(red + alpha, 255, 2) << x << "," << y;
    }
  }
}

TEST_F(WorkAreaCommandsTest, FillingTheBackgroundCoversTheWorkAreaAndOnlyTheSelection) {
  OpenPattern("fill.bmp", 30, 20, 3);
  S().CurrentColor = RGB(200, 100, 50);
  // The right and bottom edges are exclusive: (14, 9) is filled and (15, 9) keeps the pattern's
  // (15, 9, 3).
  S().WorkArea = {5, 5, 15, 10};
  commands.Fill(TFillKind::Color);
  EXPECT_EQ(PixelAt(*S().Background, 5, 5), (Rgb{200, 100, 50}));
  EXPECT_EQ(PixelAt(*S().Background, 14, 9), (Rgb{200, 100, 50}));
  EXPECT_EQ(PixelAt(*S().Background, 15, 9), (Rgb{15, 9, 3})) << "right of the work area";
  EXPECT_EQ(PixelAt(*S().Background, 4, 5), (Rgb{4, 5, 3}));

  // A selection of (0, 0)-(10, 20) at mask byte 51 keeps a fifth of the old pixel.
  OpenPattern("fillsel.bmp", 30, 20, 3);
  S().CurrentColor = RGB(200, 100, 50);
  S().WorkArea = {5, 5, 15, 10};
  WriteMask({0, 0, 10, 20}, 51);
  commands.Fill(TFillKind::Color);
  // With mask byte 51, a fifth of the old value is kept. For red at (7, 6): 0.8 × 200 + 0.2 × 7 =
  // 161.4, which rounds to 161.
  const auto mix = [](int changed, int old) { return int(std::nearbyint(0.8 * changed + 0.2 * old)); };
  EXPECT_EQ(PixelAt(*S().Background, 7, 6), (Rgb{mix(200, 7), mix(100, 6), mix(50, 3)}));
  EXPECT_EQ(PixelAt(*S().Background, 12, 6), (Rgb{12, 6, 3})) << "outside the selection";
}

TEST_F(WorkAreaCommandsTest, FillingALayerHonoursTheAlphaEditingSwitch) {
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "switch down" : "switch up");
    OpenPattern(editing ? "down.bmp" : "up.bmp", 40, 40, 3);
    TBitmap b;
    Fill32(b, 20, 20, 1, 2, 3, 200);
    SetLayer(1, 10, 10, b);
    S().CurrentColor = RGB(90, 80, 70);
    S().WorkArea = {0, 0, 20, 20};  // the layer's (0, 0)-(10, 10)
    // The hook decides per fill whether the fill also writes the layer's last byte. Switched on,
    // the filled part ends at 0; switched off, it keeps 200.
    commands.AlphaEditing = [editing] { return editing; };
    commands.Fill(TFillKind::Color);
    const TBitmap& l = LayerFile(1);
    EXPECT_EQ(PixelAt(l, 9, 9), (Rgb{90, 80, 70}));
    EXPECT_EQ(PixelAt(l, 10, 9), (Rgb{1, 2, 3})) << "outside the work area";
    EXPECT_EQ(Alpha(l, 0, 0), editing ? 0 : 200);
    EXPECT_EQ(Alpha(l, 9, 9), editing ? 0 : 200);
    // (10, 10) on the layer is (20, 20) in the picture, outside the work area, so its 200 stays
    // either way.
    EXPECT_EQ(Alpha(l, 10, 10), 200);
  }
}

TEST_F(WorkAreaCommandsTest, AFillThatMissesTheLayerChangesNothing) {
  OpenPattern("miss.bmp", 40, 40, 3);
  TBitmap b;
  Fill32(b, 10, 10, 1, 2, 3, 7);
  // The layer at (30, 30) to (40, 40) lies wholly outside the work area (0, 0)-(20, 20).
  SetLayer(1, 30, 30, b);
  S().WorkArea = {0, 0, 20, 20};
  commands.AlphaEditing = [] { return true; };
  commands.Fill(TFillKind::Color);
  const TBitmap& l = LayerFile(1);
  EXPECT_EQ(PixelAt(l, 0, 0), (Rgb{1, 2, 3}));
  EXPECT_EQ(Alpha(l, 0, 0), 7);
}

TEST_F(WorkAreaCommandsTest, AFillWhoseSelectionFileIsGoneStopsWithTheFileError) {
  for (const bool onLayer : {false, true}) {
    SCOPED_TRACE(onLayer ? "layer" : "background");
    OpenPattern(onLayer ? "nomasklayer.bmp" : "nomask.bmp", 30, 20, 3);
    if (onLayer) {
      TBitmap b;
      Fill32(b, 30, 20, 1, 2, 3, 200);
      SetLayer(1, 0, 0, b);
    }
    S().CurrentColor = RGB(200, 100, 50);
    S().WorkArea = {5, 5, 15, 10};
    S().SelectionActive = true;
    // The selection is on but its mask file is gone, so the fill must throw before writing any
    // pixel.
    std::filesystem::remove(doc.Layers.RunFolder() + "maskobj.bmp");
    EXPECT_THROW(commands.Fill(TFillKind::Color), EFOpenError);
    // Nothing is filled, outside the lost selection least of all.
    if (onLayer)
      EXPECT_EQ(PixelAt(LayerFile(1), 7, 6), (Rgb{1, 2, 3}));
    else
      EXPECT_EQ(PixelAt(*S().Background, 7, 6), (Rgb{7, 6, 3}));
  }
}

TEST_F(WorkAreaCommandsTest, TheTextureFillTilesFromThePicturesOrigin) {
  OpenPattern("texture.bmp", 30, 20, 3);
  S().WorkArea = {5, 3, 25, 17};
  commands.LoadTexture = [](TBitmap& t) {
    t.SetPixelFormat(pf24bit);
    t.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) t.SetPixel(x, y, RGB(x * 60, y * 60, 7));
  };
  commands.Fill(TFillKind::Texture);
  for (int y = 3; y < 17; y += 3)
    for (int x = 5; x < 25; x += 2) EXPECT_EQ(PixelAt(*S().Background, x, y), (Rgb{x % 4 * 60, y % 4 * 60, 7}));
  EXPECT_EQ(PixelAt(*S().Background, 4, 3), (Rgb{4, 3, 3}));
}

TEST_F(WorkAreaCommandsTest, TheGradientFillWithoutAGradientChangesNothing) {
  OpenPattern("nogradient.bmp", 20, 10, 3);
  TBitmap before;
  before.Assign(*S().Background);
  commands.Fill(TFillKind::Gradient);
  EXPECT_TRUE(doctest::SamePixels(*S().Background, before));
}

// A white page with dark text lines turned by the angle (degrees).
void SkewedPage(TBitmap& b, int w, int h, double degrees) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  // Each column's line positions shift by (x − w/2) × tan(angle), so the lines turn about the
  // middle column.
  const double t = std::tan(degrees * std::numbers::pi / 180);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const double row = y + (x - w / 2) * t;
      // Adding 1000 keeps `fmod`'s argument positive wherever the shift pushes a row below zero,
      // since `fmod` of a negative number is negative. Ink runs 4 rows of every 20, leaves 20
      // columns of margin on each side, and is broken at every fifth run of 7 columns.
      const bool ink = std::fmod(row + 1000, 20.0) < 4 && x > 20 && x < w - 20 && (x / 7) % 5 != 0;
      p[0] = p[1] = p[2] = ink ? 0 : 255;
    }
  }
  b.Changed();
}

double SkewOf(TBitmap& b) {
  TImagingProc proc(nullptr);
  // The detector works on the bitmap attached to it, and is detached again before returning.
  proc.SetAttachedBitmap(&b);
  const double angle = proc.DetectSkewAngle(300, 15, true, 0.1);
  proc.SetAttachedBitmap(nullptr);
  // Sets the measured bitmap back to 24 bits per pixel, whatever the detection left.
  b.SetPixelFormat(pf24bit);
  return angle;
}

TEST_F(WorkAreaCommandsTest, AutoRotateStraightensAScannedPage) {
  OpenPattern("scan.bmp", 10, 10, 3);
  SkewedPage(*S().Background, 400, 300, 4);
  // The document takes its picture size from the replaced background, so the rotate sees 400 x 300
  // rather than the opened 10 x 10.
  S().TakeBackgroundSize();
  TBitmap page;
  page.Assign(*S().Background);
  ASSERT_GT(std::abs(SkewOf(page)), 2) << "the fixture must look skewed";
  commands.AutoRotateScannedDocument();
  EXPECT_LT(std::abs(SkewOf(*S().Background)), 0.5);
  // A page turned by 4° needs more width than 400 to hold its corners.
  EXPECT_GT(S().PictureWidth, 400) << "the turned page is enlarged to hold it";
  EXPECT_TRUE(doc.Ring.CanUndo());
}

TEST_F(WorkAreaCommandsTest, AutoRotateTurnsAPageWithoutAnyLineAQuarter) {
  // Nothing votes, so the measured angle is -90: the page is turned a
  // quarter, exactly (no border, no blending).
  OpenPattern("blank.bmp", 10, 10, 3);
  SkewedPage(*S().Background, 60, 40, 0);
  // SkewedPage sets the format and size. This loop then overwrites every byte with white, so no
  // line is left.
  for (int y = 0; y < 40; ++y) std::fill_n(S().Background->ScanLine(y), 60 * 3, uint8_t(255));
  S().Background->Changed();
  S().TakeBackgroundSize();
  commands.AutoRotateScannedDocument();
  ASSERT_EQ(S().Background->Width(), 40);
  ASSERT_EQ(S().Background->Height(), 60);
  EXPECT_EQ(S().PictureWidth, 40);
  EXPECT_EQ(S().PictureHeight, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40 * 3; ++x) ASSERT_EQ(S().Background->ScanLine(y)[x], 255) << x << "," << y;
  EXPECT_TRUE(doc.Ring.CanUndo());
}

TEST_F(WorkAreaCommandsTest, AutoRotateRefusesALayer) {
  OpenPattern("scanlayer.bmp", 30, 20, 3);
  // PatternLayer leaves layer 1 current, so the command refuses with a message and adds no undo
  // step.
  PatternLayer(1, 0, 0, 5, 5);
  commands.AutoRotateScannedDocument();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kBackgroundOnlyMessage);
  EXPECT_FALSE(doc.Ring.CanUndo());
}

// Each conversion raises every channel value to its exponent: "for PC Screen"
// lightens the mid tones, the printer and Macintosh conversions darken them,
// and black and white stay.
TEST_F(WorkAreaCommandsTest, ConvertGammaRaisesEveryChannelToItsExponent) {
  struct Case {
    const char* name;
    double exponent;
    bool lighter;
  };
  for (const Case& c : {Case{"printer", kGammaForPrinter, false}, Case{"mac", kGammaForMacintosh, false},
                        Case{"pc", kGammaForPC, true}}) {
    SCOPED_TRACE(c.name);
    OpenPattern(std::string(c.name) + ".bmp", 4, 1, 3);
    TBitmap& b = *S().Background;
    const int values[4] = {0, 64, 128, 255};
    for (int x = 0; x < 4; ++x) std::fill_n(b.ScanLine(0) + x * 3, 3, uint8_t(values[x]));
    b.Changed();
    commands.ConvertGamma(c.exponent);
    for (int x = 0; x < 4; ++x) {
      // want = round(255 × (v / 255)^exponent). 0 and 255 map to themselves for any exponent.
      const int want = int(std::lround(255 * std::pow(values[x] / 255.0, c.exponent)));
      EXPECT_EQ(PixelAt(*S().Background, x, 0), (Rgb{want, want, want})) << "value " << values[x];
    }
    // Byte 6 is the first channel of pixel 2, the one that started at 128.
    const int mid = S().Background->ScanLine(0)[6];
    EXPECT_EQ(mid > 128, c.lighter);
    EXPECT_TRUE(doc.Ring.CanUndo());
  }
  // None of the three conversions showed a message.
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(WorkAreaCommandsTest, ConvertGammaWithLayersOnlyAsksToMergeThem) {
  OpenPattern("gammalayer.bmp", 6, 4, 3);
  TBitmap before;
  before.Assign(*S().Background);
  // Any image layer is enough for the command to refuse and leave the background and undo ring
  // untouched.
  PatternLayer(1, 0, 0, 3, 3);
  commands.ConvertGamma(kGammaForPC);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kMergeLayersForGamma);
  EXPECT_EQ(messages.boxes[0].type, mtInformation);
  EXPECT_TRUE(doctest::SamePixels(*S().Background, before));
  EXPECT_FALSE(doc.Ring.CanUndo());
}

TEST(RestoreLayerOutsideSelectionTest, ReadsTheMaskAtPictureCoordinatesAndLeavesPixelsBeyondIt) {
  TBitmap unchanged, changed, mask;
  Fill32(unchanged, 6, 1, 0, 0, 0, 0);
  Fill32(changed, 6, 1, 255, 255, 255, 255);
  // The mask is only 4 pixels wide while the layer is 6. With the layer at x = 2, layer pixel i
  // reads mask byte i + 2.
  MakeGrayMask(mask, 4, 1, 0);
  mask.ScanLine(0)[2] = 255;  // the layer's pixel 0 (layer at x = 2)
  mask.ScanLine(0)[3] = 51;   // its pixel 1
  RestoreLayerOutsideSelection(unchanged, changed, mask, 2, 0);
  EXPECT_EQ(PixelAt(changed, 0, 0), (Rgb{0, 0, 0})) << "not selected";
  // Mask byte 51 keeps a fifth of the unchanged 0: 0.8 × 255 + 0.2 × 0 = 204. The byte at 4 + 3
  // checks that the last byte is mixed the same way.
  EXPECT_EQ(PixelAt(changed, 1, 0), (Rgb{204, 204, 204})) << "a fifth kept";
  EXPECT_EQ(changed.ScanLine(0)[4 + 3], 204);
  // Layer pixels 2 to 5 fall at mask x 4 to 7, past its width, and keep the changed value.
  EXPECT_EQ(PixelAt(changed, 2, 0), (Rgb{255, 255, 255})) << "beyond the mask the change stays";
}

}  // namespace
