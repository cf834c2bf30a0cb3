/*
 * Pins the bitmap class to fixed numbers: rows padded to four bytes and stored bottom-up in one
 * block, white new pixels and brush-coloured grown ones, refused sizes and formats, conversions
 * between colour and palette formats, the bit order inside bytes, the change counter with
 * OnChange, and copies made by Assign. Each test builds its own bitmaps and reads them back
 * through GetPixel or through raw ScanLine bytes. The raw reads make the expected values fix the
 * memory layout as well as the colours.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace {

// pfCustom and pfDevice are left out: one is refused and the other becomes 24-bit.
const TPixelFormat kAllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// Reads two bytes low byte first, the way 15- and 16-bit pixels are stored.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

TEST(BitmapGeometry, RowsArePaddedAndStoredBottomUpInOneBlock) {
  struct Case { int width, bits; int64_t bytes; };
  // 33 one-bit pixels need 5 bytes, rounded up to 8; 5 pixels of 24 bits take 15 bytes, rounded up
  // to 16; width 0 gives 0.
  for (Case c : {Case{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {7, 4, 4}, {9, 4, 8}, {3, 8, 4}, {5, 8, 8}, {3, 16, 8},
                 {2, 16, 4}, {1, 24, 4}, {3, 24, 12}, {5, 24, 16}, {3, 32, 12}, {0, 24, 0}})
    EXPECT_EQ(BytesPerScanLine(c.width, c.bits), c.bytes) << c.width << " pixels of " << c.bits << " bits";

  TBitmap b(5, 3, pf24bit);
  EXPECT_EQ(b.BytesPerLine(), 16);
  EXPECT_EQ(b.ImageSize(), 48);
  // Three rows of 16 bytes put row 0 at offset 32.
  EXPECT_EQ(b.ScanLine(0), b.Bits() + 2 * 16) << "the top row lies last in memory";
  EXPECT_EQ(b.ScanLine(2), b.Bits());
  EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
}

TEST(BitmapSizing, ANewBitmapIsWhiteInEveryFormat) {
  for (TPixelFormat pf : kAllFormats) {
    TBitmap b(9, 2, pf);
    EXPECT_EQ(b.PixelFormat(), pf);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(b.GetPixel(x, y), clWhite) << "format " << pf << " at " << x << "," << y;
    if (pf == pf32bit) {
      // On the bottom row, byte 3 is pixel 0's fourth byte.
      EXPECT_EQ(b.ScanLine(1)[3], 0) << "the 4th byte of new pixels is 0";
    }
  }
  TBitmap later;
  EXPECT_TRUE(later.Empty());
  later.SetWidth(4);
  // A width alone makes no pixels; they appear only once the height is set too.
  EXPECT_TRUE(later.Empty());
  later.SetHeight(4);
  EXPECT_EQ(later.GetPixel(3, 3), clWhite);
}

TEST(BitmapSizing, KeepsThePixelsThatFitAndFillsNewOnesWithTheBrush) {
  TBitmap b(3, 2, pf24bit);
  b.SetPixel(0, 0, clRed);
  b.SetPixel(2, 1, clBlue);
  b.SetSize(5, 4);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  EXPECT_EQ(b.GetPixel(2, 1), clBlue);
  EXPECT_EQ(b.GetPixel(4, 3), clWhite) << "grown pixels are white by default";

  b.Canvas().Brush.Color = clLime;
  b.SetWidth(6);
  // Only the new column 5 takes the lime brush; column 4 was already white.
  EXPECT_EQ(b.GetPixel(5, 0), clLime) << "grown pixels take the brush colour";
  EXPECT_EQ(b.GetPixel(4, 0), clWhite) << "pixels that fit are kept";
  EXPECT_EQ(b.GetPixel(0, 0), clRed);

  b.SetSize(1, 1);
  EXPECT_EQ(b.GetPixel(0, 0), clRed) << "shrinking keeps the top-left corner";
  b.SetHeight(3);
  // The brush is still lime, so the rows added below the 1 x 1 corner are lime.
  EXPECT_EQ(b.GetPixel(0, 2), clLime);
}

TEST(BitmapSizing, RefusesNegativeAndOversizedPictures) {
  TBitmap b(2, 2);
  EXPECT_THROW(b.SetWidth(-1), EInvalidGraphicOperation);
  // Sizes over the picture limit raise EOutOfResources, unlike a negative width, which raises
  // EInvalidGraphicOperation.
  EXPECT_THROW(b.SetSize(100000, 100000), EOutOfResources);
  EXPECT_THROW(b.SetSize(int(kMaxPicturePixels), 2), EOutOfResources);
  EXPECT_EQ(b.Width(), 2) << "a refused size leaves the bitmap alone";
  EXPECT_EQ(b.GetPixel(1, 1), clWhite);
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
  b.SetPixelFormat(pfDevice);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
}

TEST(BitmapFormats, ColourFormatsConvertKeptPixels) {
  const TColor c = RGB(0xC8, 0x64, 0x21);
  struct Case { TPixelFormat pf; TColor expected; };
  // 5- and 6-bit fields lose their low bits and read back with the high
  // bits repeated.
  for (Case k : {Case{pf15bit, RGB(0xCE, 0x63, 0x21)}, {pf16bit, RGB(0xCE, 0x65, 0x21)}, {pf32bit, c}, {pf24bit, c}}) {
    TBitmap b(2, 1, pf24bit);
    b.SetPixel(1, 0, c);
    b.SetPixelFormat(k.pf);
    // 0xC8 = 200 becomes 200 >> 3 = 25 and reads back as (25 << 3) | (25 >> 2) = 0xCE; green 0x64
    // gives 0x63 in 5 bits and 0x65 in 6 bits.
    EXPECT_EQ(b.GetPixel(1, 0), k.expected) << "format " << k.pf;
    EXPECT_EQ(b.GetPixel(0, 0), clWhite) << "format " << k.pf;
  }

  TBitmap w(1, 1, pf15bit);
  w.SetPixel(0, 0, RGB(0xFF, 0x08, 0x10));
  // 0xFF, 0x08 and 0x10 become 31, 1 and 2, with red from bit 10.
  EXPECT_EQ(Word(w.ScanLine(0)), (31 << 10) | (1 << 5) | 2) << "15 bits are 5-5-5";
  w.SetPixelFormat(pf16bit);
  // Green 1 of 5 bits reads back as 8, which is 2 in 6 bits; red moves to bit 11.
  EXPECT_EQ(Word(w.ScanLine(0)), (31 << 11) | (2 << 5) | 2) << "16 bits are 5-6-5";
}

TEST(BitmapFormats, The4thByteIsZeroFrom24BitsAndDroppedTo24Bits) {
  TBitmap b(2, 1, pf24bit);
  b.SetPixel(0, 0, RGB(1, 2, 3));
  b.SetPixelFormat(pf32bit);
  const uint8_t* row = b.ScanLine(0);
  // Blue, green and red come first, then the zero fourth byte.
  EXPECT_EQ(row[0], 3);
  EXPECT_EQ(row[1], 2);
  EXPECT_EQ(row[2], 1);
  EXPECT_EQ(row[3], 0);

  b.ScanLine(0)[3] = 200;
  b.ScanLine(0)[7] = 77;
  b.SetWidth(3);  // same format: all four bytes kept
  EXPECT_EQ(b.ScanLine(0)[3], 200);
  EXPECT_EQ(b.ScanLine(0)[7], 77);

  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(b.BytesPerLine(), 12);
  EXPECT_EQ(b.GetPixel(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(b.ScanLine(0)[3], 0xFF) << "byte 3 is now the blue of pixel 1 (white)";
}

TEST(BitmapFormats, PaletteFormatsMapToTheNearestEntry) {
  struct Case { TPixelFormat pf; TColor in, out; };
  for (Case k : {Case{pf1bit, RGB(100, 90, 80), clBlack}, {pf1bit, RGB(160, 170, 150), clWhite},
                 {pf4bit, RGB(140, 10, 0), clMaroon}, {pf4bit, RGB(200, 190, 200), clSilver},
                 {pf4bit, RGB(250, 240, 10), clYellow}, {pf8bit, RGB(104, 150, 1), RGB(102, 153, 0)},
                 {pf8bit, RGB(0x81, 0x7F, 0x80), clGray}, {pf8bit, RGB(14, 14, 15), RGB(18, 18, 18)}}) {
    TBitmap b(3, 1, pf24bit);
    b.SetPixel(2, 0, k.in);
    b.SetPixelFormat(k.pf);
    EXPECT_EQ(b.GetPixel(2, 0), k.out) << "format " << k.pf << " colour " << std::hex << k.in;
    EXPECT_EQ(b.GetPixel(0, 0), clWhite);
    // The stored index is the nearest entry's.
    EXPECT_EQ(b.NearestPaletteIndex(k.in), b.NearestPaletteIndex(k.out));
  }

  TBitmap b(1, 1, pf8bit);
  // Default palettes hold as many entries as the format can index.
  EXPECT_EQ(b.Palette().size(), 256u);
  EXPECT_EQ(TBitmap(1, 1, pf4bit).Palette().size(), 16u);
  EXPECT_EQ(TBitmap(1, 1, pf1bit).Palette().size(), 2u);
}

TEST(BitmapFormats, PalettePicturesKeepTheirColours) {
  TBitmap b(10, 1, pf1bit);
  b.SetPalette({TRGBQuad{0, 0, 200, 0}, TRGBQuad{0, 200, 0, 0}});  // red, green
  // This flips pixels 0, 3, 6 and 9, each being bit 0x80 >> (x & 7) of byte x >> 3.
  for (int x = 0; x < 10; x += 3) b.ScanLine(0)[x >> 3] ^= uint8_t(0x80 >> (x & 7));
  // White became index 1 (green now); the toggled pixels are index 0 (red).
  auto colourAt = [](int x) { return x % 3 == 0 ? RGB(200, 0, 0) : RGB(0, 200, 0); };
  for (int x = 0; x < 10; ++x) ASSERT_EQ(b.GetPixel(x, 0), colourAt(x)) << "1 bit, pixel " << x;

  // Into a larger palette format the palette survives: no colour changes.
  b.SetPixelFormat(pf4bit);
  // The palette keeps its 2 entries instead of growing to 16.
  EXPECT_EQ(b.Palette().size(), 2u);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixel(x, 0), colourAt(x)) << "4 bits, pixel " << x;
  b.SetPixelFormat(pf8bit);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixel(x, 0), colourAt(x)) << "8 bits, pixel " << x;
  b.SetPixelFormat(pf24bit);
  EXPECT_TRUE(b.Palette().empty());
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixel(x, 0), colourAt(x)) << "24 bits, pixel " << x;

  TBitmap g(1, 1, pf4bit);
  // 17 entries do not fit 4 bits, and an empty palette is refused too.
  EXPECT_THROW(g.SetPalette(std::vector<TRGBQuad>(17)), EInvalidGraphicOperation);
  EXPECT_THROW(g.SetPalette({}), EInvalidGraphicOperation);
}

TEST(BitmapPixels, SubBytePixelsAreLeftmostInTheHighBits) {
  TBitmap one(9, 1, pf1bit);
  std::memset(one.ScanLine(0), 0, 4);
  one.SetPixel(0, 0, clWhite);
  one.SetPixel(8, 0, clWhite);
  // Pixel 8 is the high bit of the second byte.
  EXPECT_EQ(one.ScanLine(0)[0], 0x80);
  EXPECT_EQ(one.ScanLine(0)[1], 0x80);

  TBitmap four(3, 1, pf4bit);
  std::memset(four.ScanLine(0), 0, 4);
  four.SetPixel(0, 0, clRed);    // index 9
  four.SetPixel(1, 0, clWhite);  // index 15
  four.SetPixel(2, 0, clBlue);   // index 12
  // Index 9 fills the high nibble and 15 the low one; pixel 2's 12 goes into the high nibble of
  // byte 1.
  EXPECT_EQ(four.ScanLine(0)[0], 0x9F);
  EXPECT_EQ(four.ScanLine(0)[1], 0xC0);

  // Reads outside the picture give TColor(-1).
  EXPECT_EQ(four.GetPixel(3, 0), TColor(-1));
  EXPECT_EQ(four.GetPixel(0, -1), TColor(-1));
  four.SetPixel(-1, 0, clBlack);  // ignored
  four.SetPixel(0, 1, clBlack);
  EXPECT_EQ(four.GetPixel(0, 0), clRed);
}

TEST(BitmapChanges, CounterMovesWithTheBlockAndOnChangeFollowsEveryChange) {
  TBitmap b(2, 2);
  int calls = 0;
  b.OnChange = [&](TBitmap& sender) {
    EXPECT_EQ(&sender, &b);
    ++calls;
  };
  uint64_t counter = b.ChangeCounter();

  b.SetPixel(0, 0, clRed);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(b.ChangeCounter(), counter) << "a pixel write does not move the block";

  b.SetWidth(3);
  EXPECT_EQ(calls, 2);
  EXPECT_GT(b.ChangeCounter(), counter);
  counter = b.ChangeCounter();

  b.SetWidth(3);  // no change, nothing to report
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(b.ChangeCounter(), counter);

  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(calls, 3);
  EXPECT_GT(b.ChangeCounter(), counter);
  counter = b.ChangeCounter();

  // A palette change is reported, like the pixel write above.
  b.SetPalette(std::vector<TRGBQuad>(256));
  EXPECT_EQ(calls, 4);

  TBitmap other(4, 4, pf32bit);
  b.Assign(other);
  EXPECT_EQ(calls, 5);
  EXPECT_GT(b.ChangeCounter(), counter);

  // Changed reports on demand, without any change made.
  b.Changed();
  EXPECT_EQ(calls, 6);
}

TEST(BitmapAssign, CopiesSizeFormatPaletteAndPixelsIndependently) {
  TBitmap src(3, 2, pf8bit);
  std::vector<TRGBQuad> pal(5);
  pal[4] = TRGBQuad{10, 20, 30, 0};
  src.SetPalette(pal);
  src.ScanLine(1)[2] = 4;

  TBitmap dst(7, 7, pf24bit);
  dst.Assign(src);
  EXPECT_EQ(dst.Width(), 3);
  EXPECT_EQ(dst.Height(), 2);
  EXPECT_EQ(dst.PixelFormat(), pf8bit);
  EXPECT_EQ(dst.Palette(), pal);
  // Palette entries are stored blue first, so {10, 20, 30} reads as RGB(30, 20, 10).
  EXPECT_EQ(dst.GetPixel(2, 1), RGB(30, 20, 10));

  src.ScanLine(1)[2] = 0;
  EXPECT_EQ(dst.GetPixel(2, 1), RGB(30, 20, 10)) << "the copy has its own pixels";
  // Assigning a bitmap to itself keeps its pixels.
  dst.Assign(dst);
  EXPECT_EQ(dst.GetPixel(2, 1), RGB(30, 20, 10));
}
