// The Gaussian kernel, the line and bitmap blurs, the rectangle blur and
// the integer array routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pixel/gaussian_blur.h"
#include "pixel/int_arrays.h"
#include "pixel/pixlib.h"
#include "pixel_test_util.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

// A single Tmypix serves the whole file; only GaussianBlurRect is reached through it, while the
// kernel, line, bitmap, row and array routines are free functions.
Tmypix pix;

// The radius-1 kernel is checked in both forms: Weight gives the plain exponential, 1 at the
// centre, and Fixed gives that weight scaled so all 201 taps from -100 to 100 share 65536, each
// tap rounded.
TEST(GaussianKernel, WeightsFollowTheFormula) {
  TGaussianKernel k;
  MakeGaussianKernel(k, 1.0);
  // exp(-j^2 / 1.5): 1, 0.513417, 0.069483, 0.0024788, 2.3195e-5, 5.8e-8 ...
  EXPECT_DOUBLE_EQ(k.Weight(0), 1.0);
  EXPECT_NEAR(k.Weight(1), 0.5134171190, 1e-9);
  EXPECT_NEAR(k.Weight(-2), 0.0694834512, 1e-9);
  double sum = 0;
  // The divisor spans every tap index the kernel stores, though the taps beyond 4 add less than
  // 1e-6 to it.
  for (int j = -100; j <= 100; ++j) sum += std::exp(-double(j) * j / 1.5);
  EXPECT_NEAR(sum, 2.1708053, 1e-6);
  for (int j = -100; j <= 100; ++j) EXPECT_EQ(k.Fixed(j), Round(std::exp(-double(j) * j / 1.5) * 65536 / sum)) << j;
  EXPECT_EQ(k.Fixed(0), 30190);  // 65536 / 2.1708053 = 30189.8
  EXPECT_EQ(k.Fixed(4), 1);      // 2.3195e-5 x 30189.8 = 0.70
  EXPECT_EQ(k.Fixed(5), 0);
  // Size is 4 because tap 4 is the last whose fixed weight survives rounding; Fixed still answers
  // for indices past Size and returns 0 there.
  EXPECT_EQ(k.Size, 4);
  EXPECT_EQ(k.Fixed(3), k.Fixed(-3));
}

TEST(GaussianKernel, SizeTrimsToOneForATinyRadiusAndStaysHundredForAHugeOne) {
  TGaussianKernel k;
  MakeGaussianKernel(k, 0.1);
  // At radius 0.1 tap 1 has t = 10 and weight exp(-100 / 1.5), far below one part in 65536, so the
  // centre tap takes all 65536; Size still reads 1 although Fixed(1) is 0, so 1 is its floor.
  EXPECT_EQ(k.Size, 1);
  EXPECT_EQ(k.Fixed(0), 65536);
  EXPECT_EQ(k.Fixed(1), 0);
  MakeGaussianKernel(k, 100);
  // Radius 100 already reaches the 100-tap limit, and radius 250 cannot go past it.
  EXPECT_EQ(k.Size, 100);
  MakeGaussianKernel(k, 250);
  EXPECT_EQ(k.Size, 100);
  // At radius 250 the weights hardly fall across the 201 taps, so every tap carries a share and
  // the rounding errors of all of them add up in this total.
  int sum = 0;
  for (int j = -100; j <= 100; ++j) sum += k.Fixed(j);
  EXPECT_NEAR(sum, 65536, 101);  // each tap rounds by at most a half
}

TEST(GaussianKernel, NegativeRadiusGivesTheKernelOfItsMagnitude) {
  // t = j / radius is squared, so the sign of the radius does not matter.
  for (double radius : {0.7, 2.0, 33.3}) {
    TGaussianKernel negative, positive;
    MakeGaussianKernel(negative, -radius);
    MakeGaussianKernel(positive, radius);
    // A Size above 1 shows that the negative radius built a real spread kernel, so the tap-by-tap
    // comparison is not between two single-tap kernels.
    EXPECT_GT(negative.Size, 1) << radius;
    EXPECT_EQ(negative.Size, positive.Size) << radius;
    for (int j = -100; j <= 100; ++j) {
      ASSERT_EQ(negative.Fixed(j), positive.Fixed(j)) << radius << " tap " << j;
      ASSERT_DOUBLE_EQ(negative.Weight(j), positive.Weight(j)) << radius << " tap " << j;
    }
  }
}

TEST(GaussianBlurLine, EdgesRepeatAndResultsRound) {
  TGaussianKernel k;
  MakeGaussianKernel(k, 1.0);
  const std::vector<uint8_t> src = {100, 0, 0, 0, 0, 0, 0, 0, 0, 200};
  std::vector<uint8_t> dst(src.size());
  // Radius 1 gives Size 4, so each output reads nine inputs; the inputs before the start reuse
  // pixel 0, and those past the end reuse pixel 9.
  GaussianBlurLine(k, src.data(), dst.data(), int(src.size()), 1);
  // Position 0: the first pixel takes every tap from -4 to 0.
  const uint32_t left = k.Fixed(-4) + k.Fixed(-3) + k.Fixed(-2) + k.Fixed(-1) + k.Fixed(0);
  // Adding 0x8000, half of 65536, before the shift right by 16 rounds the fixed-point sum to the
  // nearest byte instead of truncating it.
  EXPECT_EQ(dst[0], (0x8000 + left * 100) >> 16);
  // Position 1: taps -4 to -1 all land on or before pixel 0.
  const uint32_t left1 = k.Fixed(-4) + k.Fixed(-3) + k.Fixed(-2) + k.Fixed(-1);
  EXPECT_EQ(dst[1], (0x8000 + left1 * 100) >> 16);
  // Pixel 9 is five taps away, past Size, so only pixel 0 reaches position 4, through tap -4 with
  // weight 1: (0x8000 + 100) >> 16 is 0.
  EXPECT_EQ(dst[4], 0);  // four taps from pixel 0: weight 1 of 65536 x 100
  const uint32_t right = k.Fixed(0) + k.Fixed(1) + k.Fixed(2) + k.Fixed(3) + k.Fixed(4);
  // Position 9 takes taps 0 to 4 all from pixel 9 itself, clamped at the end; taps -4 to -1 read
  // pixels 5 to 8, which are 0 and add nothing.
  EXPECT_EQ(dst[9], (0x8000 + right * 200) >> 16);
  const uint32_t right8 = k.Fixed(1) + k.Fixed(2) + k.Fixed(3) + k.Fixed(4);
  // Position 8 holds 0 itself; its taps 1 to 4 land on pixel 9 or past it, so they all read 200.
  EXPECT_EQ(dst[8], (0x8000 + right8 * 200) >> 16);
}

// The blur written plainly: every tap clamped to the line.
void ReferenceBlur(TBitmap& bmp, double radius, int ch) {
  TGaussianKernel k;
  MakeGaussianKernel(k, radius);
  const int w = bmp.Width(), h = bmp.Height(), s = k.Size;
  // get and set take (line, position, channel), so one loop serves both passes: for rows the line
  // is y, and for columns it is x.
  auto pass = [&](auto get, auto set, int n, int lines) {
    for (int l = 0; l < lines; ++l)
      for (int c = 0; c < ch; ++c) {
        std::vector<int> out(n);
        for (int i = 0; i < n; ++i) {
          // The sum fits in 32 bits, because the taps total about 65536 and each sample is at most
          // 255.
          uint32_t acc = 0x8000;
          for (int j = -s; j <= s; ++j) acc += uint32_t(k.Fixed(j)) * get(l, std::clamp(i + j, 0, n - 1), c);
          out[i] = int(acc >> 16);
        }
        for (int i = 0; i < n; ++i) set(l, i, c, out[i]);
      }
  };
  // The reference rounds to bytes between the horizontal and the vertical pass, so byte-exact
  // agreement also checks that the blur under test passes in the same order and with the same
  // rounding.
  pass([&](int y, int x, int c) { return bmp.ScanLine(y)[x * ch + c]; },
       [&](int y, int x, int c, int v) { bmp.ScanLine(y)[x * ch + c] = uint8_t(v); }, w, h);
  pass([&](int x, int y, int c) { return bmp.ScanLine(y)[x * ch + c]; },
       [&](int x, int y, int c, int v) { bmp.ScanLine(y)[x * ch + c] = uint8_t(v); }, h, w);
}

TEST(GaussianBlurBitmap, MatchesTheSeparableBlurTapByTap) {
  for (TPixelFormat pf : {pf24bit, pf8bit}) {
    for (double radius : {0.6, 0.7, 1.65, 2.5, 9.0}) {
      TBitmap a(45, 37, pf);  // wider than one column strip
      // A fixed seed makes the random picture the same on every run, so a failing row and radius
      // can be reproduced.
      SetRandSeed(11);
      for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width() * (pf == pf24bit ? 3 : 1); ++x) a.ScanLine(y)[x] = uint8_t(Random(256));
      TBitmap b;
      b.Assign(a);
      GaussianBlurBitmap(a, radius);
      ReferenceBlur(b, radius, pf == pf24bit ? 3 : 1);
      // Each row compares only Width times the channel count, which leaves any padding at the end
      // of the scan line out of the check.
      for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * (pf == pf24bit ? 3 : 1)))
            << "row " << y << " radius " << radius;
    }
  }
}

TEST(GaussianBlurBitmap, LeavesPicturesAloneWhenItShould) {
  TBitmap p(6, 5, pf24bit);
  Pattern(p);
  TBitmap original;
  original.Assign(p);
  const auto same = [&](const TBitmap& b) {
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        if (!(At(b, x, y) == At(original, x, y))) return false;
    return true;
  };
  GaussianBlurBitmap(p, 0);
  EXPECT_TRUE(same(p)) << "radius 0";
  // Unlike MakeGaussianKernel, which takes a negative radius by its magnitude, the bitmap blur
  // leaves the picture unchanged.
  GaussianBlurBitmap(p, -2);
  EXPECT_TRUE(same(p)) << "negative radius";
  GaussianBlurBitmap(p, 0.1);  // only the centre tap survives
  // A single tap of 65536 gives (0x8000 + 65536 v) >> 16 = v for every byte.
  EXPECT_TRUE(same(p)) << "radius 0.1";
  TBitmap p32(6, 5, pf32bit);
  Pattern(p32);
  TBitmap o32;
  o32.Assign(p32);
  // A 32-bit picture is left exactly as it was, even at radius 3.
  GaussianBlurBitmap(p32, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(p32, x, y), At(o32, x, y));
}

TEST(GaussianBlurBitmap, OnePixelLinesAndFlatPicturesStay) {
  // A one-pixel-high line: the vertical pass reads the single pixel of each
  // column, so the result is the horizontal line blur alone.
  TBitmap row(9, 1, pf8bit);
  for (int x = 0; x < 9; ++x) row.ScanLine(0)[x] = uint8_t(x * 30);
  std::vector<uint8_t> line(row.ScanLine(0), row.ScanLine(0) + 9), blurred(9);
  TGaussianKernel k;
  MakeGaussianKernel(k, 2);
  // The line routine is run on a copy of the row, so the expected result does not depend on the
  // bitmap routine.
  GaussianBlurLine(k, line.data(), blurred.data(), 9, 1);
  GaussianBlurBitmap(row, 2);
  EXPECT_EQ(std::vector<uint8_t>(row.ScanLine(0), row.ScanLine(0) + 9), blurred);
  TBitmap single(1, 1, pf24bit);
  Put(single, 0, 0, 1, 128, 255);
  // With a single pixel every tap clamps to it, so even a very large kernel must give back its
  // three values.
  GaussianBlurBitmap(single, 50);
  EXPECT_EQ(At(single, 0, 0), Rgb(1, 128, 255));
  // The extremes 0 and 255 check that rounding neither loses a level at the bottom nor overflows
  // at the top.
  for (int v : {0, 1, 128, 255}) {
    TBitmap flat(20, 20, pf24bit);
    Fill(flat, v, v, v);
    GaussianBlurBitmap(flat, 7.5);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(At(flat, x, y), Grey(v)) << "value " << v;
  }
}

TEST(GaussianBlurRect, BlursOnlyTheRectangleWithItsOwnEdges) {
  TBitmap pic(10, 8, pf24bit);
  SetRandSeed(3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 30; ++x) pic.ScanLine(y)[x] = uint8_t(Random(256));
  TBitmap original;
  original.Assign(pic);
  // The arguments 6, 0, 10, 5 cover columns 6 to 9 and rows 0 to 4, as the inside test below
  // confirms.
  pix.GaussianBlurRect(pic, 6, 0, 10, 5, 1.5);  // at the right and top edges
  TBitmap part(4, 5, pf24bit);
  // Byte offset 18 is column 6 at three bytes a pixel, and 12 bytes are four columns, so part
  // holds exactly the cut-out rectangle.
  for (int y = 0; y < 5; ++y) std::memcpy(part.ScanLine(y), original.ScanLine(y) + 18, 12);
  GaussianBlurBitmap(part, 1.5);
  // Matching the blurred cut-out means the rectangle repeats its own border pixels at its edges
  // instead of reading the pixels around it; everything outside the rectangle is left untouched.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 6 && y < 5;
      EXPECT_EQ(At(pic, x, y), inside ? At(part, x - 6, y) : At(original, x, y)) << x << "," << y;
    }
  TBitmap again;
  again.Assign(original);
  // A radius of 0 over the whole picture changes nothing.
  pix.GaussianBlurRect(again, 0, 0, 10, 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(At(again, x, y), At(original, x, y));
}

TEST(GaussianBlurRows, NoMemoryForTheWorkBufferIsOutOfMemory) {
  // Far more than any address space: the work buffer cannot be had. The row
  // pointers are never read, since the buffer comes first.
  const int w = 1 << 30, h = 1 << 20;
  std::vector<uint8_t*> rows(size_t(h), nullptr);
  try {
    // Any exception other than EOutOfResources leaves the test uncaught and fails it too.
    GaussianBlurRows(rows.data(), rows.data(), w, h, 3, 2.0);
    FAIL() << "the blur went on without its buffer";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
}

TEST(IntArrays, SortMinMax) {
  std::vector<int32_t> a = {3, 1, 2};
  SortIntArray(a);
  EXPECT_EQ(a, (std::vector<int32_t>{1, 2, 3}));
  std::vector<int32_t> same(9, 7);
  // Sorting nine equal values must keep all of them.
  SortIntArray(same);
  EXPECT_EQ(same, std::vector<int32_t>(9, 7));
  std::vector<int32_t> b = {5, -2, 9, 9, 0, -2, 100, 3};
  SortIntArray(b);
  EXPECT_EQ(b, (std::vector<int32_t>{-2, -2, 0, 3, 5, 9, 9, 100}));
  const std::vector<int32_t> c = {5, -2, 9, 0};
  EXPECT_EQ(MinIntArray(c), -2);
  EXPECT_EQ(MaxIntArray(c), 9);
  // Min and Max only read the array, so c keeps its order.
  EXPECT_EQ(c, (std::vector<int32_t>{5, -2, 9, 0}));
  EXPECT_EQ(MinIntArray(std::vector<int32_t>{42}), 42);
}

TEST(GaussianBlurBitmap, ParallelBandsAndStripsGiveTheSingleThreadResult) {
  for (TPixelFormat pf : {pf24bit, pf8bit}) {
    TBitmap a(700, 450, pf);
    for (int y = 0; y < 450; ++y) {
      uint8_t* p = a.ScanLine(y);
      // The pattern varies along both axes, so a band or a strip blurred with the wrong neighbours
      // would change some bytes.
      for (int x = 0; x < 700 * (pf == pf8bit ? 1 : 3); ++x) p[x] = uint8_t((x * 7) ^ (y * 13));
    }
    TBitmap b;
    b.Assign(a);
    GaussianBlurBitmap(a, 3.5);
    {
      // The limit holds only inside this block, so b is blurred on one thread, while a was blurred
      // with whatever parallelism was available.
      TParallelLimit one(1);
      GaussianBlurBitmap(b, 3.5);
    }
    for (int y = 0; y < 450; ++y)
      ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.BytesPerLine()))) << "row " << y;
  }
}

}  // namespace
