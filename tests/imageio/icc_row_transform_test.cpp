// Rows decoded with colour management on go through the picture's profile.
#include <gtest/gtest.h>

#include <vector>

#include "imageio/imageio_fixture.h"
#include "imageio/io_params.h"
#include "imageio/row_conversion.h"
#include "imaging/ie_icc.h"
#include "imaging/icc_test_profiles.h"


TEST_F(IOFrameTest, ManagedRowsGoThroughTheProfilesAndUnmanagedRowsDoNot) {
  TIOParamsVals params;
  params.GetInputICC().LoadSRGBProfile();
  const auto wide = AdobeLikeProfileBytes();
  ASSERT_TRUE(params.DEFAULT_ICC.Obtain().LoadFromBuffer(wide.data(), int32_t(wide.size())));

  // Pure sRGB green, blue-green-red order, twice.
  uint8_t row[6] = {0, 255, 0, 0, 255, 0};
  uint8_t out[6] = {};

  params.ColorManagement = false;
  IEConvertColorRow(row, iecBGR, out, &params, 2, iecBGR);
  EXPECT_EQ(out[2], 0) << "without colour management the row is copied";

  params.ColorManagement = true;
  IEConvertColorRow(row, iecBGR, out, &params, 2, iecBGR);
  // sRGB green lies inside the wide gamut: it needs red there (about 144).
  EXPECT_GT(out[2], 100);
  EXPECT_LT(out[2], 190);
  EXPECT_GT(out[1], 240);
  EXPECT_EQ(out[2], out[5]) << "every pixel of the row is converted";
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 0) << "the source row is left as it was";
}

TEST_F(IOFrameTest, AnInvalidInputProfileFallsBackToTheFormulas) {
  TIOParamsVals params;
  const uint8_t junk[16] = {1, 2, 3};
  params.GetInputICC().LoadFromBuffer(junk, 16);
  params.DEFAULT_ICC.Obtain().LoadSRGBProfile();
  params.ColorManagement = true;
  uint8_t row[3] = {10, 20, 30};  // red, green, blue
  uint8_t out[3] = {};
  IEConvertColorRow(row, iecRGB, out, &params, 1, iecBGR);
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], 10);
}

TEST_F(IOFrameTest, WithoutADefaultProfileTheRowsGoToSRGB) {
  // The picture's profile is the wide one; nobody set the output profile.
  TIOParamsVals params;
  const auto wide = AdobeLikeProfileBytes();
  ASSERT_TRUE(params.GetInputICC().LoadFromBuffer(wide.data(), int32_t(wide.size())));
  ASSERT_FALSE(params.DEFAULT_ICC);
  params.ColorManagement = true;
  // Wide-gamut green, blue-green-red order: outside sRGB, it loses no green
  // but keeps no red either; converted, it is not the same bytes.
  uint8_t row[3] = {0, 200, 0};
  uint8_t out[3] = {};
  IEConvertColorRow(row, iecBGR, out, &params, 1, iecBGR);
  ASSERT_TRUE(params.DEFAULT_ICC) << "created on first use";
  EXPECT_TRUE(params.DEFAULT_ICC->IsValid());
  EXPECT_NE(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(row, row + 3)) << "converted to sRGB";
}
