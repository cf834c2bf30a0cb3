// Conversions between the 4th byte of 32-bit layers, grey transparency
// pictures and the side-by-side layout.
#include <gtest/gtest.h>

#include "pixel/pixlib.h"
#include "platform/exceptions.h"
#include "pixel_test_util.h"

using namespace pixtest;

namespace {

// One instance serves every test here; each call gets the bitmaps it works on as arguments, so no
// state is carried from test to test.
Tmypix pix;

TEST(TransparencyLayouts, AlphaToGrayWritesTheFourthByteAsGrey) {
  TBitmap src(3, 2, pf32bit);
  Pattern(src);
  // The copy keeps the fourth bytes, because AlphaToGray turns the source itself into 24-bit and
  // drops them.
  TBitmap expected;
  expected.Assign(src);
  TBitmap dst(3, 2, pf24bit);
  pix.AlphaToGray(src, dst);
  EXPECT_EQ(src.PixelFormat(), pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Each destination pixel is grey at the level of the source's fourth byte, while the source
      // keeps its three colour bytes.
      EXPECT_EQ(At(dst, x, y), Grey(At(expected, x, y).a));
      const Bgra c = At(expected, x, y);
      EXPECT_EQ(At(src, x, y), Rgb(c.r, c.g, c.b));
    }
}

TEST(TransparencyLayouts, AlphaToGrayOnADestinationOfAnotherSize) {
  // The source is 3 x 2. A destination with fewer rows raises the bitmap's
  // exception once the rows it has are written, and the source stays 32-bit;
  // a narrower one takes the columns it has; a larger one keeps the rest.
  struct Case {
    int w, h;
    bool raises;
  };
  // Against the 3 x 2 source: 3 x 1 has fewer rows, 2 x 2 fewer columns, 4 x 3 more of both, and 2
  // x 1 fewer of both, which still raises.
  const Case cases[] = {{3, 1, true}, {2, 2, false}, {4, 3, false}, {2, 1, true}};
  for (const Case& c : cases) {
    TBitmap src(3, 2, pf32bit);
    Pattern(src);
    TBitmap expected;
    expected.Assign(src);
    TBitmap dst(c.w, c.h, pf24bit);
    // A colour no pattern pixel needs to have, so pixels the call never wrote can be told from
    // written ones.
    Fill(dst, 9, 9, 9);
    if (c.raises)
      EXPECT_THROW(pix.AlphaToGray(src, dst), EInvalidGraphicOperation) << c.w << "x" << c.h;
    else
      EXPECT_NO_THROW(pix.AlphaToGray(src, dst)) << c.w << "x" << c.h;
    // After a throw the source is still 32-bit: the drop to 24 bits comes only once every row has
    // been written.
    EXPECT_EQ(src.PixelFormat(), c.raises ? pf32bit : pf24bit) << c.w << "x" << c.h;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // For 4 x 3, column 3 and row 2 lie outside the source and must still read 9, 9, 9; for 3
        // x 1 only row 0 is checked, the row written before the throw.
        const Bgra want = x < 3 && y < 2 ? Grey(At(expected, x, y).a) : Rgb(9, 9, 9);
        EXPECT_EQ(At(dst, x, y), want) << c.w << "x" << c.h << " pixel " << x << "," << y;
      }
  }
}

TEST(TransparencyLayouts, SplitAlphaMakesAGrey8BitPicture) {
  TBitmap src(2, 2, pf32bit);
  Put(src, 0, 0, 1, 2, 3, 0);
  Put(src, 1, 0, 4, 5, 6, 255);
  Put(src, 0, 1, 7, 8, 9, 128);
  Put(src, 1, 1, 10, 11, 12, 1);
  // The mask starts empty; SplitAlpha gives it the source's size and an 8-bit format.
  TBitmap mask;
  pix.SplitAlpha(src, mask);
  EXPECT_EQ(mask.PixelFormat(), pf8bit);
  EXPECT_EQ(mask.Width(), 2);
  EXPECT_EQ(mask.Height(), 2);
  // The palette is a grey ramp, so an index reads as the same grey level.
  EXPECT_EQ(mask.Palette()[128], (TRGBQuad{128, 128, 128, 0}));
  // Each index equals the source pixel's fourth byte: 0, 255, 128 and 1.
  EXPECT_EQ(mask.ScanLine(0)[0], 0);
  EXPECT_EQ(mask.ScanLine(0)[1], 255);
  EXPECT_EQ(mask.ScanLine(1)[0], 128);
  EXPECT_EQ(mask.ScanLine(1)[1], 1);
  EXPECT_EQ(src.PixelFormat(), pf24bit);
  EXPECT_EQ(At(src, 1, 1), Rgb(10, 11, 12));
}

TEST(TransparencyLayouts, MergeAlphaTakesTheMasksRedByte) {
  TBitmap pic(2, 1, pf24bit);
  Put(pic, 0, 0, 10, 20, 30);
  Put(pic, 1, 0, 40, 50, 60);
  TBitmap mask(2, 1, pf24bit);
  Put(mask, 0, 0, 200, 1, 2);  // only red counts
  Put(mask, 1, 0, 0, 255, 255);
  pix.MergeAlpha(pic, mask);
  EXPECT_EQ(pic.PixelFormat(), pf32bit);
  // The mask's red 200 becomes the fourth byte; the second mask pixel gives 0, although its green
  // and blue are 255.
  EXPECT_EQ(At(pic, 0, 0), Rgb(10, 20, 30, 200));
  EXPECT_EQ(At(pic, 1, 0), Rgb(40, 50, 60, 0));
}

TEST(TransparencyLayouts, SideBySideWriterPutsTransparencyRight) {
  TBitmap pic(2, 1, pf32bit);
  Put(pic, 0, 0, 10, 20, 30, 255);  // invisible -> white
  Put(pic, 1, 0, 40, 50, 60, 0);    // opaque -> black
  pix.AlphaToSideBySide(pic);
  EXPECT_EQ(pic.PixelFormat(), pf24bit);
  // The width doubles to hold colour on the left and grey on the right; ASSERT stops the test
  // before At reads columns that would not exist.
  ASSERT_EQ(pic.Width(), 4);
  EXPECT_EQ(At(pic, 0, 0), Rgb(10, 20, 30));
  EXPECT_EQ(At(pic, 1, 0), Rgb(40, 50, 60));
  EXPECT_EQ(At(pic, 2, 0), Grey(255));
  EXPECT_EQ(At(pic, 3, 0), Grey(0));
}

class SideBySideRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(SideBySideRoundTrip, RestoresColourAndTransparency) {
  const int w = GetParam();
  TBitmap pic(w, 3, pf32bit);
  Pattern(pic);
  TBitmap original;
  original.Assign(pic);
  pix.AlphaToSideBySide(pic);
  // Every pixel gets one partner column, so 2 * w even for odd w.
  EXPECT_EQ(pic.Width(), 2 * w);
  pix.SideBySideToAlpha(pic);
  ASSERT_EQ(pic.PixelFormat(), pf32bit);
  ASSERT_EQ(pic.Width(), w);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(At(pic, x, y), At(original, x, y)) << "pixel " << x << "," << y;
}

// The widths 1, 4 and 7 cover a single column as well as even and odd widths.
INSTANTIATE_TEST_SUITE_P(EvenAndOddWidths, SideBySideRoundTrip, ::testing::Values(1, 4, 7));

TEST(TransparencyLayouts, SideBySideReaderOnAnOddWidthSqueezesTheRightPart) {
  // Width 5: W = 2; the columns 2, 3 and 4 are squeezed into two without
  // interpolation (nearest columns 2 and 3).
  TBitmap pic(5, 1, pf24bit);
  Put(pic, 0, 0, 1, 2, 3);
  Put(pic, 1, 0, 4, 5, 6);
  Put(pic, 2, 0, 100, 100, 100);
  Put(pic, 3, 0, 150, 150, 150);
  Put(pic, 4, 0, 250, 250, 250);
  // W = 5 / 2 = 2, so the result is 2 pixels wide.
  pix.SideBySideToAlpha(pic);
  ASSERT_EQ(pic.Width(), 2);
  // Alpha comes from column 2 (100) and column 3 (150); column 4 (250) is dropped.
  EXPECT_EQ(At(pic, 0, 0), Rgb(1, 2, 3, 100));
  EXPECT_EQ(At(pic, 1, 0), Rgb(4, 5, 6, 150));
}

}  // namespace
