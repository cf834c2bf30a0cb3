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
