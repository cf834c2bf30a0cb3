// The row colour converter: one case per pair of colour kinds, worked out by
// hand, and colour management handing rows to the profile transform.
#include <gtest/gtest.h>

#include <vector>

#include "imageio/io_params.h"
#include "imageio/row_conversion.h"
#include "imageio_fixture.h"
#include "imaging/ie_bitmap.h"

namespace {

// `expected` also sets the destination's length, so bytes a conversion does not reach stay 0xEE
// and are compared too.
struct RowCase {
  const char* what;
  TIEColorKind from, to;
  std::vector<uint8_t> src;
  std::vector<uint8_t> expected;  // the destination after the call (starts filled with 0xEE)
};

using RowConversionTest = IOFrameTest;

TEST_F(RowConversionTest, FormulaPerPairOfKinds) {
  const RowCase cases[] = {
      {"RGB to BGR", iecRGB, iecBGR, {10, 20, 30, 1, 2, 3}, {30, 20, 10, 3, 2, 1}},
      {"BGR copied", iecBGR, iecBGR, {10, 20, 30}, {10, 20, 30}},
      {"BGR to CMYK: black", iecBGR, iecCMYK, {0, 0, 0}, {0, 0, 0, 0}},
      {"BGR to CMYK: white", iecBGR, iecCMYK, {255, 255, 255}, {255, 255, 255, 255}},
      // red 200, green 100, blue 50: K' 200; 200*255/200, 100*255/200, 50*255/200
      {"BGR to CMYK: a colour", iecBGR, iecCMYK, {50, 100, 200}, {255, 127, 63, 200}},
      // (30*21 + 20*71 + 10*8) / 100 = 21 (blue 10, green 20, red 30)
      {"BGR to grey", iecBGR, iecGray8, {10, 20, 30, 255, 255, 255}, {21, 255}},
      {"CMYK to BGR: no black ink", iecCMYK, iecBGR, {255, 255, 255, 255}, {255, 255, 255}},
      {"CMYK to BGR: full black", iecCMYK, iecBGR, {255, 128, 7, 0}, {0, 0, 0}},
      // red 255*200/255 = 200, green 127*200/255 = 99, blue 63*200/255 = 49
      {"CMYK to BGR: a colour", iecCMYK, iecBGR, {255, 127, 63, 200}, {49, 99, 200}},
      // stored ink bytes inverted first: 0,128,192,55 -> 255,127,63,200
      {"six-byte CMYK to BGR", iecCMYK6, iecBGR, {0, 128, 192, 55, 9, 9}, {49, 99, 200}},
      {"48-bit low byte first", iecRGB48LE, iecBGR, {0x11, 0xA0, 0x22, 0xB0, 0x33, 0xC0}, {0xC0, 0xB0, 0xA0}},
      {"48-bit high byte first", iecRGB48BE, iecBGR, {0xA0, 0x11, 0xB0, 0x22, 0xC0, 0x33}, {0xC0, 0xB0, 0xA0}},
      {"pair without a formula", iecRGB, iecCMYK, {1, 2, 3}, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"grey is no source", iecGray8, iecBGR, {1}, {0xEE, 0xEE, 0xEE}},
  };
  // Each case gets fresh copies, because some conversions write to the source row.
  for (const RowCase& c : cases) {
    std::vector<uint8_t> src = c.src;
    std::vector<uint8_t> dst(c.expected.size(), 0xEE);
    // The pixel count comes from the source length, for example 6 RGB bytes at 3 per pixel give 2
    // pixels.
    const int count = int(c.src.size()) / IEColorKindPixelSize(c.from);
    // No parameters are passed, so only the formulas are exercised here.
    IEConvertColorRow(src.data(), c.from, dst.data(), nullptr, count, c.to);
    EXPECT_EQ(dst, c.expected) << c.what;
  }
}

TEST_F(RowConversionTest, SixByteCmykInvertsTheSourceRow) {
  // 0, 128, 192, 55 invert to 255, 127, 63, 200 in the source row itself. Bytes 9 and 8 are left
  // as they are, so a caller cannot reuse the row afterwards.
  std::vector<uint8_t> src = {0, 128, 192, 55, 9, 8};
  std::vector<uint8_t> dst(3);
  IEConvertColorRow(src.data(), iecCMYK6, dst.data(), nullptr, 1, iecBGR);
  EXPECT_EQ(src, (std::vector<uint8_t>{255, 127, 63, 200, 9, 8}));
}

TEST_F(RowConversionTest, LabRoundTripStaysClose) {
  std::vector<uint8_t> bgr = {40, 120, 200};
  std::vector<uint8_t> lab(3), back(3);
  IEConvertColorRow(bgr.data(), iecBGR, lab.data(), nullptr, 1, iecCIELab);
  IEConvertColorRow(lab.data(), iecCIELab, back.data(), nullptr, 1, iecBGR);
  // Converting to Lab and back may round, so each channel may differ by up to 3.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[size_t(i)], bgr[size_t(i)], 3) << "channel " << i;
}

// The call count and the switch are shared between FakeTransform and the test; the test resets the
// switch at its end.
int g_transformCalls = 0;
bool g_transformConverts = true;
// Stands in for the profile transform: it counts every call, declines by returning false, or else
// writes 7 to every destination byte of `count` three-byte pixels.
bool FakeTransform(TIOParamsVals&, uint8_t*, TIEColorKind, uint8_t* dst, int count, TIEColorKind) {
  ++g_transformCalls;
  if (!g_transformConverts) return false;
  for (int i = 0; i < count * 3; ++i) dst[i] = 7;
  return true;
}

TEST_F(RowConversionTest, ColourManagementFirstWhenTheLoadAsksForIt) {
  TIOParamsVals params;
  std::vector<uint8_t> src = {1, 2, 3}, dst(3, 0);
  // The hook is installed for this test only and cleared at the end, so later conversions in the
  // process use the formulas.
  IEProfileRowTransform = FakeTransform;
  // Off for this load: the formula, the transform never asked.
  params.ColorManagement = false;
  IEConvertColorRow(src.data(), iecRGB, dst.data(), &params, 1, iecBGR);
  EXPECT_EQ(dst, (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(g_transformCalls, 0);
  // On: the transform converts.
  params.ColorManagement = true;
  IEConvertColorRow(src.data(), iecRGB, dst.data(), &params, 1, iecBGR);
  EXPECT_EQ(dst, (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(g_transformCalls, 1);
  // On, but the transform declines (no profile): the formula.
  g_transformConverts = false;
  IEConvertColorRow(src.data(), iecRGB, dst.data(), &params, 1, iecBGR);
  EXPECT_EQ(dst, (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(g_transformCalls, 2);
  // No parameters: never colour managed.
  IEConvertColorRow(src.data(), iecRGB, dst.data(), nullptr, 1, iecBGR);
  EXPECT_EQ(g_transformCalls, 2);
  IEProfileRowTransform = nullptr;
  g_transformConverts = true;
}

}  // namespace
