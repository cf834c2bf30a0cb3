// Weight masks: builders, block statistics, refinement and merging.
#include "pixel/be_mask.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "pixel/gaussian_blur.h"
#include "pixel_test_util.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

// A mask drawn as text rows: '#' set (255), '.' clear.
TBEMask FromRows(const std::vector<std::string>& rows) {
  // Each row becomes one 8-bit scan line, 255 for '#' and 0 for anything else.
  TBitmap b(int(rows[0].size()), int(rows.size()), pf8bit);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.ScanLine(y)[x] = rows[size_t(y)][size_t(x)] == '#' ? 255 : 0;
  TBEMask m;
  m.LoadFromBitmap(b);
  return m;
}

// Any nonzero cell prints as '#', so depth-1 and depth-8 masks read the same way.
std::vector<std::string> ToRows(const TBEMask& m) {
  std::vector<std::string> rows;
  for (const auto& r : m.FMask) {
    std::string s;
    for (uint8_t c : r) s += c ? '#' : '.';
    rows.push_back(s);
  }
  return rows;
}

TEST(BeMask, PositionAndEmptyMask) {
  TBEMask m;
  EXPECT_EQ(m.FDepth, 8);
  // With no cells, the right and bottom edges are one less than left and top (left + width − 1).
  m.SetLeft(5);
  m.SetTop(7);
  EXPECT_EQ(m.FRight, 4);
  EXPECT_EQ(m.FBottom, 6);
  TBitmap b(3, 2, pf24bit);
  // The builder sizes the mask to the 3 × 2 picture but keeps left 5 and top 7: right 5 + 3 − 1 =
  // 7, bottom 7 + 2 − 1 = 8.
  m.MakeFromBrightness(b, 0);
  EXPECT_EQ(m.FLeft, 5) << "brightness keeps the position";
  EXPECT_EQ(m.FRight, 7);
  EXPECT_EQ(m.FBottom, 8);
}

TEST(BeMask, BrightnessIsTheMeanOfAllBytes) {
  TBitmap b(2, 1, pf32bit);
  Put(b, 0, 0, 30, 20, 10, 40);
  Put(b, 1, 0, 255, 255, 255, 0);
  TBEMask m;
  m.MakeFromBrightness(b, 0);
  // The 4th byte counts too: (30 + 20 + 10 + 40) / 4 = 25, and 765 / 4 = 191.25 → 191.
  EXPECT_EQ(m.FMask[0][0], 25);
  EXPECT_EQ(m.FMask[0][1], 191);
  m.MakeFromBrightness(b, 1);
  // Invert value 1 stores 255 minus the mean.
  EXPECT_EQ(m.FMask[0][0], 230);
  m.MakeFromBrightness(b, 2);
  ASSERT_EQ(m.FWidth, 2);
  EXPECT_EQ(m.FMask[0][0], 0) << "other invert values write no cells";
  EXPECT_EQ(m.FMask[0][1], 0);
}

TEST(BeMask, ColourAndSaturationBuilders) {
  TBitmap b(4, 1, pf24bit);
  Put(b, 0, 0, 255, 0, 0);
  Put(b, 1, 0, 0, 255, 0);
  Put(b, 2, 0, 200, 100, 100);
  Put(b, 3, 0, 90, 90, 90);
  TBEMask m;
  m.SetLeft(3);
  // Colour builders reset the left edge to 0.
  m.MakeFromColor(b, RGB(255, 0, 0), false, false, 0.5);
  EXPECT_EQ(m.FLeft, 0);
  EXPECT_EQ(m.FMask[0][0], 255) << "the target hue itself";
  EXPECT_EQ(m.FMask[0][1], 0) << "green is outside a window of +-71 degrees";
  EXPECT_EQ(m.FMask[0][2], 255) << "same hue, any saturation without the flag";
  // The first flag turns the selection round: the target hue goes to 0 and green goes to 255.
  m.MakeFromColor(b, RGB(255, 0, 0), true, false, 0.5);
  EXPECT_EQ(m.FMask[0][0], 0);
  EXPECT_EQ(m.FMask[0][1], 255);
  m.MakeFromSaturation(b, false);
  EXPECT_EQ(m.FMask[0][0], 255);
  // Saturation (200 − 100) / 200 = .5. Grey 90 has none, and the flag flips it to 255.
  EXPECT_EQ(m.FMask[0][2], 128) << "saturation .5: 127.5 to even";
  EXPECT_EQ(m.FMask[0][3], 0);
  m.MakeFromSaturation(b, true);
  EXPECT_EQ(m.FMask[0][3], 255);
}

TEST(BeMask, ContourMaskLightsTheDarkSideOfAnEdge) {
  TBitmap b(40, 40, pf24bit);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) Put(b, x, y, x < 20 ? 50 : 200, x < 20 ? 50 : 200, x < 20 ? 50 : 200);
  TBEMask m;
  // FMask is indexed [row][column]. The edge runs between columns 19 and 20.
  m.MakeContourMask(b, 0);
  EXPECT_EQ(m.FMask[20][10], 0) << "flat inside";
  EXPECT_EQ(m.FMask[20][30], 0) << "flat inside";
  EXPECT_GT(m.FMask[20][19], 100) << "the edge";
  EXPECT_EQ(At(b, 19, 20), Grey(50)) << "the picture itself is not changed";
}

TEST(BeMask, GreyWorkingCopySizes) {
  const struct {
    int w, h, rw, rh;
  } cases[] = {{200, 100, 200, 100}, {1000, 500, 500, 250}, {500, 250, 300, 150}, {100, 700, 50, 350},
               {301, 10, 300, 10}};
  for (const auto& c : cases) {
    TBitmap src(c.w, c.h, pf24bit), grey;
    // The working copy is 8-bit. Small pictures keep their size, and larger ones shrink by a whole
    // factor or to a width of 300, as the cases show.
    TBEMask::ReduceToGrey(grey, src);
    EXPECT_EQ(grey.Width(), c.rw) << c.w << "x" << c.h;
    EXPECT_EQ(grey.Height(), c.rh) << c.w << "x" << c.h;
    EXPECT_EQ(grey.PixelFormat(), pf8bit);
    // A new bitmap reads as white, and reduction keeps it white.
    EXPECT_EQ(grey.ScanLine(0)[0], 255) << "white stays white";
  }
}

TEST(BeMask, GreyWorkingCopyOfAnEmptyOrUnsupportedPictureIsItsCopy) {
  const struct {
    int w, h;
    TPixelFormat in, out;
  } cases[] = {{0, 0, pf24bit, pf8bit}, {0, 0, pf32bit, pf8bit}, {0, 0, pf16bit, pf16bit}, {6, 3, pf4bit, pf4bit}};
  for (const auto& c : cases) {
    TBitmap src(c.w, c.h, c.in), grey(5, 5, pf24bit);
    Fill(grey, 1, 2, 3);
    // An empty picture of 24 or 32 bits gives an empty 8-bit copy, while 16- and 4-bit pictures
    // are copied as they are. Either way the earlier 5 × 5 contents are replaced.
    TBEMask::ReduceToGrey(grey, src);
    EXPECT_EQ(grey.Width(), c.w) << int(c.in);
    EXPECT_EQ(grey.Height(), c.h) << int(c.in);
    EXPECT_EQ(grey.PixelFormat(), c.out) << int(c.in);
  }
}

TEST(BeMask, GreyWorkingCopyOfAnEightBitPicture) {
  // A small 8-bit picture is analysed as it is, its palette kept; a larger
  // one is resampled into a grey picture.
  const struct {
    int w, h, rw, rh;
    bool keepsPalette;
  } cases[] = {{4, 2, 4, 2, true}, {300, 20, 300, 20, true}, {700, 10, 350, 5, false}};
  for (const auto& c : cases) {
    TBitmap src(c.w, c.h, pf8bit);
    std::vector<TRGBQuad> palette(256);
    // The palette is deliberately not grey, so a kept palette can be told apart from a rebuilt
    // grey one.
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(255 - i), uint8_t(i / 2), 200, 0};
    src.SetPalette(palette);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) src.ScanLine(y)[x] = uint8_t(x * 7 + y * 3);
    TBitmap grey;
    TBEMask::ReduceToGrey(grey, src);
    ASSERT_EQ(grey.PixelFormat(), pf8bit) << c.w;
    ASSERT_EQ(grey.Width(), c.rw) << c.w;
    ASSERT_EQ(grey.Height(), c.rh) << c.w;
    // The shrink factor: 700 / 350 = 2. The last kept pixel must equal the source pixel at that
    // step.
    const int step = c.w / c.rw;
    EXPECT_EQ(grey.ScanLine(c.rh - 1)[c.rw - 1], src.ScanLine((c.rh - 1) * step)[(c.rw - 1) * step])
        << c.w << ": an 8-bit byte is its own grey";
    // A resampled picture gets a grey ramp palette, so entry 5 is (5, 5, 5, 0).
    EXPECT_EQ(grey.Palette()[5], c.keepsPalette ? palette[5] : (TRGBQuad{5, 5, 5, 0})) << c.w;
  }
}

TEST(BeMask, ResampleToGreySamplesNearestGreyValues) {
  TBitmap b(4, 1, pf24bit);
  Put(b, 0, 0, 100, 200, 50);  // 2 + 128 + 32
  Put(b, 1, 0, 0, 0, 0);
  Put(b, 2, 0, 255, 0, 0);  // 82
  Put(b, 3, 0, 0, 0, 0);
  // Halving four pixels keeps pixels 0 and 2: the nearest sample, not an average of neighbours.
  TBEMask::ResampleToGrey(b, 2, 1);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.ScanLine(0)[0], 162);
  EXPECT_EQ(b.ScanLine(0)[1], 82);
  EXPECT_EQ(b.Palette()[162], (TRGBQuad{162, 162, 162, 0}));
  uint8_t before = b.ScanLine(0)[0];
  // A second call at the same size on an 8-bit picture leaves the bytes alone.
  TBEMask::ResampleToGrey(b, 2, 1);
  EXPECT_EQ(b.ScanLine(0)[0], before);
  EXPECT_EQ(MaskGreyValue(b.ScanLine(0), 1), before) << "an 8-bit byte is its own grey";
}

TEST(BeMask, BlockStatisticsDivideEdgeBlocksByTheFullCount) {
  TBitmap b(3, 3, pf8bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) b.ScanLine(y)[x] = 127;
  TBeMaskCoeffArray c;
  int side = 0;
  // Side 2 on 3 × 3 gives a 2 × 2 grid. In mode 2 every 127 counts, and each block is divided by 4
  // even when it is cut at the edge: 2 / 4 → 128 and 1 / 4 → 63.75 → 64.
  TBEMask::BlockStatistics(c, side, false, 2, 1, b);
  EXPECT_EQ(side, 2);
  ASSERT_EQ(c.size(), 2u);
  ASSERT_EQ(c[0].size(), 2u);
  EXPECT_EQ(c[0][0], 255);
  EXPECT_EQ(c[1][0], 128) << "two of four values: 127.5 to even";
  EXPECT_EQ(c[1][1], 64) << "one of four values";
  // The invert flag gives 255 − 64 = 191 for the corner.
  TBEMask::BlockStatistics(c, side, true, 2, 1, b);
  EXPECT_EQ(c[1][1], 191);
  // Mode 0 on black: all dark, clamped to 1. Mode 4 on a flat block: 0.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) b.ScanLine(y)[x] = 0;
  TBEMask::BlockStatistics(c, side, false, 0, 1, b);
  EXPECT_EQ(c[0][0], 255);
  TBEMask::BlockStatistics(c, side, false, 4, 1, b);
  EXPECT_EQ(c[0][0], 0);
  // 8-bit bitmaps only: any other format leaves the caller's coefficients
  // and side as they were. Mode 0 on black: 2.4 x share of dark values,
  // clamped: 255 for full and half blocks, 153 for the corner.
  TBEMask::BlockStatistics(c, side, false, 0, 1, b);
  const TBeMaskCoeffArray before = c;
  ASSERT_EQ(before, (TBeMaskCoeffArray{{255, 255}, {255, 153}}));
  // Non-8-bit inputs must return before touching the coefficients or the side.
  for (TPixelFormat format : {pf1bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap other(3, 3, format);
    int otherSide = 7;
    TBEMask::BlockStatistics(c, otherSide, false, 2, 1, other);
    EXPECT_EQ(c, before) << "format " << int(format);
    EXPECT_EQ(otherSide, 7) << "format " << int(format);
  }
  TBitmap empty(0, 0, pf8bit);
  // The array is emptied, not left as it was.
  TBEMask::BlockStatistics(c, side, false, 2, 1, empty);
  EXPECT_TRUE(c.empty()) << "an empty 8-bit picture has no blocks";
}

TEST(BeMask, BlockBuildersOnUniformPictures) {
  const struct {
    int value;
    // A pointer to a builder member, so one loop can check every block builder.
    void (TBEMask::*build)(const TBitmap&, int, bool);
    bool invert;
    int cell;
    const char* what;
  } cases[] = {
      // Grey 41 (2 + 26 + 13): block 1, scaled by h = 214/255: h^2(1-h) + h sqrt(h) = .88203.
      {40, &TBEMask::MakeShadowsMask, false, 225, "shadows"},
      // Soft shadows: 1.6 x .43181 + .25 x .56819 = .83295 -> 212, x .88203.
      {40, &TBEMask::MakeSoftShadowsMask, false, 187, "soft shadows"},
      {40, &TBEMask::MakeShadowsMask, true, 30, "shadows inverted"},
      // Block 1.2 x .71875 - .2 x .28125 = .80625 -> 206; x (sqrt(h)(1-h) + h^3) = .76965.
      {220, &TBEMask::MakeHighlightsMask, false, 159, "highlights"},
      // 1 - 61/255 -> 194, unscaled.
      {188, &TBEMask::MakeMidtonesMask, false, 194, "midtones"},
      {188, &TBEMask::MakeMidtonesMask, true, 61, "midtones inverted"},
      {188, &TBEMask::MakeFlatAreasMask, false, 0, "flat areas (no deviation)"},
      {188, &TBEMask::MakeFlatAreasMask, true, 255, "flat areas inverted"},
  };
  for (const auto& c : cases) {
    // The width and height divide evenly into blocks, so every block is full and the mask comes
    // out uniform.
    TBitmap b(36, 24, pf24bit);  // whole blocks of 6 (block size 3)
    Fill(b, c.value, c.value, c.value);
    TBEMask m;
    // A nonzero left edge proves that the builders put the mask back at 0.
    m.SetLeft(9);
    (m.*c.build)(b, 3, c.invert);
    ASSERT_EQ(m.FWidth, 36) << c.what;
    ASSERT_EQ(m.FHeight, 24) << c.what;
    EXPECT_EQ(m.FLeft, 0) << c.what;
    EXPECT_EQ(m.FDepth, 8) << c.what;
    // The samples cover the corners, edge middles and centre, and a uniform picture must give the
    // same cell everywhere.
    for (int y : {0, 11, 23})
      for (int x : {0, 18, 35}) EXPECT_EQ(m.FMask[size_t(y)][size_t(x)], c.cell) << c.what << " at " << x << "," << y;
  }
}

TEST(BeMask, ShadowsMaskFollowsTheDarkHalf) {
  TBitmap b(200, 80, pf24bit);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x) {
      const int v = x < 100 ? 25 : 230;
      Put(b, x, y, v, v, v);
    }
  TBEMask m;
  // Block size 4 on a picture split at x = 100: dark cells on the left are high, and bright cells
  // on the right are 0.
  m.MakeShadowsMask(b, 4, false);
  EXPECT_GT(m.FMask[40][10], 200);
  EXPECT_EQ(m.FMask[40][190], 0);
}

TEST(BeMask, FillHolesFillsARingButNotAU) {
  TBEMask ring = FromRows({
      ".......",
      ".#####.",
      ".#...#.",
      ".#...#.",
      ".#####.",
      ".......",
  });
  // Only the region cut off from the outside by the ring is filled.
  ring.FillHoles();
  EXPECT_EQ(ToRows(ring), (std::vector<std::string>{
                              ".......",
                              ".#####.",
                              ".#####.",
                              ".#####.",
                              ".#####.",
                              ".......",
                          }));
  const std::vector<std::string> u = {
      ".......",
      ".#...#.",
      ".#...#.",
      ".#...#.",
      ".#####.",
      ".......",
  };
  TBEMask open = FromRows(u);
  open.FillHoles();
  // The inside of the U connects to the outer clear area, so nothing is filled.
  EXPECT_EQ(ToRows(open), u);
}

TEST(BeMask, InvertAndBlur) {
  TBEMask m = FromRows({"#.", ".."});
  m.Invert();
  EXPECT_EQ(m.FMask[0][0], 0);
  EXPECT_EQ(m.FMask[1][1], 255);
  // At depth 1 the cells are 0 or 1, and Invert flips them within that range, not against 255.
  m.FDepth = 1;
  m.FMask = {{0, 1}, {1, 1}};
  m.Invert();
  EXPECT_EQ(m.FMask, (TbeMaskarray{{1, 0}, {0, 0}}));

  TBEMask b = FromRows({".....", ".....", "..#..", ".....", "....."});
  TBitmap expected;
  b.SaveToBitmap(expected);
  GaussianBlurBitmap(expected, 1.5);
  // Mask blur must match GaussianBlurBitmap on the saved bitmap at the same radius, cell for cell.
  b.Blur(1.5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.FMask[size_t(y)][size_t(x)], expected.ScanLine(y)[x]) << x << "," << y;
  EXPECT_GT(b.FMask[2][1], 0);
}

TEST(BeMask, BitmapExchangeRoundTrips) {
  TBitmap b(3, 2, pf32bit);
  Pattern(b);
  TbeMaskarray cells;
  BitmapToMaskArray(cells, b);
  ASSERT_EQ(cells.size(), 2u);
  // A row holds raw bytes: 3 pixels × 4 bytes = 12.
  ASSERT_EQ(cells[0].size(), 12u);
  TBitmap c(1, 1, pf32bit);
  // The 1 × 1 target is resized to fit the array.
  MaskArrayToBitmap(c, cells);
  ASSERT_EQ(c.Width(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(c, x, y), At(b, x, y));
  TBitmap colour(2, 1, pf24bit);
  Put(colour, 0, 0, 100, 200, 50);
  ConvertToGrey8(colour);
  EXPECT_EQ(colour.PixelFormat(), pf8bit);
  // The same 162 as ResampleToGrey gives for this colour.
  EXPECT_EQ(colour.ScanLine(0)[0], 162);
}

TEST(BeMaskMerge, WeightFromCellAndOpacity) {
  TBitmap target(3, 1, pf24bit), source(3, 1, pf24bit);
  Fill(target, 100, 100, 100);
  Fill(source, 200, 200, 200);
  TBEMask m;
  m.FMask = {{128}};
  m.FWidth = m.FHeight = 1;
  // The one-cell mask sits at column 1, so only the middle pixel may change.
  m.SetLeft(1);
  m.SetTop(0);
  // Kept share (127 x 200 + 55 x 255) / 255 = 154; (100 x 154 + 101 x 200) / 255 = 139.
  m.MergeThroughMask(target, source, false, 0, 200);
  EXPECT_EQ(At(target, 0, 0), Grey(100));
  EXPECT_EQ(At(target, 1, 0), Grey(139));
  EXPECT_EQ(At(target, 2, 0), Grey(100));

  Fill(target, 100, 100, 100);
  m.FMask = {{255}};
  m.MergeThroughMask(target, source, false, 0, 0);
  EXPECT_EQ(At(target, 1, 0), Grey(100)) << "opacity 0 keeps the target";
  // Mode 5 multiplies: 100 × 200 / 255 = 78.4 → 78.
  m.MergeThroughMask(target, source, false, 5, 255);
  EXPECT_EQ(At(target, 1, 0), Grey(78)) << "full cell and opacity: the blend (multiply)";

  // Opacity outside 0..255 is taken as given: above 255 the kept share
  // shrinks (a share of 0 or less is the plain blend), below 0 it grows.
  const struct {
    int cell, opacity, expected;
  } outside[] = {
      {128, 300, 159},   // kept (127 x 300 - 45 x 255) / 255 = 104
      {255, 300, 200},   // kept -45: the plain blend
      {0, 300, 100},     // kept 255
      {128, -10, 98},    // kept 260: (100 x 260 - 5 x 200) / 255
  };
  // Each case refills the target, so the results do not carry over.
  for (const auto& c : outside) {
    Fill(target, 100, 100, 100);
    m.FMask = {{uint8_t(c.cell)}};
    m.MergeThroughMask(target, source, false, 0, c.opacity);
    EXPECT_EQ(At(target, 1, 0), Grey(c.expected)) << "cell " << c.cell << " opacity " << c.opacity;
  }
}

TEST(BeMaskMerge, TargetTakesTheSourcesFormatEvenThroughAnEmptyMask) {
  TBitmap target(2, 2, pf24bit), source(2, 2, pf32bit);
  Fill(target, 10, 20, 30);
  TBEMask empty;
  empty.MergeThroughMask(target, source, false, 0, 255);
  EXPECT_EQ(target.PixelFormat(), pf32bit);
  // The format conversion happens even with no cells, and the new 4th byte is 0.
  EXPECT_EQ(At(target, 1, 1), Rgb(10, 20, 30, 0)) << "converted, nothing merged";
}

TEST(BeMaskMerge, RelativeSourceAndWholePixelModes) {
  TBitmap target(4, 2, pf24bit), source(2, 1, pf24bit);
  Fill(target, 200, 100, 100);
  Put(source, 0, 0, 0, 0, 255);
  Put(source, 1, 0, 10, 20, 30);
  TBEMask m;
  m.FMask = {{255, 255}};
  m.FWidth = 2;
  m.FHeight = 1;
  m.SetLeft(2);
  m.SetTop(1);
  // With the relative flag, a mask cell at (2, 1) reads the source from the mask's own origin, (0,
  // 0). Mode 8 takes blue's hue and value but keeps the target's saturation of .5, which gives
  // (128, 128, 255).
  m.MergeThroughMask(target, source, true, 8, 255);
  EXPECT_EQ(At(target, 2, 1), Rgb(128, 128, 255)) << "source (0,0): hue and value of blue, own saturation";
  // Pixels outside the mask stay as they were.
  EXPECT_EQ(At(target, 1, 1), Rgb(200, 100, 100));
  EXPECT_EQ(At(target, 2, 0), Rgb(200, 100, 100));

  TBitmap t24(2, 1, pf24bit), s32(2, 1, pf32bit);
  Fill(s32, 1, 2, 3, 44);
  m.SetLeft(0);
  m.SetTop(0);
  // A full cell at full opacity copies the source pixel with its 4th byte.
  m.MergeThroughMask(t24, s32, false, 0, 255);
  EXPECT_EQ(t24.PixelFormat(), pf32bit) << "the target takes the source's format";
  EXPECT_EQ(At(t24, 1, 0), Rgb(1, 2, 3, 44));
}

TEST(BeMaskMerge, ParallelBandsGiveTheSingleThreadResult) {
  TBitmap picture(500, 300, pf24bit), processed(500, 300, pf24bit);
  Pattern(picture);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 500; ++x) Put(processed, x, y, (x * 3) & 255, (y * 5) & 255, (x ^ y) & 255);
  TBitmap a, b;
  a.Assign(picture);
  b.Assign(picture);
  const auto run = [&](TBitmap& t) {
    TBEMask m;
    // The mask is built from the unprocessed picture and merged at a partial opacity, so the
    // weights vary from pixel to pixel.
    m.MakeSoftShadowsMask(picture, 3, false);
    m.MergeThroughMask(t, processed, false, 10, 180);
  };
  run(a);
  {
    // Inside this scope the limit is 1, so run(b) works in a single band.
    TParallelLimit one(1);
    run(b);
  }
  // Rows are compared byte for byte, 500 pixels × 3 bytes = 1500.
  for (int y = 0; y < 300; ++y) ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), 1500)) << "row " << y;
}

}  // namespace
