// Colour profiles: loading, transforms between sRGB and an Adobe-RGB-like
// profile built here, the cached transform and its key.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <vector>

#include "imaging/ie_icc.h"
#include "imaging/icc_test_profiles.h"

namespace {

// The expected Adobe-like value of an sRGB colour, worked out from the
// primaries: sRGB decoding, sRGB -> XYZ -> Adobe RGB (both D65), gamma 563/256.
std::array<int, 3> ExpectedAdobe(int r, int g, int b) {
  auto lin = [](int v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double R = lin(r), G = lin(g), B = lin(b);
  const double X = 0.4124564 * R + 0.3575761 * G + 0.1804375 * B;
  const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
  const double Z = 0.0193339 * R + 0.1191920 * G + 0.9503041 * B;
  const double ar = 2.0413690 * X - 0.5649464 * Y - 0.3446944 * Z;
  const double ag = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
  const double ab = 0.0134474 * X - 0.1183897 * Y + 1.0154096 * Z;
  auto enc = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    return static_cast<int>(std::nearbyint(255.0 * std::pow(v, 256.0 / 563.0)));
  };
  return {enc(ar), enc(ag), enc(ab)};
}

TEST(IEICC, LoadsProfilesAndRefusesOtherBytes) {
  TIEICC icc;
  EXPECT_FALSE(icc.IsValid());
  const std::vector<uint8_t> junk(200, 0x5A);
  EXPECT_FALSE(icc.LoadFromBuffer(junk.data(), static_cast<int32_t>(junk.size())));
  EXPECT_FALSE(icc.IsValid());
  EXPECT_EQ(icc.ProfileData(), junk) << "the bytes are kept even when they are no profile";

  const auto adobe = AdobeLikeProfileBytes();
  EXPECT_TRUE(icc.LoadFromBuffer(adobe.data(), static_cast<int32_t>(adobe.size())));
  EXPECT_TRUE(icc.IsValid());

  TIEICC copy;
  EXPECT_TRUE(copy.Assign(icc));
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.ProfileData(), adobe);

  icc.Clear();
  EXPECT_FALSE(icc.IsValid());
  EXPECT_TRUE(icc.ProfileData().empty());
  EXPECT_TRUE(copy.IsValid()) << "a copy lives on its own";

  TIEICC srgb;
  srgb.LoadSRGBProfile();
  EXPECT_TRUE(srgb.IsValid());
  EXPECT_TRUE(srgb.ProfileData().empty());
}

TEST(IEICC, TransformsSRGBToAdobeLike) {
  TIEICC src, dst;
  src.LoadSRGBProfile();
  const auto adobe = AdobeLikeProfileBytes();
  ASSERT_TRUE(dst.LoadFromBuffer(adobe.data(), static_cast<int32_t>(adobe.size())));

  const std::array<std::array<int, 3>, 7> colours = {{{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0},
                                                       {0, 0, 255}, {128, 128, 128}, {200, 120, 40}}};
  std::vector<uint8_t> in, out(colours.size() * 3, 0xEE);
  for (const auto& c : colours) in.insert(in.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
  ASSERT_TRUE(src.TransformPixels(dst, kICCRGB24, static_cast<int32_t>(colours.size()), out.data(), in.data(), 0, 0,
                                  kICCRGB24));
  EXPECT_TRUE(src.Transformed());
  for (size_t i = 0; i < colours.size(); ++i) {
    const auto e = ExpectedAdobe(colours[i][0], colours[i][1], colours[i][2]);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(out[i * 3 + ch], e[ch], 2) << "colour " << i << " channel " << ch;
  }
  // The anchors: white and black stay, pure sRGB green is far less saturated in
  // the wider space.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3], 0);
  EXPECT_LT(out[9 + 0], 160);
}

TEST(IEICC, BGRInputAndOutputAndTheInputSwap) {
  TIEICC src, dst;
  src.LoadSRGBProfile();
  const auto adobe = AdobeLikeProfileBytes();
  ASSERT_TRUE(dst.LoadFromBuffer(adobe.data(), static_cast<int32_t>(adobe.size())));
  // One pixel red 255, green 0, blue 0 in blue, green, red order.
  uint8_t in[3] = {0, 0, 255};
  uint8_t out[3] = {};
  ASSERT_TRUE(src.TransformPixels(dst, kICCBGR24, 1, out, in, 0, 0, kICCBGR24));
  const auto e = ExpectedAdobe(255, 0, 0);
  EXPECT_NEAR(out[2], e[0], 2) << "red is written last";
  EXPECT_NEAR(out[1], e[1], 2);
  EXPECT_NEAR(out[0], e[2], 2);
  EXPECT_EQ(in[0], 255) << "the input run is left in red, green, blue order";
  EXPECT_EQ(in[2], 0);
}

TEST(IEICC, SameProfilesGiveTheSamePixels) {
  TIEICC src, dst;
  const auto bytes = SRGBProfileBytes();
  ASSERT_TRUE(src.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
  dst.LoadSRGBProfile();
  std::vector<uint8_t> in, out(3 * 64);
  for (int i = 0; i < 64 * 3; ++i) in.push_back(static_cast<uint8_t>(i * 37 + 11));
  ASSERT_TRUE(src.TransformPixels(dst, kICCRGB24, 64, out.data(), in.data(), 0, 0, kICCRGB24));
  for (int i = 0; i < 64 * 3; ++i) EXPECT_NEAR(out[i], in[i], 1) << "byte " << i;
}

TEST(IEICC, CachedTransformIsReusedUntilItsKeyChanges) {
  TIEICC src, adobeDst, srgbDst;
  src.LoadSRGBProfile();
  srgbDst.LoadSRGBProfile();
  const auto adobe = AdobeLikeProfileBytes();
  ASSERT_TRUE(adobeDst.LoadFromBuffer(adobe.data(), static_cast<int32_t>(adobe.size())));
  uint8_t in[3] = {0, 255, 0}, out[3] = {};

  ASSERT_TRUE(src.TransformPixels(adobeDst, kICCRGB24, 1, out, in, 0, 0, kICCRGB24));
  ASSERT_TRUE(src.TransformPixels(adobeDst, kICCRGB24, 1, out, in, 0, 0, kICCRGB24));
  EXPECT_EQ(src.TransformsCreated(), 1) << "same formats and destination reuse one transform";

  ASSERT_TRUE(src.TransformPixels(adobeDst, kICCRGB24, 1, out, in, 0, 0, kICCBGR24));
  EXPECT_EQ(src.TransformsCreated(), 2) << "another output format rebuilds it";

  // Another destination profile with the same formats must not reuse the
  // transform made for the first one.
  ASSERT_TRUE(src.TransformPixels(srgbDst, kICCRGB24, 1, out, in, 0, 0, kICCBGR24));
  EXPECT_EQ(src.TransformsCreated(), 3);
  EXPECT_NEAR(out[1], 255, 1) << "sRGB to sRGB keeps pure green";
  EXPECT_NEAR(out[0], 0, 1);

  // The same object reloaded with another profile is another destination.
  uint8_t out2[3] = {};
  srgbDst.LoadFromBuffer(adobe.data(), static_cast<int32_t>(adobe.size()));
  ASSERT_TRUE(src.TransformPixels(srgbDst, kICCRGB24, 1, out2, in, 0, 0, kICCBGR24));
  EXPECT_EQ(src.TransformsCreated(), 4);
  EXPECT_LT(out2[2], 160) << "red of pure green, converted for the reloaded Adobe-like destination";
  EXPECT_NEAR(out[2], 0, 1) << "red of pure green for the sRGB destination";

  src.FreeTransform();
  ASSERT_TRUE(src.TransformPixels(srgbDst, kICCRGB24, 1, out2, in, 0, 0, kICCBGR24));
  EXPECT_EQ(src.TransformsCreated(), 5);
}

TEST(IEICC, DeclinesWhatItCannotWrite) {
  TIEICC src, dst;
  src.LoadSRGBProfile();
  dst.LoadSRGBProfile();
  uint8_t in[6] = {10, 20, 30, 40, 50, 60};
  uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Output kinds that are not written: false, nothing touched, input unswapped.
  for (int outKind : {2, 4, 5, 6, 200}) {
    EXPECT_FALSE(src.TransformPixels(dst, kICCBGR24, 2, out, in, 0, 0, uint8_t(outKind))) << "output kind " << outKind;
    EXPECT_EQ(std::memcmp(out, before, 8), 0);
    EXPECT_EQ(in[0], 10) << "input must stay as given when the transform declines";
  }
  EXPECT_FALSE(src.Transformed());
  // A CMYK input against an RGB source profile cannot be made.
  EXPECT_FALSE(src.TransformPixels(dst, kICCInvertedCMYK, 1, out, in, 0, 0, kICCRGB24));
  EXPECT_FALSE(src.TransformPixels(dst, kICCRGB24, -1, out, in, 0, 0, kICCRGB24));
  EXPECT_EQ(std::memcmp(out, before, 8), 0);
  EXPECT_FALSE(src.Transformed());
  // An empty run converts nothing and succeeds.
  EXPECT_TRUE(src.TransformPixels(dst, kICCRGB24, 0, out, in, 0, 0, kICCRGB24));
  EXPECT_EQ(std::memcmp(out, before, 8), 0);
  EXPECT_TRUE(src.Transformed());
  // An invalid profile on either side.
  TIEICC empty;
  EXPECT_FALSE(src.TransformPixels(empty, kICCRGB24, 1, out, in, 0, 0, kICCRGB24));
  EXPECT_FALSE(empty.TransformPixels(dst, kICCRGB24, 1, out, in, 0, 0, kICCRGB24));
}

// Each output byte is the high byte of the engine's 16-bit component (a
// component of 0xFF00 gives 255, where rounding to 8 bits would give 254).
TEST(IEICC, OutputBytesAreTheHighBytesOfSixteenBitComponents) {
  TIEICC src, dst;
  src.LoadSRGBProfile();
  const auto adobe = AdobeLikeProfileBytes();
  ASSERT_TRUE(dst.LoadFromBuffer(adobe.data(), static_cast<int32_t>(adobe.size())));
  // Every grey and a spread of colours.
  std::vector<uint8_t> in;
  for (int v = 0; v < 256; ++v) in.insert(in.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  for (int v = 0; v < 256; ++v) in.insert(in.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
  const int count = static_cast<int>(in.size() / 3);
  // The components the engine computes, in 16 bits.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE wide = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  ASSERT_NE(wide, nullptr);
  cmsHTRANSFORM t =
      cmsCreateTransform(srgb, TYPE_RGB_8, wide, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
  ASSERT_NE(t, nullptr);
  std::vector<uint16_t> components(in.size());
  cmsDoTransform(t, in.data(), components.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(t);
  cmsCloseProfile(wide);
  cmsCloseProfile(srgb);

  std::vector<uint8_t> rgb(in.size()), bgr(in.size());
  std::vector<uint8_t> run = in;
  ASSERT_TRUE(src.TransformPixels(dst, kICCRGB24, count, rgb.data(), run.data(), 0, 0, kICCRGB24));
  run = in;
  ASSERT_TRUE(src.TransformPixels(dst, kICCRGB24, count, bgr.data(), run.data(), 0, 0, kICCBGR24));
  int rounded = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const int high = components[i] >> 8;
    ASSERT_EQ(rgb[i], high) << "pixel " << i / 3 << " channel " << i % 3;
    const size_t p = i / 3 * 3, c = i % 3;
    ASSERT_EQ(bgr[p + 2 - c], high) << "pixel " << i / 3 << " channel " << c;
    if (std::lround(components[i] / 257.0) != high) ++rounded;
  }
  EXPECT_GT(rounded, 0) << "the run must hold components whose rounding and high byte differ";
}

TEST(IEICC, SixteenBitInputsInBothByteOrders) {
  TIEICC src, dst;
  src.LoadSRGBProfile();
  dst.LoadSRGBProfile();
  // 0xC000 = 192.x of 255 for red, 0x4000 for green, 0xFFFF for blue.
  const uint8_t le[6] = {0x00, 0xC0, 0x00, 0x40, 0xFF, 0xFF};
  const uint8_t be[6] = {0xC0, 0x00, 0x40, 0x00, 0xFF, 0xFF};
  uint8_t a[6], b[6];
  std::memcpy(a, le, 6);
  std::memcpy(b, be, 6);
  uint8_t outLE[3] = {}, outBE[3] = {};
  ASSERT_TRUE(src.TransformPixels(dst, kICCRGB48LE, 1, outLE, a, 0, 0, kICCRGB24));
  ASSERT_TRUE(src.TransformPixels(dst, kICCRGB48BE, 1, outBE, b, 0, 0, kICCRGB24));
  EXPECT_NEAR(outLE[0], 192, 1);
  EXPECT_NEAR(outLE[1], 64, 1);
  EXPECT_EQ(outLE[2], 255);
  EXPECT_EQ(std::memcmp(outLE, outBE, 3), 0);
}

}  // namespace

// CIELab rows hold a* and b* as signed bytes: grey (a = b = 0) stays grey and
// a negative a* is green, not the other way round.
TEST(IEICC, CIELabRowsAreReadWithSignedAAndB) {
  const std::vector<uint8_t> lab = LabProfileBytes();
  TIEICC input, output;
  ASSERT_TRUE(input.LoadFromBuffer(lab.data(), int32_t(lab.size())));
  output.LoadSRGBProfile();
  // L* 50 (128 of 255), then a* 0 b* 0, then a* -60 b* 0.
  uint8_t row[6] = {128, 0, 0, 128, uint8_t(int8_t(-60)), 0};
  uint8_t out[6] = {};
  ASSERT_TRUE(input.TransformPixels(output, kICCLab24, 2, out, row, 0, 0, kICCRGB24));
  EXPECT_NEAR(out[0], out[1], 2) << "grey stays grey";
  EXPECT_NEAR(out[1], out[2], 2) << "grey stays grey";
  EXPECT_GT(out[4], out[3] + 40) << "a negative a* is green";
  const uint8_t given[6] = {128, 0, 0, 128, uint8_t(int8_t(-60)), 0};
  EXPECT_TRUE(std::equal(row, row + 6, given)) << "the caller's Lab run is left as it was";
}
