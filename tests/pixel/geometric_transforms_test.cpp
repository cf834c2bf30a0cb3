// Flips, mirrors, exact and resampled rotations and skew move known pixels
// to known places.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "effect_test_util.h"
#include "pixel/geometric_transforms.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"

using namespace pixtest;

namespace {

Tmypix pix;

constexpr double kDegree = std::numbers::pi / 180;

TEST(Flips, MovePixelsToTheOppositeSide) {
  TBitmap pic, before;
  Colourful(pic, 5, 3);
  before.Assign(pic);
  pix.FlipVertical(pic);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(At(pic, x, 0), At(before, x, 2));
    EXPECT_EQ(At(pic, x, 1), At(before, x, 1)) << "the middle row of an odd height stays";
    EXPECT_EQ(At(pic, x, 2), At(before, x, 0));
  }
  pix.FlipVertical(pic);
  EXPECT_TRUE(SamePixels(pic, before));

  pix.FlipHorizontal(pic);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(pic, x, y), At(before, 4 - x, y)) << x << "," << y;
  pix.FlipHorizontal(pic);
  EXPECT_TRUE(SamePixels(pic, before));
}

TEST(Mirrors, OneHalfOverTheOther) {
  // Columns (or rows) a b c d e of a 5-pixel picture.
  struct Case {
    void (Tmypix::*mirror)(TBitmap&);
    bool columns;
    int source[5];  // which input index each output index shows
  };
  const Case cases[] = {
      {&Tmypix::MirrorLeftToRight, true, {0, 1, 2, 1, 0}},  {&Tmypix::MirrorRightToLeft, true, {4, 3, 2, 3, 4}},
      {&Tmypix::MirrorTopToBottom, false, {0, 1, 2, 1, 0}}, {&Tmypix::MirrorBottomToTop, false, {4, 3, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    TBitmap pic, before;
    Colourful(pic, 5, 5);
    before.Assign(pic);
    (pix.*c.mirror)(pic);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        const Bgra got = c.columns ? At(pic, i, j) : At(pic, j, i);
        const Bgra want = c.columns ? At(before, c.source[i], j) : At(before, j, c.source[i]);
        ASSERT_EQ(got, want) << "index " << i;
      }
  }
}

TEST(Mirrors, EvenSizesAndOnePixelWide) {
  TBitmap pic, before;
  Colourful(pic, 4, 4);
  before.Assign(pic);
  pix.MirrorLeftToRight(pic);
  EXPECT_EQ(At(pic, 2, 1), At(before, 1, 1));
  EXPECT_EQ(At(pic, 1, 1), At(before, 1, 1));
  pix.MirrorBottomToTop(pic);
  EXPECT_EQ(At(pic, 0, 1), At(before, 0, 2));

  Colourful(pic, 1, 6);
  before.Assign(pic);
  pix.MirrorLeftToRight(pic);
  pix.MirrorRightToLeft(pic);
  EXPECT_TRUE(SamePixels(pic, before));
}

TEST(Rotate, AngleRoundingToAQuarterTurnIsExact) {
  TBitmap pic, before;
  Colourful(pic, 5, 3);
  before.Assign(pic);
  pix.Rotate(pic, true, 89.6 * kDegree, 2, 1);
  ASSERT_EQ(pic.Width(), 3);
  ASSERT_EQ(pic.Height(), 5);
  // Counter-clockwise: (x, y) goes to (y, W - 1 - x).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(At(pic, y, 4 - x), At(before, x, y)) << x << "," << y;

  pic.Assign(before);
  pix.Rotate(pic, true, -90 * kDegree, 0, 0);  // clockwise: (x, y) to (H - 1 - y, x)
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(At(pic, 2 - y, x), At(before, x, y)) << x << "," << y;
}

TEST(Rotate, OnlyTheRoundedDegreesThemselvesMakeAnExactTurn) {
  // 3690 degrees rounds to 3690, not to 90 (nor -3510 to 90): the nearest-neighbour path,
  // which keeps the size without the enlarge flag; 450 likewise.
  for (double degrees : {3690.0, -3510.0, 450.0}) {
    TBitmap pic;
    Colourful(pic, 5, 3);
    pix.Rotate(pic, false, degrees * kDegree, 2, 1);
    EXPECT_EQ(pic.Width(), 5) << degrees;
    EXPECT_EQ(pic.Height(), 3) << degrees;
  }
}

TEST(Rotate, HalfTurnAboutTheMiddleIsExact) {
  TBitmap pic, before;
  Colourful(pic, 5, 4);
  before.Assign(pic);
  pix.Rotate(pic, true, std::numbers::pi, 2, 2);
  ASSERT_EQ(pic.Width(), 5);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(At(pic, 4 - x, 3 - y), At(before, x, y)) << x << "," << y;
}

TEST(Rotate, HalfTurnAboutAnotherCentreIsNearestNeighbour) {
  TBitmap pic, before;
  Colourful(pic, 4, 4);
  before.Assign(pic);
  pix.Rotate(pic, false, std::numbers::pi, 0, 0);
  // About the top-left pixel the picture turns out of itself: only that pixel stays.
  EXPECT_EQ(At(pic, 0, 0), At(before, 0, 0));
  EXPECT_EQ(At(pic, 1, 0), Grey(255));
  EXPECT_EQ(At(pic, 3, 3), Grey(255));
}

TEST(Rotate, NearestNeighbourSizesAndZeroAngle) {
  TBitmap pic, before;
  Colourful(pic, 10, 20);
  before.Assign(pic);
  pix.Rotate(pic, true, 0, 5, 10);
  EXPECT_TRUE(SamePixels(pic, before));
  pix.Rotate(pic, true, 30 * kDegree, 5, 10);
  EXPECT_EQ(pic.Width(), 18);   // trunc(8.66 + 10)
  EXPECT_EQ(pic.Height(), 22);  // trunc(5 + 17.32)
  EXPECT_EQ(At(pic, 0, 0), Grey(255));
}

TEST(RotateSmooth, ZeroAngleKeepsAllButTheLastRowAndColumn) {
  TBitmap pic, before;
  Colourful(pic, 6, 5);
  before.Assign(pic);
  pix.RotateSmooth(pic, false, 0, 3, 2);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool edge = x == 5 || y == 4;
      ASSERT_EQ(At(pic, x, y), edge ? Grey(255) : At(before, x, y)) << x << "," << y;
    }
}

TEST(RotateSmooth, QuarterTurnAboutTheCentreMovesAKnownPixel) {
  TBitmap pic, before;
  Colourful(pic, 5, 5);
  before.Assign(pic);
  pix.RotateSmooth(pic, false, 90 * kDegree, 2, 2);
  // Counter-clockwise about (2, 2): the pixel above the centre goes to its left.
  EXPECT_EQ(At(pic, 1, 2), At(before, 2, 1));
  EXPECT_EQ(At(pic, 2, 2), At(before, 2, 2));
}

TEST(RotateSmooth, EnlargedByFortyFiveDegrees) {
  TBitmap pic;
  Solid(pic, 10, 10, 0, 0, 0);
  pix.RotateSmooth(pic, true, 45 * kDegree, 5, 5);
  EXPECT_EQ(pic.Width(), 14);  // round(20 / sqrt(2))
  EXPECT_EQ(pic.Height(), 14);
  EXPECT_EQ(At(pic, 0, 0), Grey(255));
  EXPECT_EQ(At(pic, 13, 13), Grey(255));
  EXPECT_EQ(At(pic, 7, 7), Grey(0));
}

TEST(RotateSmooth, BilinearMixOfFourNeighbours) {
  // A horizontal ramp turned by a small angle: every inner sample lies between its neighbours.
  TBitmap pic;
  Solid(pic, 20, 20, 0, 0, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) Put(pic, x, y, 10 * x, 10 * x, 10 * x);
  pix.RotateSmooth(pic, false, 0, 10, 10);
  EXPECT_EQ(At(pic, 7, 7), Grey(70));
  uint8_t out[3];
  const uint8_t upper[6] = {60, 60, 60, 80, 80, 80}, lower[6] = {60, 60, 60, 80, 80, 80};
  geometry::BilinearMix(upper, lower, 3, 0, 0.5f, 0.354f, out);
  EXPECT_EQ(out[0], 70);
  const uint8_t top[6] = {0, 0, 0, 100, 100, 100}, bottom[6] = {200, 200, 200, 100, 100, 100};
  geometry::BilinearMix(top, bottom, 3, 0, 0.25f, 0.5f, out);  // 0.375 x 0 + 0.375 x 200 + 0.25 x 100
  EXPECT_EQ(out[2], 100);
}

TEST(Skew, ShearByAKnownAmount) {
  // tan = 0.5: target (x, y) reads source (x - 0.5 y, 1.118 y).
  TBitmap pic, before;
  Colourful(pic, 10, 20);
  before.Assign(pic);
  const double angle = std::atan(0.5);
  pix.Skew(pic, false, angle);
  ASSERT_EQ(pic.Width(), 19);   // 10 + round(20 sin)
  ASSERT_EQ(pic.Height(), 18);  // round(20 cos)
  EXPECT_EQ(At(pic, 5, 3), At(before, 3, 3));    // (3.5, 3.35)
  EXPECT_EQ(At(pic, 10, 3), At(before, 8, 3));   // (8.5, 3.35)
  EXPECT_EQ(At(pic, 7, 9), At(before, 2, 10));   // (2.5, 10.06)
  EXPECT_EQ(At(pic, 2, 3), Grey(255));           // column 0 is never used
  EXPECT_EQ(At(pic, 12, 3), Grey(255));          // past the last inner column
  EXPECT_EQ(At(pic, 14, 17), Grey(255));         // row 19.007: past the last inner row

  pic.Assign(before);
  pix.Skew(pic, false, -angle);  // starts 9 columns further left
  EXPECT_EQ(At(pic, 12, 3), At(before, 4, 3));  // 12 + 1.5 - 9
  EXPECT_EQ(At(pic, 5, 3), Grey(255));
}

TEST(Skew, SmoothMixesNeighbours) {
  TBitmap pic;
  Solid(pic, 10, 20, 0, 0, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) Put(pic, x, y, 20 * x, 20 * x, 20 * x);
  pix.Skew(pic, true, std::atan(0.5));
  EXPECT_EQ(At(pic, 5, 3), Grey(70));  // halfway between columns 3 and 4
}

TEST(Skew, ZeroAngleKeepsTheSizeAndWhitensTheEdges) {
  TBitmap pic, before;
  Colourful(pic, 6, 5);
  before.Assign(pic);
  pix.Skew(pic, true, 0);
  ASSERT_EQ(pic.Width(), 6);
  ASSERT_EQ(pic.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool edge = x == 0 || x == 5 || y == 4;
      ASSERT_EQ(At(pic, x, y), edge ? Grey(255) : At(before, x, y)) << x << "," << y;
    }
}

TEST(Skew, APictureWithoutColumnsTakesItsNewSizeInWhite) {
  // Width W + round(|sin| H), height round(H cos); no input column to sample.
  struct Case {
    double degrees;
    int width, height;
  } const cases[] = {{30, 5, 9}, {-30, 5, 9}, {60, 9, 5}, {0, 0, 10}};
  for (const Case& c : cases) {
    TBitmap pic(0, 10, pf24bit);
    pix.Skew(pic, false, c.degrees * kDegree);
    ASSERT_EQ(pic.Width(), c.width) << c.degrees;
    ASSERT_EQ(pic.Height(), c.height) << c.degrees;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(At(pic, x, y), Grey(255)) << c.degrees << ": " << x << "," << y;
  }
}

TEST(Rotations, AnEmptyPictureTakesItsTurnedSizeInWhite) {
  // Nearest: trunc(|cos W| + |sin H|) by trunc(|sin W| + |cos H|); smooth:
  // the same rounded. No input pixel to sample: every target is white.
  struct Case {
    int width, height;
    double degrees;
    bool enlarge;
    int nearestWidth, nearestHeight, smoothWidth, smoothHeight;
  } const cases[] = {
      {0, 10, 45, true, 7, 7, 7, 7},  {0, 10, 35, true, 5, 8, 6, 8}, {10, 0, 35, true, 8, 5, 8, 6},
      {0, 10, 20, true, 3, 9, 3, 9},  {0, 10, 35, false, 0, 10, 0, 10}, {0, 0, 35, true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool smooth : {false, true}) {
      TBitmap pic(c.width, c.height, pf24bit);
      if (smooth)
        pix.RotateSmooth(pic, c.enlarge, c.degrees * kDegree, c.width / 2, c.height / 2);
      else
        pix.Rotate(pic, c.enlarge, c.degrees * kDegree, c.width / 2, c.height / 2);
      const int w = smooth ? c.smoothWidth : c.nearestWidth, h = smooth ? c.smoothHeight : c.nearestHeight;
      const std::string what = std::string(smooth ? "RotateSmooth " : "Rotate ") + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + " by " + std::to_string(c.degrees);
      ASSERT_EQ(pic.Width(), w) << what;
      ASSERT_EQ(pic.Height(), h) << what;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(At(pic, x, y), Grey(255)) << what << ": " << x << "," << y;
    }
  }
}

TEST(Rotations, TooLargeAResultKeepsThePicture) {
  // 170000 x 1 turned by 45 degrees with enlarging would need 120208 x 120208
  // pixels, past the picture limit.
  TBitmap pic, before;
  Colourful(pic, 170000, 1);
  before.Assign(pic);
  EXPECT_THROW(pix.RotateSmooth(pic, true, 45 * kDegree, 0, 0), EOutOfResources);
  EXPECT_TRUE(SamePixels(pic, before));
  EXPECT_THROW(pix.Rotate(pic, true, 45 * kDegree, 0, 0), EOutOfResources);
  EXPECT_TRUE(SamePixels(pic, before));
}

TEST(Rotations, AngleThatIsNotANumberChangesNothing) {
  TBitmap pic, before;
  Colourful(pic, 6, 5);
  before.Assign(pic);
  const double nan = std::nan("");
  pix.Rotate(pic, true, nan, 3, 2);
  pix.RotateSmooth(pic, true, nan, 3, 2);
  pix.Skew(pic, true, nan);
  EXPECT_TRUE(SamePixels(pic, before));
}

TEST(Skew, QuarterTurnLeavesThePicture) {
  TBitmap pic, before;
  Colourful(pic, 6, 5);
  before.Assign(pic);
  pix.Skew(pic, true, std::numbers::pi / 2);
  EXPECT_TRUE(SamePixels(pic, before));
}

}  // namespace
