#include "dialogs/resample32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/parallel.h"

namespace {

// A 32-bit picture whose rows all hold the given bytes (4 per pixel).
void Rows32(TBitmap& b, const std::vector<uint8_t>& row, int height) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(int(row.size() / 4), height);
  for (int y = 0; y < height; ++y) std::memcpy(b.ScanLine(y), row.data(), row.size());
}

// A row of grey pixels: each value in all four bytes.
std::vector<uint8_t> GreyRow(const std::vector<int>& values) {
  std::vector<uint8_t> row;
  for (int v : values) row.insert(row.end(), 4, uint8_t(v));
  return row;
}

void Noise32(TBitmap& b, int w, int h, uint32_t seed) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x) b.ScanLine(y)[x] = uint8_t(random());
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t bytes = size_t(a.Width()) * size_t(BitsPerPixelOf(a.PixelFormat()) / 8);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0) return false;
  return true;
}

}  // namespace

TEST(Resample32Filters, TableOrderSupportsAndWeights) {
  const char* names[7] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
  const float supports[7] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
  for (int i = 0; i < 7; ++i) {
    EXPECT_STREQ(Resample32Filters[size_t(i)].Name, names[i]);
    EXPECT_EQ(Resample32Filters[size_t(i)].Support, supports[i]) << names[i];
    // Nothing beyond the support.
    EXPECT_EQ(Resample32Filters[size_t(i)].Filter(supports[i] + 0.01f), 0.0f) << names[i];
    EXPECT_EQ(Resample32Filters[size_t(i)].Filter(-supports[i] - 0.01f), 0.0f) << names[i];
  }
  struct Case {
    int filter;
    float x;
    float weight;
  };
  // Worked out from the definitions.
  const Case cases[] = {
      {0, 0.5f, 1.0f},        {0, -0.5f, 0.0f},        {0, 0.0f, 1.0f},         {1, 0.25f, 0.75f},
      {1, -0.75f, 0.25f},     {2, 0.5f, 0.5f},         {2, 0.0f, 1.0f},         {3, 0.25f, 0.6875f},
      {3, 1.0f, 0.125f},      {4, 0.0f, 2.0f / 3},     {4, 1.0f, 1.0f / 6},     {4, -1.5f, 0.125f / 6},
      {5, 0.0f, 1.0f},        {5, 1.0f, 0.0f},         {5, 0.5f, 0.607927f},    {5, 1.5f, -0.135095f},
      {5, -2.5f, 0.0243171f}, {6, 0.0f, 16.0f / 18},   {6, 1.0f, 1.0f / 18},    {6, 1.5f, -0.0347222f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Resample32Filters[size_t(c.filter)].Filter(c.x), c.weight, 2e-6)
        << Resample32Filters[size_t(c.filter)].Name << " at " << c.x;
  EXPECT_EQ(resample32::Sinc(0), 1.0f);
  EXPECT_NEAR(resample32::Sinc(0.5f), 0.63662f, 1e-5);
}

TEST(Resample32, SameSizeWithAnInterpolatingFilterKeepsEveryByte) {
  // Triangle and Lanczos3 are 0 at every non-zero integer, so an unchanged
  // size copies every channel, the fourth byte included.
  TBitmap source;
  Noise32(source, 17, 11, 7);
  for (int f : {kResample32Triangle, kResample32Lanczos3}) {
    TBitmap b;
    b.Assign(source);
    Resample32(b, 17, 11, Resample32Filters[size_t(f)]);
    EXPECT_TRUE(SamePixels(b, source)) << Resample32Filters[size_t(f)].Name;
  }
}

TEST(Resample32, BoxEnlargementTakesOneSourcePixelEach) {
  // 3 -> 9 columns: target i has centre i / 3 and takes the source pixel
  // within half a pixel of it (the last one is mirrored back into the row).
  TBitmap b;
  Rows32(b, GreyRow({10, 120, 240}), 3);
  Resample32(b, 9, 3, Resample32Filters[kResample32Box]);
  const int expected[9] = {10, 10, 120, 120, 120, 240, 240, 240, 240};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x)
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(b.ScanLine(y)[4 * x + ch], expected[x]) << "x " << x << " y " << y << " channel " << ch;
}

TEST(Resample32, BoxReductionAveragesAndRoundsHalvesToEven) {
  // 6 -> 3 columns with the box: target i averages sources 2i - 1 and 2i
  // (-1 is mirrored to 1); 14.5 rounds to 14, 19.5 and 45.5 to 20 and 46.
  TBitmap b;
  Rows32(b, GreyRow({20, 9, 30, 41, 50, 60}), 4);
  Resample32(b, 3, 4, Resample32Filters[kResample32Box]);
  const int expected[3] = {14, 20, 46};
  for (int x = 0; x < 3; ++x) EXPECT_EQ(b.ScanLine(2)[4 * x + 1], expected[x]) << "column " << x;
}

TEST(Resample32, NegativeLobesAreClampedPerChannelIncludingTheFourthByte) {
  // A step 0 | 255 doubled with Lanczos3: column 3 sums to about -28 and
  // column 7 to about 282; both are clamped, not wrapped. Column 5 lies on
  // the edge: 255 x (f(0.5) + f(1.5) + f(2.5)) = 126.8.
  TBitmap b;
  Rows32(b, GreyRow({0, 0, 0, 255, 255, 255}), 3);
  Resample32(b, 12, 3, Resample32Filters[kResample32Lanczos3]);
  ASSERT_EQ(b.Width(), 12);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(b.ScanLine(1)[4 * 3 + ch], 0) << "channel " << ch;
    EXPECT_EQ(b.ScanLine(1)[4 * 7 + ch], 255) << "channel " << ch;
    EXPECT_EQ(b.ScanLine(1)[4 * 5 + ch], 127) << "channel " << ch;
    EXPECT_EQ(b.ScanLine(1)[4 * 4 + ch], 0) << "channel " << ch;
  }
}

TEST(Resample32, TargetsBelowThreeUseTheTriangleWhateverWasAsked) {
  TBitmap source;
  Noise32(source, 9, 8, 3);
  struct Size {
    int w, h;
  };
  // Asked: "Lanczos3", and no filter at all.
  const TResample32Filter noFilter = {"none", nullptr, 0.0f};
  for (const TResample32Filter& filter : {Resample32Filters[kResample32Lanczos3], noFilter})
    for (const Size s : {Size{2, 5}, Size{6, 1}, Size{1, 2}}) {
      TBitmap asked, triangle;
      asked.Assign(source);
      triangle.Assign(source);
      Resample32(asked, s.w, s.h, filter);
      Resample32(triangle, s.w, s.h, Resample32Filters[kResample32Triangle]);
      EXPECT_EQ(asked.Width(), s.w) << filter.Name;
      EXPECT_TRUE(SamePixels(asked, triangle)) << filter.Name << " " << s.w << " x " << s.h;
    }
  // From 3 on the asked filter is used.
  TBitmap asked, triangle;
  asked.Assign(source);
  triangle.Assign(source);
  Resample32(asked, 5, 3, Resample32Filters[kResample32Lanczos3]);
  Resample32(triangle, 5, 3, Resample32Filters[kResample32Triangle]);
  EXPECT_FALSE(SamePixels(asked, triangle));
}

TEST(Resample32, SourcesNarrowerThanTheFilterAreReadOnlyInside) {
  // A 1- or 2-pixel source enlarged with Lanczos3 mirrors indices that still
  // fall outside; they are clamped to the edge. On a uniform picture target
  // 0 (centre on a source pixel) keeps the value, and target 2 of the
  // 1-pixel source (centre 0.5) sums the weights f(+-0.5), f(+-1.5),
  // f(+-2.5): 0.9943 x 100 = 99.4.
  for (int w0 : {1, 2}) {
    std::vector<int> values(size_t(w0), 100);
    TBitmap b;
  Rows32(b, GreyRow(values), 3);
    Resample32(b, 4 * w0, 3, Resample32Filters[kResample32Lanczos3]);
    ASSERT_EQ(b.Width(), 4 * w0);
    EXPECT_EQ(b.ScanLine(0)[0], 100) << w0;
    if (w0 == 1) { EXPECT_EQ(b.ScanLine(0)[4 * 2], 99); }
  }
  // The same for rows: a picture 1 row high made 7 rows high.
  TBitmap tall;
  Rows32(tall, GreyRow({50, 60, 70}), 1);
  Resample32(tall, 3, 7, Resample32Filters[kResample32Mitchell]);
  EXPECT_EQ(tall.Height(), 7);
}

TEST(Resample32, OtherFormatsComeBackInTheirFormat) {
  TBitmap b(10, 6, pf24bit);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 30; ++x) b.ScanLine(y)[x] = uint8_t(40 + x + y);
  Resample32(b, 25, 4, Resample32Filters[kResample32Lanczos3]);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.Width(), 25);
  EXPECT_EQ(b.Height(), 4);
  TBitmap grey(8, 8, pf8bit);
  Resample32(grey, 4, 4, Resample32Filters[3]);
  EXPECT_EQ(grey.PixelFormat(), pf8bit);
  EXPECT_EQ(grey.Width(), 4);
}

TEST(Resample32, NegativeSidesChangeNothingAndAZeroSideGivesAnEmptyBitmap) {
  TBitmap source;
  Noise32(source, 5, 5, 11);
  for (auto size : {std::pair{-3, 4}, std::pair{4, -1}}) {
    TBitmap b;
    b.Assign(source);
    Resample32(b, size.first, size.second, Resample32Filters[kResample32Lanczos3]);
    EXPECT_TRUE(SamePixels(b, source)) << size.first << " x " << size.second;
  }
  for (auto size : {std::pair{0, 5}, std::pair{7, 0}}) {
    TBitmap b;
    b.Assign(source);
    b.SetPixelFormat(pf24bit);
    Resample32(b, size.first, size.second, Resample32Filters[kResample32Lanczos3]);
    EXPECT_TRUE(b.Empty()) << size.first << " x " << size.second;
    EXPECT_EQ(b.Width(), size.first);
    EXPECT_EQ(b.Height(), size.second);
    EXPECT_EQ(b.PixelFormat(), pf24bit) << "the old format comes back";
  }
  TBitmap empty;
  Resample32(empty, 10, 10, Resample32Filters[kResample32Lanczos3]);
  EXPECT_TRUE(empty.Empty());
  // No filter for a target of 3 x 3 or more: nothing to weigh with.
  TBitmap b;
  b.Assign(source);
  Resample32(b, 8, 3, nullptr, 1.0f);
  EXPECT_TRUE(SamePixels(b, source));
}

TEST(Resample32, AllThreadsGiveTheOneThreadResult) {
  TBitmap source;
  Noise32(source, 301, 203, 5);
  struct Size {
    int w, h;
  };
  for (int f = 0; f < 7; ++f) {
    for (const Size s : {Size{123, 457}, Size{640, 90}}) {
      TBitmap many, one;
      many.Assign(source);
      one.Assign(source);
      Resample32(many, s.w, s.h, Resample32Filters[size_t(f)]);
      {
        TParallelLimit limit(1);
        Resample32(one, s.w, s.h, Resample32Filters[size_t(f)]);
      }
      EXPECT_TRUE(SamePixels(many, one)) << Resample32Filters[size_t(f)].Name << " " << s.w << " x " << s.h;
    }
  }
}
