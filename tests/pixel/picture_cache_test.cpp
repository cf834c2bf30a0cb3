// The picture cache shared by the distortions and the geometric transforms:
// how CachePicture lays a picture out, and that every routine that fills it
// leaves it empty, also when it ends in an exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numbers>

#include "effect_test_util.h"
#include "pixel/picture_cache.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"

using namespace pixtest;

namespace {

Tmypix pix;

constexpr double kDegree = std::numbers::pi / 180;

// The colour value of pixel (x, y) as the cache keeps it, read from the
// picture's bytes: red low, then green, then blue, and a 32-bit picture's
// 4th byte on top.
uint32_t Expected(const TBitmap& pic, int x, int y) {
  const int bpp = pic.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* p = pic.ScanLine(y) + size_t(x) * bpp;
  uint32_t v = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
  if (bpp == 4) v |= uint32_t(p[3]) << 24;
  return v;
}

TEST(CachePicture, FillsColumnByRowWithFiveZeroColumnsAndRows) {
  struct Case {
    const char* name;
    TPixelFormat format;
    int width, height;
  };
  const Case cases[] = {
      {"24-bit wide", pf24bit, 19, 4},  // more columns than one tile of the fill
      {"24-bit tall", pf24bit, 3, 70},  // more rows than one tile of the fill
      {"32-bit keeps the 4th byte", pf32bit, 6, 5},
      {"one pixel", pf24bit, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap pic;
    Colourful(pic, c.width, c.height);
    if (c.format == pf32bit) {
      pic.SetPixelFormat(pf32bit);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) pic.ScanLine(y)[x * 4 + 3] = uint8_t(x * 40 + y + 1);
    }
    // A white picture of the same size first, so that the margin of the
    // second fill is likely to land on cells that held white.
    TBitmap white;
    Solid(white, c.width, c.height, 255, 255, 255);
    pix.CachePicture(white, c.width, c.height);
    pix.CachePicture(pic, c.width, c.height);
    ASSERT_EQ(PictureCache.Length(), c.width + 5);
    ASSERT_EQ(PictureCache.RowLength(), c.height + 5);
    for (int x = 0; x < c.width + 5; ++x)
      for (int y = 0; y < c.height + 5; ++y) {
        const uint32_t want = x < c.width && y < c.height ? Expected(pic, x, y) : 0;
        ASSERT_EQ(PictureCache[x][y], want) << "column " << x << ", row " << y;
      }
    // Red is the low byte: a pure red pixel reads 0x0000FF.
    Put(pic, 0, 0, 255, 0, 0);
    if (c.format == pf32bit) pic.ScanLine(0)[3] = 0;
    pix.CachePicture(pic, c.width, c.height);
    EXPECT_EQ(PictureCache[0][0], 0x0000FFu);
    PictureCache.Clear();
  }
}

TEST(CachePicture, NegativeSizesKeepWhatIsLeftOfTheMargin) {
  struct Case {
    int width, height, columns, rows;
  };
  // Sized (width + 5) x (height + 5); nothing of the picture is stored.
  for (const Case& c : {Case{-3, -1, 2, 4}, Case{-5, 2, 0, 0}, Case{4, -9, 0, 0}, Case{-4, 0, 1, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    TBitmap pic;
    Colourful(pic, 6, 5);
    pix.CachePicture(pic, c.width, c.height);
    ASSERT_EQ(PictureCache.Length(), c.columns);
    if (c.columns > 0) {
      ASSERT_EQ(PictureCache.RowLength(), c.rows);
    }
    for (int x = 0; x < PictureCache.Length(); ++x)
      for (int y = 0; y < PictureCache.RowLength(); ++y) EXPECT_EQ(PictureCache[x][y], 0u) << x << ", " << y;
    PictureCache.Clear();
  }
}

TEST(PictureCache, EmptyAgainAfterEveryRoutineThatFillsIt) {
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> run;
    bool throws;
  };
  const Case cases[] = {
      {"Wave smooth", [](TBitmap& p) { pix.Wave(p, 0, 0, p.Width(), p.Height(), 3, 4, true); }, false},
      {"Wave nearest", [](TBitmap& p) { pix.Wave(p, 0, 0, p.Width(), p.Height(), 3, 4, false); }, false},
      {"WaveXY", [](TBitmap& p) { pix.WaveXY(p, 0, 0, p.Width(), p.Height(), 2, 5, 3, true); }, false},
      {"Whirlpool", [](TBitmap& p) { pix.Whirlpool(p, true, -2); }, false},
      {"Spray", [](TBitmap& p) { pix.Spray(p, 0, 0, p.Width(), p.Height(), 4); }, false},
      {"Rotate nearest", [](TBitmap& p) { pix.Rotate(p, true, 30 * kDegree, 6, 4); }, false},
      {"RotateSmooth", [](TBitmap& p) { pix.RotateSmooth(p, true, 30 * kDegree, 6, 4); }, false},
      {"Skew nearest", [](TBitmap& p) { pix.Skew(p, false, -20 * kDegree); }, false},
      {"Skew smooth", [](TBitmap& p) { pix.Skew(p, true, 20 * kDegree); }, false},
      // 170000 x 1 turned by 45 degrees and enlarged is past the picture limit.
      {"Rotate too large", [](TBitmap& p) { Colourful(p, 170000, 1); pix.Rotate(p, true, 45 * kDegree, 0, 0); },
       true},
      {"RotateSmooth too large",
       [](TBitmap& p) { Colourful(p, 170000, 1); pix.RotateSmooth(p, true, 45 * kDegree, 0, 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap pic, other;
    Colourful(pic, 12, 9);
    // The cache holds another picture when the routine starts: the routine
    // itself must fill it anew and empty it.
    Colourful(other, 4, 3);
    pix.CachePicture(other, 4, 3);
    ASSERT_FALSE(PictureCache.Empty());
    if (c.throws)
      EXPECT_THROW(c.run(pic), EOutOfResources);
    else
      c.run(pic);
    EXPECT_TRUE(PictureCache.Empty());
    EXPECT_EQ(PictureCache.Length(), 0);
    PictureCache.Clear();
  }
}

}  // namespace
