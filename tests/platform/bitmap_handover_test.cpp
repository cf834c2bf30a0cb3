// Pixel blocks changing hands between bitmaps, sizing without a fill pass,
// and big size changes in bands with the result of one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

namespace {

// Every pixel tells its place; 8-bit pictures get a palette of their own.
void Fill(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, RGB(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
}

std::vector<uint8_t> Block(const TBitmap& b) { return std::vector<uint8_t>(b.Bits(), b.Bits() + b.ImageSize()); }

}  // namespace

TEST(BitmapHandOver, TakeOverCarriesEveryFieldAndLeavesTheSourceEmptyButUsable) {
  struct Case {
    int w, h;
    TPixelFormat pf;
  };
  for (Case c : {Case{5, 3, pf24bit}, Case{7, 2, pf8bit}, Case{9, 4, pf1bit}, Case{3, 3, pf32bit}}) {
    TBitmap source(c.w, c.h, c.pf);
    if (c.pf == pf8bit) {
      std::vector<TRGBQuad> pal(6);
      pal[5] = TRGBQuad{1, 2, 3, 0};
      source.SetPalette(pal);
      source.ScanLine(1)[4] = 5;
    } else {
      Fill(source);
    }
    const std::vector<uint8_t> pixels = Block(source);
    const std::vector<TRGBQuad> palette = source.Palette();
    const uint8_t* const bits = source.Bits();

    TBitmap target(40, 40, pf24bit);
    int sourceCalls = 0, targetCalls = 0;
    source.OnChange = [&](TBitmap&) { ++sourceCalls; };
    target.OnChange = [&](TBitmap&) { ++targetCalls; };
    const uint64_t sourceCounter = source.ChangeCounter(), targetCounter = target.ChangeCounter();
    target.TakeOver(source);

    EXPECT_EQ(target.Width(), c.w);
    EXPECT_EQ(target.Height(), c.h);
    EXPECT_EQ(target.PixelFormat(), c.pf);
    EXPECT_EQ(target.BytesPerLine(), BytesPerScanLine(c.w, BitsPerPixelOf(c.pf)));
    EXPECT_EQ(target.Palette(), palette);
    EXPECT_EQ(target.Bits(), bits) << "the block changed hands, nothing was copied";
    EXPECT_EQ(Block(target), pixels);
    EXPECT_EQ(target.ScanLine(0), target.Bits() + (c.h - 1) * target.BytesPerLine());
    EXPECT_GT(target.ChangeCounter(), targetCounter);
    EXPECT_GT(source.ChangeCounter(), sourceCounter) << "whoever keeps row pointers into the source must notice";
    EXPECT_EQ(targetCalls, 1);
    EXPECT_EQ(sourceCalls, 1);

    EXPECT_TRUE(source.Empty());
    EXPECT_EQ(source.Width(), 0);
    EXPECT_EQ(source.ImageSize(), 0);
    EXPECT_EQ(source.PixelFormat(), c.pf) << "the source keeps its format";
    EXPECT_THROW(source.ScanLine(0), EInvalidGraphicOperation);
    source.SetSize(2, 2);
    ASSERT_EQ(source.Width(), 2);
    // New pixels are white, as near as the kept palette (no white in the 8-bit one) allows.
    const TColor expected = c.pf == pf8bit ? RGB(3, 2, 1) : clWhite;
    EXPECT_EQ(source.GetPixel(1, 1), expected) << "the emptied source sizes like a new bitmap";
  }
}

TEST(BitmapHandOver, AdoptAndReleaseCheckTheBlockAgainstTheGeometry) {
  TBitmap b(2, 2, pf24bit);
  b.SetPixel(0, 0, clRed);
  TPixelMemory block = b.ReleasePixels();
  EXPECT_TRUE(b.Empty());
  ASSERT_EQ(block.Size(), 16u);

  TBitmap other;
  EXPECT_THROW(other.AdoptPixels(std::move(block), 3, 2, pf24bit), EInvalidGraphicOperation)
      << "3 x 2 needs 24 bytes";
  EXPECT_TRUE(other.Empty()) << "a refused block leaves the bitmap as it was";

  TPixelMemory again(16);
  again.Data()[8 + 2] = 255;  // the top row lies last: pixel (0, 0)'s red
  other.AdoptPixels(std::move(again), 2, 2, pf24bit);
  EXPECT_EQ(other.GetPixel(0, 0), clRed);
  EXPECT_TRUE(again.Empty());

  TPixelMemory palette(8);
  TBitmap grey;
  grey.AdoptPixels(std::move(palette), 3, 2, pf8bit);
  EXPECT_EQ(grey.Palette().size(), 256u) << "an empty palette is the format's default";
}

TEST(BitmapSizing, UninitialisedSizingHasNoFillButKeepsThePaletteRule) {
  TBitmap b(4, 4, pf24bit);
  b.Canvas().Brush.Color = clRed;
  b.AllocateUninitialised(6, 5, pf32bit);
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_EQ(b.GetPixel(5, 4), clBlack) << "new memory reads 0: the brush is not used";

  std::vector<TRGBQuad> pal(4);
  pal[3] = TRGBQuad{7, 8, 9, 0};
  TBitmap p(3, 3, pf8bit);
  p.SetPalette(pal);
  p.AllocateUninitialised(5, 5, pf8bit);
  EXPECT_EQ(p.Palette(), pal) << "a palette that fits survives, as with SetSize";
  p.AllocateUninitialised(5, 5, pf1bit);
  EXPECT_EQ(p.Palette().size(), 2u) << "four entries do not fit one bit";
  EXPECT_THROW(p.AllocateUninitialised(-1, 5, pf24bit), EInvalidGraphicOperation);
}

// A big block given back by one bitmap serves the next of its size. Whether
// it is cleared first depends on what the caller asked for: the uninitialised
// sizing keeps the old bytes (no fill pass) but clears the row padding, the
// zeroed one reads black, and a plain size change is white.
TEST(BitmapSizing, AReusedBlockIsClearedOnlyForCallersThatNeedIt) {
  const int w = 1001, h = 700;  // 24-bit rows of 3003 bytes and one byte of padding
  const auto reusedBlock = [&](auto&& size) {
    {
      TBitmap old;
      old.AllocateUninitialised(w, h, pf24bit);
      std::memset(old.Bits(), 0xA5, size_t(old.ImageSize()));
    }
    TBitmap b;
    size(b);
    return b.GetPixel(0, 0) == clBlack && b.GetPixel(w - 1, h - 1) == clBlack   ? std::string("black")
           : b.GetPixel(0, 0) == clWhite && b.GetPixel(w - 1, h - 1) == clWhite ? std::string("white")
           : b.ScanLine(h / 2)[17] == 0xA5                                  ? std::string("old bytes")
                                                                            : std::string("other");
  };
  EXPECT_EQ(reusedBlock([&](TBitmap& b) {
              b.AllocateUninitialised(w, h, pf24bit);
              for (int y = 0; y < h; ++y) EXPECT_EQ(b.ScanLine(y)[3 * w], 0) << "padding of row " << y;
            }),
            "old bytes")
      << "the uninitialised sizing cleared a reused block";
  EXPECT_EQ(reusedBlock([&](TBitmap& b) { b.AllocateZeroed(w, h, pf24bit); }), "black");
  EXPECT_EQ(reusedBlock([&](TBitmap& b) { b.SetSize(w, h); }), "white");
}

TEST(BitmapSizing, BigChangesGiveTheResultOfOneThread) {
  // Sizes and format changes run in bands: the kept pixels, the new ones in
  // the brush colour and the palette mapping come out as on one thread.
  TBitmap source(700, 300, pf24bit);
  Fill(source);
  const auto change = [&](TPixelFormat pf, int w, int h) {
    TBitmap b;
    b.Assign(source);
    b.Canvas().Brush.Color = RGB(10, 200, 30);
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    return Block(b);
  };
  for (TPixelFormat pf : {pf24bit, pf8bit, pf4bit, pf16bit}) {
    std::vector<uint8_t> one;
    {
      TParallelLimit limit(1);
      one = change(pf, 900, 250);
    }
    EXPECT_EQ(change(pf, 900, 250), one) << "format " << pf;
  }
}

TEST(BitmapAssign, ACopyIntoABlockOfTheSameSizeReusesItAndStaysIndependent) {
  TBitmap a(64, 64, pf24bit), b(64, 64, pf24bit);
  Fill(a);
  const uint8_t* const bBits = b.Bits();
  const uint64_t counter = b.ChangeCounter();
  b.Assign(a);
  EXPECT_EQ(b.Bits(), bBits) << "the same size writes over the block it has";
  EXPECT_GT(b.ChangeCounter(), counter);
  EXPECT_EQ(Block(b), Block(a));
  a.SetPixel(3, 3, clBlue);
  EXPECT_NE(b.GetPixel(3, 3), clBlue);
}
