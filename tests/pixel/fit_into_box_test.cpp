#include <gtest/gtest.h>

#include "pixel/pixlib.h"
#include "platform/canvas.h"
#include "pixel/resize_crop.h"

// FitIntoBox resamples through the processing component; a flat colour must
// stay that colour and the letterbox must take the background colour.
TEST(FitIntoBox, ResamplesToTheFittedSizeAndCentresOnTheBackground) {
  Tmypix pix;
  TBitmap picture(40, 20, pf24bit);
  picture.Canvas().Brush.Color = RGB(200, 100, 50);
  picture.Canvas().FillRect(Rect(0, 0, 40, 20));

  int nw = 0, nh = 0;
  pixel::FitIntoBoxSize(40, 20, 20, 20, nw, nh);
  ASSERT_EQ(nw, 20);
  ASSERT_EQ(nh, 10);

  pix.FitIntoBox(picture, 20, 20, /*centre=*/true, clBlue);
  ASSERT_EQ(picture.Width(), 20);
  ASSERT_EQ(picture.Height(), 20);
  EXPECT_EQ(picture.GetPixel(10, 10), RGB(200, 100, 50)) << "middle keeps the flat colour";
  EXPECT_EQ(picture.GetPixel(10, 1), clBlue) << "band above the picture is background";
  EXPECT_EQ(picture.GetPixel(10, 18), clBlue) << "band below the picture is background";
}

TEST(FitIntoBox, WithoutCentringTheBitmapTakesTheFittedSize) {
  Tmypix pix;
  TBitmap picture(30, 60, pf24bit);
  pix.FitIntoBox(picture, 10, 10, /*centre=*/false, clBlack);
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_EQ(picture.Height(), 10);
  EXPECT_EQ(picture.GetPixel(2, 5), clWhite);
}

// A thin picture whose fitted side rounds to 0: the processing component keeps
// that side's length (a 0 leaves it as it is), yet the centring places the
// picture as a side of 0, half the box in.
TEST(FitIntoBox, ASideThatRoundsToZeroIsCentredAsZero) {
  struct Case {
    int width, height;      // the picture
    int lineX, lineY;       // a pixel the picture lands on
    int besideX, besideY;   // the pixel before it, background
  };
  // 400 x 1 into 100 x 100: 100 x Round(0.25) = 100 x 0, resampled to 100 x 1,
  // drawn at (0, 100 div 2); 1 x 400 alike on the other axis.
  const Case cases[] = {{400, 1, 30, 50, 30, 49}, {1, 400, 50, 30, 49, 30}};
  for (const Case& c : cases) {
    Tmypix pix;
    TBitmap picture(c.width, c.height, pf24bit);
    picture.Canvas().Brush.Color = RGB(200, 100, 50);
    picture.Canvas().FillRect(Rect(0, 0, c.width, c.height));
    pix.FitIntoBox(picture, 100, 100, /*centre=*/true, clBlue);
    ASSERT_EQ(picture.Width(), 100);
    ASSERT_EQ(picture.Height(), 100);
    EXPECT_EQ(picture.GetPixel(c.lineX, c.lineY), RGB(200, 100, 50)) << c.width << " x " << c.height;
    EXPECT_EQ(picture.GetPixel(c.besideX, c.besideY), clBlue) << c.width << " x " << c.height;
  }
}
