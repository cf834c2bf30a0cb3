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
}

// The row handed to the profiles is the caller's own: a blue, green, red row
// comes back in red, green, blue order; a declined row comes back untouched
// and goes through the formula.
TEST_F(IOFrameTest, ManagedRowsAreHandedOverInPlace) {
  struct Case {
    const char* what;
    TIEColorKind from, to;
    std::vector<uint8_t> rowAfter;
  };
  const std::vector<uint8_t> row0 = {10, 20, 200, 30, 40, 250};
  const Case cases[] = {
      {"BGR to BGR: swapped to red, green, blue", iecBGR, iecBGR, {200, 20, 10, 250, 40, 30}},
      {"RGB to BGR: read as it is", iecRGB, iecBGR, row0},
      {"BGR to grey: declined, untouched", iecBGR, iecGray8, row0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIOParamsVals params;
    params.GetInputICC().LoadSRGBProfile();
    const auto wide = AdobeLikeProfileBytes();
    ASSERT_TRUE(params.DEFAULT_ICC.Obtain().LoadFromBuffer(wide.data(), int32_t(wide.size())));
    params.ColorManagement = true;
    std::vector<uint8_t> row = row0, out(6, 0xEE);
    IEConvertColorRow(row.data(), c.from, out.data(), &params, 2, c.to);
    EXPECT_EQ(row, c.rowAfter);
    EXPECT_EQ(params.GetInputICC().Transformed(), c.to == iecBGR);
    if (c.to == iecGray8) {  // the formula: (red x 21 + green x 71 + blue x 8) / 100
      EXPECT_EQ(out[0], (200 * 21 + 20 * 71 + 10 * 8) / 100);
      EXPECT_EQ(out[1], (250 * 21 + 40 * 71 + 30 * 8) / 100);
    }
  }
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
