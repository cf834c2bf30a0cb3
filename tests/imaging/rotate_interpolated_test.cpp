// Interpolated rotation.
#include "imaging/rotate_interpolated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/proc_fixtures.h"

using namespace procfix;

TEST(InterpolatedRotation, SizeOfAHundredByFiftyAtThirty) {
  // Wp = 106, Hp = 56: Wn = round(0.5 x 55 + 0.866 x 105) = 118, Hn =
  // round(0.866 x 55 + 0.5 x 105) = 100; the 3-pixel border removed.
  for (uint8_t q : {1, 2}) {
    auto b = Make(100, 50, ieRGB24);
    RotateRGB24Interpolated(*b, clWhite, q, TIEProgressRec{}, 30);
    EXPECT_EQ(b->GetWidth(), 112);
    EXPECT_EQ(b->GetHeight(), 94);
  }
}

TEST(InterpolatedRotation, UniformPictureAtFortyFiveBlendsIntoWhiteCorners) {
  std::vector<TIERGB> px(size_t(20 * 20), C(40, 80, 120));
  auto b = MakeRGB(20, 20, px);
  RotateRGB24Interpolated(*b, clWhite, 1, TIEProgressRec{}, 45);
  EXPECT_EQ(b->GetPixelRGB24(b->GetWidth() / 2, b->GetHeight() / 2), C(40, 80, 120));
  EXPECT_EQ(b->GetPixelRGB24(0, 0), C(255, 255, 255));
  // Along the middle row the colour turns into white within about two pixels.
  const int y = b->GetHeight() / 2;
  int firstInside = -1;
  for (int x = 0; x < b->GetWidth() && firstInside < 0; ++x)
    if (b->GetPixelRGB24(x, y) == C(40, 80, 120)) firstInside = x;
  ASSERT_GT(firstInside, 0);
  const TIERGB edge = b->GetPixelRGB24(firstInside - 1, y);
  EXPECT_GT(edge.r, 40);
  EXPECT_LT(edge.r, 255);
}

TEST(InterpolatedRotation, AMarkedPointLandsWhereTheGeometrySays) {
  for (uint8_t q : {1, 2}) {
    auto b = Make(41, 31, ieRGB24);
    for (int y = 14; y <= 16; ++y)
      for (int x = 29; x <= 31; ++x) b->SetPixelRGB24(x, y, C(255, 255, 255));
    RotateRGB24Interpolated(*b, clBlack, q, TIEProgressRec{}, 30);
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < b->GetHeight(); ++y)
      for (int x = 0; x < b->GetWidth(); ++x) {
        const double w = b->GetPixelRGB24(x, y).r;
        sx += w * x;
        sy += w * y;
        n += w;
      }
    const double a = 30 * M_PI / 180;
    EXPECT_NEAR(sx / n, (b->GetWidth() - 1) / 2.0 + 10 * std::cos(a), 0.5) << "quality " << int(q);
    EXPECT_NEAR(sy / n, (b->GetHeight() - 1) / 2.0 - 10 * std::sin(a), 0.5) << "quality " << int(q);
  }
}

TEST(InterpolatedRotation, BicubicUndershootComesOutAsItsSize) {
  // Next to a sharp dark-to-bright edge the cubic weights go below 0: at
  // x = 1.5 of the row 0, 0, 0, 255 the taps weigh -0.125, 0.625, 0.625 and
  // -0.125 (t = 0.5), so the sum is 255 x -0.125 = -31.9, truncated to -31
  // and given as 31.
  const uint8_t row[4] = {0, 0, 0, 255};
  const uint8_t bg = 0;
  const TRotateSource s{row, 4, 1, 1, &bg};
  uint8_t out = 0;
  SampleBicubic(s, 1.5, 0, &out);
  EXPECT_EQ(out, 31);
  SampleBilinear(s, 2.5, 0, &out);
  EXPECT_EQ(out, 127);
}

// The rotations' four samplers take the point as y, then x. Source: row 0
// is 0 0 0 255, row 1 is 200 everywhere; the 24-bit source holds each value
// in all three bytes of its cell.
TEST(InterpolatedRotation, TheNamedSamplersTakeThePointAsYThenX) {
  using TSampler = void (*)(double, double, const TRotateSource&, uint8_t*);
  struct TCase {
    const char* name;
    TSampler sample;
    int channels;
    double y, x;
    int expected;
  };
  const TCase cases[] = {
      {"bicubic grey at the edge", SampleBicubicGray, 1, 0, 1.5, 31},
      {"bilinear grey at the edge", SampleBilinearGray, 1, 0, 2.5, 127},
      {"bilinear grey between the rows", SampleBilinearGray, 1, 0.5, 0, 100},
      {"bicubic 24-bit at the edge", SampleBicubicRGB, 3, 0, 1.5, 31},
      {"bilinear 24-bit at the edge", SampleBilinearRGB, 3, 0, 2.5, 127},
      {"bilinear 24-bit between the rows", SampleBilinearRGB, 3, 0.5, 0, 100},
  };
  const uint8_t levels[2][4] = {{0, 0, 0, 255}, {200, 200, 200, 200}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> cells;
    for (const auto& row : levels)
      for (uint8_t v : row) cells.insert(cells.end(), size_t(c.channels), v);
    const uint8_t bg[3] = {0, 0, 0};
    const TRotateSource s{cells.data(), 4, 2, c.channels, bg};
    uint8_t out[3] = {1, 1, 1};
    c.sample(c.y, c.x, s, out);
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(out[ch], c.expected) << c.name << ", byte " << ch;
  }
}

TEST(InterpolatedRotation, GreyPlaneKeepsItsLayout) {
  std::vector<uint8_t> levels(size_t(10 * 10), 255);
  auto b = MakeGray(10, 10, levels);
  RotateGray8Interpolated(*b, 0, 1, 45);
  EXPECT_EQ(b->GetPixelFormat(), ieGray8);
  EXPECT_EQ(b->GetPixelByte(0, 0), 0);
  EXPECT_EQ(b->GetPixelByte(b->GetWidth() / 2, b->GetHeight() / 2), 255);
}

TEST(InterpolatedRotation, ProgressSeesTheWholeSourceUntilTheEnd) {
  // A tall picture (large enough for memory of its own from the system)
  // turned by a small angle: rows near the top are no longer read once the
  // upper target rows are done. Every progress event still finds the picture
  // it was given (every 7th column of every row checked).
  const int W = 600, H = 700;
  std::vector<TIERGB> px;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) px.push_back(C(uint8_t(x % 250 + 1), uint8_t(y % 250 + 1), 7));
  for (uint8_t q : {1, 2}) {
    auto b = MakeRGB(W, H, px);
    int events = 0, wrong = 0;
    TIEProgressRec progress;
    progress.OnProgress = [&](void*, int) {
      ++events;
      if (b->GetWidth() != W || b->GetHeight() != H) {
        ++wrong;
        return;
      }
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 7)
          if (!(b->GetPixelRGB24(x, y) == px[size_t(y * W + x)])) ++wrong;
    };
    RotateRGB24Interpolated(*b, clWhite, q, progress, 3);
    EXPECT_GT(events, 0);
    EXPECT_EQ(wrong, 0) << "quality " << int(q);
    EXPECT_NE(b->GetHeight(), H);
  }
}

TEST(InterpolatedRotation, APictureWithNoPixelLeftAfterTheBorderCutIsKept) {
  // A 1-pixel-wide picture turned by a hundredth of a degree: Wp = 7, so
  // Wn = round(|s| x (Hp - 1) + |c| x 6) = 6 and cutting the 3-pixel border
  // again would leave no column. The picture stays as it was.
  const std::vector<TIERGB> column{C(10, 20, 30), C(40, 50, 60), C(70, 80, 90), C(1, 2, 3), C(4, 5, 6)};
  for (uint8_t q : {1, 2}) {
    auto b = MakeRGB(1, 5, column);
    RotateRGB24Interpolated(*b, clWhite, q, TIEProgressRec{}, 0.01);
    EXPECT_EQ(b->GetWidth(), 1) << "quality " << int(q);
    EXPECT_EQ(b->GetHeight(), 5) << "quality " << int(q);
    EXPECT_EQ(PixelsRGB(*b), column) << "quality " << int(q);
  }
  auto plane = MakeGray(5, 1, {9, 8, 7, 6, 5});
  RotateGray8Interpolated(*plane, 0, 1, -0.01);
  EXPECT_EQ(plane->GetWidth(), 5);
  EXPECT_EQ(plane->GetHeight(), 1);
  EXPECT_EQ(PixelsByte(*plane), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
}

TEST(InterpolatedRotation, AnAlphaChannelFollowsTheCanvasUnturned) {
  // The alpha channel is the caller's to turn; the rotation only frames and
  // cuts it with the canvas: its values stay at the top left, the new area is
  // opaque, and it ends at the picture's new size.
  struct Case {
    double angle;
    int width, height;  // 10 x 6 framed to 16 x 12, turned, 6 pixels cut off
  } cases[] = {{30, 12, 11}, {-45, 12, 12}};
  for (const Case& c : cases) {
    auto b = Make(10, 6, ieRGB24);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) b->SetAlphaAt(x, y, uint8_t(10 * y + x));
    RotateRGB24Interpolated(*b, clWhite, 1, TIEProgressRec{}, c.angle);
    ASSERT_EQ(b->GetWidth(), c.width) << c.angle;
    ASSERT_EQ(b->GetHeight(), c.height) << c.angle;
    ASSERT_TRUE(b->HasAlphaChannel());
    TIEBitmap* alpha = b->GetAlphaChannel();
    EXPECT_EQ(alpha->GetWidth(), c.width) << c.angle;
    EXPECT_EQ(alpha->GetHeight(), c.height) << c.angle;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(b->GetAlphaAt(x, y), x < 10 && y < 6 ? 10 * y + x : 255) << c.angle << " at " << x << ", " << y;
  }
}
