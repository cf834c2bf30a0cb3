// Colour reduction to a palette picture: palettes, lookups, the two dither
// engines and the octree quantiser.
#include <gtest/gtest.h>

#include <set>

#include "formats/color_reduction.h"

namespace {

TBitmap* Make24(TBitmap& b, int w, int h, const std::vector<TColor>& colours) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int i = 0; i < w * h; ++i) b.SetPixel(i % w, i / w, colours[size_t(i) % colours.size()]);
  return &b;
}

std::vector<int> Indices(const TBitmap& b) {
  std::vector<int> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) v.push_back(b.ScanLine(y)[x]);
  return v;
}

TEST(ColorReduction, QuantisingKeepsExactColoursWhenTheyFit) {
  // (1, 2, 3) and (0, 0, 0) share a 15-bit key; both stay.
  const std::vector<TColor> colours = {RGB(255, 0, 0), RGB(0, 128, 7), RGB(1, 2, 3), RGB(200, 200, 201),
                                       RGB(0, 0, 0)};
  TBitmap source;
  Make24(source, 6, 4, colours);
  auto result = ReduceBitmapColors(source, rmQuantize, dmNearest, 3);
  ASSERT_EQ(result->PixelFormat(), pf8bit);
  EXPECT_EQ(result->Palette().size(), 8u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(result->GetPixel(x, y), source.GetPixel(x, y)) << x << "," << y;
  // Three entries were not needed; they are black (as is one colour).
  int black = 0;
  for (const TRGBQuad& q : result->Palette()) black += q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0;
  EXPECT_EQ(black, 4);
}

TEST(ColorReduction, TheOctreeMergesTheColoursThatDifferLeast) {
  // Seven far-apart colours and two blacks that differ in the lowest red bit:
  // with room for eight, only the blacks share an entry.
  const std::vector<TColor> colours = {RGB(0, 0, 0),     RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                                       RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255), RGB(128, 128, 128),
                                       RGB(1, 0, 0)};
  TBitmap source;
  Make24(source, 9, 1, colours);
  auto result = ReduceBitmapColors(source, rmQuantize, dmNearest, 3);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(result->GetPixel(x, 0), colours[size_t(x)]) << x;
  EXPECT_EQ(result->GetPixel(8, 0), RGB(0, 0, 0));
  EXPECT_EQ(result->ScanLine(0)[8], result->ScanLine(0)[0]);
}

TEST(ColorReduction, ModeZeroIsATwentyFourBitCopyAndLeavesTheSource) {
  TBitmap source(3, 2, pf32bit);
  source.SetPixel(1, 1, RGB(10, 20, 30));
  auto result = ReduceBitmapColors(source, rmNone, dmNearest, 8);
  EXPECT_EQ(result->PixelFormat(), pf24bit);
  EXPECT_EQ(result->GetPixel(1, 1), RGB(10, 20, 30));
  EXPECT_EQ(source.PixelFormat(), pf32bit);
}

TEST(ColorReduction, OtherModesReadTheSourceAsTwentyFourBits) {
  TBitmap source(3, 2, pf32bit);
  source.SetPixel(0, 0, RGB(10, 20, 30));
  auto result = ReduceBitmapColors(source, rmGrayScale, dmNearest, 8);
  EXPECT_EQ(source.PixelFormat(), pf24bit);
  EXPECT_EQ(source.GetPixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(result->ScanLine(0)[0], (77 * 10 + 150 * 20 + 29 * 30) >> 8);
}

TEST(ColorReduction, MonochromeThresholdAndCubeSteps) {
  struct Case {
    uint8_t mode;
    TColor colour;
    int index;
  } cases[] = {
      {rmMonochrome, RGB(128, 128, 128), 1},  // 32,768 > 32,512
      {rmMonochrome, RGB(127, 127, 127), 0},  // 32,512
      {rmNetscape, RGB(47, 48, 255), 36 * 0 + 6 * 1 + 5},
      {rmNetscape, RGB(153, 25, 48), 36 * 3 + 6 * 0 + 1},
      {rmWindowsGray, RGB(150, 150, 150), 1},
      {rmWindowsGray, RGB(170, 170, 170), 2},
  };
  for (const Case& c : cases) {
    TBitmap source(1, 1);
    source.SetPixel(0, 0, c.colour);
    auto result = ReduceBitmapColors(source, c.mode, dmNearest, 8);
    EXPECT_EQ(result->ScanLine(0)[0], c.index) << "mode " << int(c.mode) << " colour " << std::hex << c.colour;
  }
  TNetscapeColorLookup lookup;
  uint8_t r = 47, g = 48, b = 0;
  EXPECT_EQ(lookup.Lookup(r, g, b), 6);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 51);
}

TEST(ColorReduction, UnknownModesGiveASizedPictureWithoutPixels) {
  // Mode 9 stops after sizing; dither mode 2 stops after the palette. Either
  // way no pixel is written, and the source is still read as 24 bits.
  struct Case {
    uint8_t mode, dither;
    bool cubePalette;  // the Netscape palette was handed over
  } cases[] = {{9, 0, false}, {200, 1, false}, {rmNetscape, 2, true}};
  for (const Case& c : cases) {
    TBitmap source(4, 3, pf32bit);
    source.SetPixel(1, 1, RGB(250, 0, 0));
    std::unique_ptr<TBitmap> result;
    ASSERT_NO_THROW(result = ReduceBitmapColors(source, c.mode, c.dither, 8)) << int(c.mode) << "/" << int(c.dither);
    EXPECT_EQ(result->PixelFormat(), pf8bit);
    EXPECT_EQ(result->Width(), 4);
    EXPECT_EQ(result->Height(), 3);
    EXPECT_EQ(source.PixelFormat(), pf24bit);
    // Unwritten, the red pixel looks like its black neighbours; written, it
    // would have become entry 180 (5, 0, 0) of the cube.
    EXPECT_EQ(result->ScanLine(1)[1], result->ScanLine(0)[0]) << int(c.mode) << "/" << int(c.dither);
    EXPECT_NE(result->ScanLine(1)[1], 180);
    if (c.cubePalette) {
      ASSERT_EQ(result->Palette().size(), 216u);
      EXPECT_EQ(result->Palette()[180].rgbRed, 255);
    }
  }
  // Without reduction an empty picture is copied like any other.
  TBitmap empty;
  std::unique_ptr<TBitmap> copy;
  ASSERT_NO_THROW(copy = ReduceBitmapColors(empty, rmNone, dmNearest, 8));
  EXPECT_TRUE(copy->Empty());
  EXPECT_EQ(copy->PixelFormat(), pf24bit);
  TBitmap source(2, 2);
  EXPECT_THROW(ReduceBitmapColors(source, rmQuantize, dmNearest, 9), GIFException);
  auto one = ReduceBitmapColors(source, rmQuantize, dmNearest, 0);  // a palette of one entry
  EXPECT_EQ(one->Palette().size(), 1u);
}

TEST(ColorReduction, AnEmptySourceGivesAnEmptyPaletteAndIsReadAsTwentyFourBits) {
  // No row is read or written: the result is the sized 8-bit picture with the
  // mode's palette, and the caller's bitmap still takes 24 bits.
  struct Case {
    uint8_t mode;
    size_t paletteSize;   // 0: the palette is not checked (unknown mode)
    TRGBQuad lastEntry;
  } cases[] = {
      {rmQuantize, 256, {0, 0, 0, 0}},              // no colours found: all black
      {rmGrayScale, 256, {255, 255, 255, 0}},
      {rmMonochrome, 2, {255, 255, 255, 0}},
      {rmQuantizeWindows, 256, {255, 255, 255, 0}},  // framed by the static colours
      {9, 0, {}},
  };
  for (const Case& c : cases) {
    TBitmap empty(0, 0, pf32bit);
    std::unique_ptr<TBitmap> result;
    ASSERT_NO_THROW(result = ReduceBitmapColors(empty, c.mode, dmFloydSteinberg, 8)) << int(c.mode);
    EXPECT_TRUE(result->Empty()) << int(c.mode);
    EXPECT_EQ(result->PixelFormat(), pf8bit) << int(c.mode);
    EXPECT_EQ(empty.PixelFormat(), pf24bit) << int(c.mode);
    if (c.paletteSize == 0) continue;
    ASSERT_EQ(result->Palette().size(), c.paletteSize) << int(c.mode);
    const TRGBQuad& last = result->Palette().back();
    EXPECT_EQ(last.rgbRed, c.lastEntry.rgbRed) << int(c.mode);
    EXPECT_EQ(last.rgbBlue, c.lastEntry.rgbBlue) << int(c.mode);
  }
  // A source with rows but no columns reaches the row writer, which refuses
  // the result it cannot make.
  TBitmap column(0, 3);
  try {
    ReduceBitmapColors(column, rmGrayScale, dmNearest, 8);
    ADD_FAILURE() << "rows of an empty picture were written";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
}

TEST(ColorReduction, TheRowWriterKeepsThePixelsItDoesNotWrite) {
  // Three rows of a 24-bit picture; the writer at 8 bits writes the middle
  // one only. The others keep their colours, which the 8-bit palette holds.
  TBitmap picture;
  Make24(picture, 2, 3, {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 128, 0)});
  {
    TDIBWriter writer(picture, pf8bit);
    EXPECT_EQ(picture.PixelFormat(), pf24bit);  // nothing is made before a row is asked
    uint8_t* row = writer.ScanRow(1);
    ASSERT_EQ(picture.PixelFormat(), pf8bit);
    row[0] = row[1] = uint8_t(picture.NearestPaletteIndex(RGB(255, 255, 255)));
  }
  EXPECT_EQ(picture.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(picture.GetPixel(1, 0), RGB(0, 0, 255));
  EXPECT_EQ(picture.GetPixel(0, 1), RGB(255, 255, 255));
  EXPECT_EQ(picture.GetPixel(0, 2), RGB(0, 0, 255));
  EXPECT_EQ(picture.GetPixel(1, 2), RGB(0, 128, 0));

  // An empty bitmap is refused when its first row is asked.
  TBitmap empty;
  TDIBWriter writer(empty, pf8bit);
  try {
    writer.ScanRow(0);
    ADD_FAILURE() << "a row of an empty bitmap";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
}

TEST(ColorReduction, FloydSteinbergSpreadsTheErrorAlongAndDownASerpentineWalk) {
  // Grey 100 against black and white, worked by hand: row 0 left to right
  // gives black (error 100, 7/16 ahead -> 144), white (error -111, 5/16 and
  // 1/16 down); row 1 right to left starts at column 1 with 100 - 27 = 73
  // (black) and then column 0 gets 100 + (167 + 511 + 8) / 16 = 142 (white).
  TBitmap square;
  Make24(square, 2, 2, {RGB(100, 100, 100)});
  auto result = ReduceBitmapColors(square, rmMonochrome, dmFloydSteinberg, 8);
  EXPECT_EQ(Indices(*result), (std::vector<int>{0, 1, 1, 0}));

  TBitmap row;
  Make24(row, 4, 1, {RGB(100, 100, 100)});
  result = ReduceBitmapColors(row, rmMonochrome, dmFloydSteinberg, 8);
  EXPECT_EQ(Indices(*result), (std::vector<int>{0, 1, 0, 0}));
  result = ReduceBitmapColors(row, rmMonochrome, dmNearest, 8);
  EXPECT_EQ(Indices(*result), (std::vector<int>{0, 0, 0, 0}));
}

TEST(ColorReduction, FloydSteinbergLeavesAColourOfThePaletteAlone) {
  TBitmap flat;
  Make24(flat, 23, 11, {RGB(51, 102, 153)});
  auto result = ReduceBitmapColors(flat, rmNetscape, dmFloydSteinberg, 8);
  const std::vector<int> indices = Indices(*result);
  EXPECT_EQ(std::set<int>(indices.begin(), indices.end()), std::set<int>{36 * 1 + 6 * 2 + 3});
}

TEST(ColorReduction, FastLookupCachesTheFirstAnswerOfAKey) {
  // Entry 1 (black) owns the key of every colour below 8 in each component,
  // so (7, 7, 7) takes it although entry 0 is nearer.
  TFastColorLookup lookup({{10, 10, 10, 0}, {0, 0, 0, 0}});
  uint8_t r = 7, g = 7, b = 7;
  EXPECT_EQ(lookup.Lookup(r, g, b), 1);
  EXPECT_EQ(r, 0);
  // A colour of the palette always answers its own entry, even when another
  // entry owns its key.
  TFastColorLookup own({{0, 0, 0, 0}, {3, 3, 3, 0}});
  r = 3, g = 3, b = 3;
  EXPECT_EQ(own.Lookup(r, g, b), 1);
  r = 2, g = 2, b = 2;
  EXPECT_EQ(own.Lookup(r, g, b), 0);
  // A key without an entry takes the nearest by summed differences; ties go
  // to the lower index.
  TFastColorLookup ties({{20, 0, 0, 0}, {0, 20, 0, 0}});
  r = 10, g = 10, b = 0;
  EXPECT_EQ(ties.Lookup(r, g, b), 0);
  EXPECT_EQ(r, 20);
}

TEST(ColorReduction, PalettesOfTheFixedModes) {
  const TPalette cube = MakeNetscapePalette();
  ASSERT_EQ(cube.size(), 216u);
  EXPECT_EQ(cube[36 * 2 + 6 * 3 + 4], (TPaletteEntry{102, 153, 204, 0}));
  EXPECT_EQ(MakeGrayScalePalette()[77], (TPaletteEntry{77, 77, 77, 4}));
  EXPECT_EQ(MakeWindowsGrayPalette().size(), 4u);
  EXPECT_EQ(MakeWindowsHalftonePalette().size(), 256u);
  const TPalette framed = [] {
    TBitmap b(2, 1);
    b.SetPixel(0, 0, RGB(1, 2, 3));
    return MakeOptimizedPalette(b, 256, 8, true);
  }();
  ASSERT_EQ(framed.size(), 256u);
  EXPECT_EQ(framed[0], StockDefaultPalette()[0]);
  EXPECT_EQ(framed[255], StockDefaultPalette()[19]);
  EXPECT_EQ(RowByteCount(9, 1, 32), 4);
  EXPECT_EQ(RowByteCount(33, 8, 32), 36);
}

}  // namespace
