// The wireless bitmap codec: multi-byte integers, files built here, the
// writer's header and cut to 255 pixels, and refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/wbmp_codec.h"
#include "codec_test_util.h"

using namespace codectest;

namespace {

// Runs DecodeWBMP through the shared Decode helper, so each test gets the abort flag, the reason,
// the damaged mark, the picture and the parameters in one result. paramsOnly is passed straight
// through.
std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
  return Decode(bytes, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
    DecodeWBMP(s, b, p, paramsOnly, r);
  });
}

// The parameter set is fresh and never reaches EncodeWBMP, because the lambda drops it. aborted is
// handed on to Encode.
std::vector<uint8_t> Write(TIEBitmap& b, bool* aborted = nullptr) {
  TIOParamsVals p;
  return Encode(b, p, [](TStream& s, TIEBitmap& bmp, TIOParamsVals&, TIEProgressRec& r) { EncodeWBMP(s, bmp, r); },
                aborted);
}

// Each byte carries seven bits, most significant group first, and every byte but the last has its
// high bit set. For example, 200 is 1 x 128 + 72, giving 0x81 0x48, and 16384 is 1 x 128 x 128,
// giving 0x81 0x80 0x00.
TEST(WBMPInteger, ShortestFormAndBack) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {200, {0x81, 0x48}}, {300, {0x82, 0x2C}},
      {16384, {0x81, 0x80, 0x00}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    uint8_t out[5];
    const int n = WBMPIntegerBytes(c.value, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
    TMemoryStream s;
    Load(s, c.bytes);
    // v starts at 99, so a reader that stored nothing would fail the value check.
    uint32_t v = 99;
    EXPECT_TRUE(ReadWBMPInteger(s, v)) << c.value;
    EXPECT_EQ(v, c.value);
  }
  TMemoryStream s;
  // Each 0x81 adds 1 to its seven-bit group, so the four bytes give 2^21 + 2^14 + 2^7 + 1 =
  // 0x204081. The reader stops after the fourth byte even though that byte's high bit asks for
  // more.
  Load(s, {0x81, 0x81, 0x81, 0x81, 0x01});  // at most four bytes make the value
  uint32_t v;
  EXPECT_TRUE(ReadWBMPInteger(s, v));
  EXPECT_EQ(v, 0x204081u);
  EXPECT_TRUE(ReadWBMPInteger(s, v));
  EXPECT_EQ(v, 1u) << "the fifth byte starts the next value";
  // A lone 0x81 promises another byte that never comes, so the read fails.
  Load(s, {0x81});  // ends inside
  EXPECT_FALSE(ReadWBMPInteger(s, v));
}

TEST(WBMPRead, FieldOfFourBytesEndsThereEvenWithItsHighBitSet) {
  // The header is type 0 and fixed header 0. The width field takes four bytes, ended by 0x83,
  // whose low seven bits give 3. Height is 2, and each row takes one byte: 0xE0 makes all three
  // pixels of row 0 white, and 0x20 makes only pixel 2 of row 1 white.
  auto r = Read({0, 0, 0x80, 0x80, 0x80, 0x83, 2, 0xE0, 0x20});
  ASSERT_FALSE(r->aborted) << r->reason;
  EXPECT_EQ(r->params->WIDTH, 3);
  EXPECT_EQ(r->params->HEIGHT, 2);
  EXPECT_TRUE(r->bmp->GetPixelBW(2, 0));
  EXPECT_FALSE(r->bmp->GetPixelBW(1, 1));
  EXPECT_TRUE(r->bmp->GetPixelBW(2, 1));
}

TEST(WBMPRead, RowsOfBitsOneIsWhite) {
  // A row of 10 pixels takes two bytes, padded with zero bits. So 0xA0 0x40 reads as 1010000001,
  // and 0xFF 0xC0 reads as ten ones.
  auto r = Read({0, 0, 10, 2, 0xA0, 0x40, 0xFF, 0xC0});
  ASSERT_FALSE(r->aborted);
  ASSERT_EQ(r->bmp->GetPixelFormat(), ieBW1);
  const bool row0[10] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(r->bmp->GetPixelBW(x, 0), row0[x]) << x;
    EXPECT_TRUE(r->bmp->GetPixelBW(x, 1)) << x;
  }
  EXPECT_EQ(r->params->BITSPERSAMPLE, 1);
  EXPECT_EQ(r->params->WIDTH, 10);
}

TEST(WBMPRead, SidesAbove255AreKeptWhole) {
  // Width 300 is 2 x 128 + 44. A row of 300 bits rounds up to 38 bytes, and pixel 299 is bit 3 of
  // byte 37, which is why that byte is 0x10.
  std::vector<uint8_t> f = {0, 0, 0x82, 0x2C, 0x03};  // 300 x 3
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 38; ++i) f.push_back(i == 37 ? 0x10 : 0x00);  // pixel 299 white
  auto r = Read(f);
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->bmp->GetWidth(), 300);
  EXPECT_TRUE(r->bmp->GetPixelBW(299, 2));
  EXPECT_FALSE(r->bmp->GetPixelBW(298, 2));
}

TEST(WBMPRead, BadFilesAreRefusedSayingWhy) {
  // In the second case, 0x80 carries the integer on into the following 2, so the fixed header
  // reads as 2. In the last case, each side is 0xFF 0xFF 0x7F, which is 127 x 16384 + 127 x 128 +
  // 127 = 2097151.
  const struct {
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {{1, 0, 2, 2, 0, 0}, "WBMP: type 1 is not a wireless bitmap"},
      {{0, 0x80, 2, 2, 0, 0}, "WBMP: the fixed header field is 2, not 0"},  // extension headers
      {{0, 0, 0, 2}, "WBMP: the picture has no size: 0 x 2 pixels"},
      {{0, 0, 2}, "WBMP: the file is truncated inside its height field"},
      {{0, 0, 0x82}, "WBMP: the file is truncated inside its width field"},
      {{0, 0, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F},
       "WBMP: the header claims 2097151 x 2097151 pixels, more than the limit of 178,956,970 pixels"},
  };
  for (const auto& c : cases) {
    const auto r = Read(c.bytes);
    EXPECT_TRUE(r->aborted) << c.reason;
    EXPECT_EQ(r->reason, c.reason);
  }
}

// Type and fixed header count by their low 8 bits only: 256 reads as 0, 129
// (two bytes) stays 129.
TEST(WBMPRead, TypeAndFixedHeaderAreTestedByTheirLow8Bits) {
  // 0x82 0x00 is 256 and 0x84 0x80 0x00 is 65536, and both have 0 as their low byte. 0x83 0x01 is
  // 3 x 128 + 1 = 385, whose low byte is 129, as the expected message says.
  const struct {
    std::vector<uint8_t> header;
    const char* reason;  // "" when the file reads
  } cases[] = {
      {{0x82, 0x00, 0x00}, ""},                                      // type 256
      {{0x00, 0x82, 0x00}, ""},                                      // fixed header 256
      {{0x84, 0x80, 0x00, 0x00}, ""},                                // type 65536
      {{0x81, 0x01, 0x00}, "WBMP: type 129 is not a wireless bitmap"},
      {{0x00, 0x83, 0x01}, "WBMP: the fixed header field is 129, not 0"},  // 385
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> f = c.header;
    // Rows 0xA0 and 0x40 give 101 and 010 for the three pixels, which the checks below sample.
    f.insert(f.end(), {3, 2, 0xA0, 0x40});  // 3 x 2: 1 0 1 / 0 1 0
    const auto r = Read(f);
    // A non-empty reason marks a case that must be refused with exactly that text.
    if (*c.reason != 0) {
      EXPECT_TRUE(r->aborted) << c.reason;
      EXPECT_EQ(r->reason, c.reason);
      continue;
    }
    ASSERT_FALSE(r->aborted) << r->reason;
    ASSERT_EQ(r->bmp->GetWidth(), 3);
    ASSERT_EQ(r->bmp->GetHeight(), 2);
    EXPECT_TRUE(r->bmp->GetPixelBW(0, 0));
    EXPECT_FALSE(r->bmp->GetPixelBW(1, 0));
    EXPECT_TRUE(r->bmp->GetPixelBW(1, 1));
    EXPECT_FALSE(r->damaged);
  }
}

// Rows that end early: the rows read are the picture, the rest black, marked damaged.
TEST(WBMPRead, DataEndingEarlyGivesTheRowsReadMarkedDamaged) {
  // Width 8 makes one byte per row, so the two data bytes fill rows 0 and 1 and row 2 is missing.
  // Adding a third byte completes the picture, and the damaged mark goes away.
  auto r = Read({0, 0, 8, 3, 0xFF, 0xFF});
  EXPECT_FALSE(r->aborted) << r->reason;
  EXPECT_TRUE(r->damaged);
  ASSERT_EQ(r->bmp->GetHeight(), 3);
  EXPECT_TRUE(r->bmp->GetPixelBW(7, 1));
  EXPECT_FALSE(r->bmp->GetPixelBW(0, 2));
  EXPECT_FALSE(Read({0, 0, 8, 3, 0xFF, 0xFF, 0x0F})->damaged);
}

// 200 is written as 0x81 0x48, and 100 fits in one byte as 0x64. Each row of 200 pixels takes 25
// bytes, so the file is 5 + 2500 bytes.
TEST(WBMPWrite, HeaderOf200By100) {
  TIEBitmap b(200, 100, ieBW1);
  b.Fill(1);
  const auto bytes = Write(b);
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), (std::vector<uint8_t>{0, 0, 0x81, 0x48, 0x64}));
  EXPECT_EQ(bytes.size(), 5u + 25 * 100);
}

// The longer side is cut to 255, and the other side follows the proportion, truncated: 300 x 255 /
// 600 = 127.5 gives 127, and 100 x 255 / 400 = 63.75 gives 63. The kept pixels match the original
// at the same coordinates, so the result is the top-left region, not a scaled copy.
TEST(WBMPWrite, LargePictureKeepsItsTopLeftCorner) {
  TIEBitmap b(600, 300, ieBW1);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) b.SetPixelBW(x, y, (x * 7 + y * 3) % 5 == 0);
  auto r = Read(Write(b));
  ASSERT_FALSE(r->aborted);
  ASSERT_EQ(r->bmp->GetWidth(), 255);
  ASSERT_EQ(r->bmp->GetHeight(), 127);
  for (int y = 0; y < 127; ++y)
    for (int x = 0; x < 255; ++x) ASSERT_EQ(r->bmp->GetPixelBW(x, y), b.GetPixelBW(x, y)) << x << "," << y;
  EXPECT_EQ(b.GetWidth(), 600) << "the caller's picture is not changed";
  // Taller than wide.
  TIEBitmap tall(100, 400, ieBW1);
  tall.Fill(0);
  auto t = Read(Write(tall));
  EXPECT_EQ(t->bmp->GetWidth(), 63);
  EXPECT_EQ(t->bmp->GetHeight(), 255);
}

TEST(WBMPWrite, ColourPictureIsConvertedAndRoundTrips) {
  auto two = FewColours(13, 6, 2);
  auto r = Read(Write(*two));
  ASSERT_FALSE(r->aborted);
  EXPECT_TRUE(SamePixels(*r->bmp, *two));
  EXPECT_EQ(two->GetPixelFormat(), ieRGB24);
}

// A picture of two colours is not written by its two colours (the darker as
// black): the container's own conversion makes its bits. Two colours of the
// same grey level (red 200 and green 60 both give 42) are then one level.
TEST(WBMPWrite, TwoColourPictureGoesThroughTheContainersConversion) {
  TIEBitmap two(16, 8, ieRGB24);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) two.SetPixelRGB24(x, y, x < 8 ? Rgb(200, 0, 0) : Rgb(0, 60, 0));
  // The expected bits come from converting a copy with SetPixelFormat, the same conversion the
  // test requires the encoder's bits to match.
  TIEBitmap expected;
  expected.Assign(&two);
  expected.SetPixelFormat(ieBW1);
  auto r = Read(Write(two));
  ASSERT_FALSE(r->aborted);
  ASSERT_EQ(r->bmp->GetPixelFormat(), ieBW1);
  int white = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(r->bmp->GetPixelBW(x, y), expected.GetPixelBW(x, y)) << x << "," << y;
      if (r->bmp->GetPixelBW(x, y)) ++white;
    }
  EXPECT_TRUE(white == 0 || white == 16 * 8) << white << " white pixels: both colours are one grey level";
  EXPECT_EQ(two.GetPixelFormat(), ieRGB24) << "the caller's picture is not changed";
}

TEST(WBMPWrite, ShortWriteSetsTheAbortFlag) {
  TIEBitmap b(64, 64, ieBW1);
  b.Fill(0);
  // The stream is made with 100, but the file needs a 4-byte header (0, 0, 64, 64) plus 64 rows of
  // 8 bytes, 516 bytes in all. The flag is seen through r.Aborting, which points at the local
  // bool.
  TShortStream s(100);
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  EncodeWBMP(s, b, r);
  EXPECT_TRUE(aborted);
}

}  // namespace
