// The colour manager: a table of row conversions over every scheme, bit depth,
// interleaved and planar input, gamma and masks, and its set-up failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/colour_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the conversion table. A fresh manager is set up from the schemes, bit depths and
// flags, converts count pixels from input into a copy of before, and the result must equal
// expected byte for byte.
struct ConversionCase {
  // Case label, streamed with every failing expectation so the row can be found.
  const char* what;
  TSampleScheme source, target;
  uint8_t sourceBits, targetBits;
  TConverterFlags sourceFlags, targetFlags;
  std::vector<Bytes> input;  // one entry: interleaved; several: planes
  // Pixels to convert, not bytes; at packed depths several pixels share one byte.
  uint32_t count;
  // Bit 7 stands for the first pixel of each run of eight, so 0xFF writes every pixel; the mask
  // cases show the pattern repeating after eight pixels.
  uint8_t mask;
  Bytes before;    // the target before the call
  Bytes expected;  // the target after it
};

// Runs one table row and returns only the row bytes, checking along the way that nothing was
// written after them.
Bytes Convert(const ConversionCase& c) {
  TColorManager cm;
  cm.SetSourceScheme(c.source);
  cm.SetTargetScheme(c.target);
  cm.SetSourceSampleBits(c.sourceBits);
  cm.SetTargetSampleBits(c.targetBits);
  cm.SourceFlags = c.sourceFlags;
  cm.TargetFlags = c.targetFlags;
  // One pointer is passed for an interleaved row, and one per plane otherwise; the buffers live in
  // c, so they outlast the call.
  std::vector<const void*> planes;
  for (const Bytes& b : c.input) planes.push_back(b.data());
  // Starting from before matters: masked-out pixels and packed bits outside the written pixels
  // keep their old values, and expected repeats them.
  Bytes target = c.before;
  target.resize(target.size() + 8, 0xA5);  // guard bytes: nothing may be written there
  cm.ConvertSamples(planes, target.data(), c.count, c.mask);
  // The guard check runs even when the row itself matches, so an overrun is reported with the case
  // label.
  for (size_t i = c.before.size(); i < target.size(); ++i) EXPECT_EQ(target[i], 0xA5) << c.what << ": wrote past the row";
  // Guards are trimmed off so the caller compares the row alone.
  target.resize(c.before.size());
  return target;
}

// Low byte first, e.g. 514 gives {2, 2} and 0x1234 gives {0x34, 0x12}; rows built with it and no
// swap flag expect a little-endian host.
Bytes Le16(std::initializer_list<uint16_t> values) {
  Bytes b;
  for (uint16_t v : values) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  return b;
}
// High byte first, e.g. 0x8000 gives {0x80, 0x00}; paired with coNeedByteSwap for sources.
Bytes Be16(std::initializer_list<uint16_t> values) {
  Bytes b;
  for (uint16_t v : values) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  return b;
}

// Short names for the two flags the table uses, swap on the source side and gamma on the target
// side.
const TConverterFlags kSwap = coNeedByteSwap;
const TConverterFlags kGamma = coApplyGamma;

// The expected values fit these scalings: 16 to 8 bits as v·255/65535 rounded down, so 0x8000
// gives 127 and 0x0101 gives 1; 8 to 16 bits as v·257, so 2 gives 514 and YCbCr 128 gives 32896; 4
// to 8 bits as v·17. Reduction comes before colour maths: CMYK {65535, 0, 32768, 32768} becomes
// {255, 0, 127, 127}, giving green 255·128/255 = 128 and blue 128·128/255 = 64.
TEST(ColorManager, ConvertsRowsOfEveryScheme) {
  // Zeroed targets for one three-sample pixel at 8 and at 16 bits.
  const Bytes z3(3, 0), z6(6, 0);
  // Mask 0xAA over eight grey pixels writes pixels 0, 2, 4 and 6 with sources 1 to 4. Mask 0x55
  // over nine pixels writes 1, 3, 5 and 7, and the ninth reuses bit 7, which is clear, so it stays
  // 0. In the masked 4-bit indexed row, 0x40 writes only the second slot with the first source
  // nibble, 1, turning 0xAB into 0xA1.
  const std::vector<ConversionCase> cases = {
      // RGB family
      {"RGB to BGR, interleaved", ssRGB, ssBGR, 8, 8, 0, 0, {{10, 20, 30, 40, 50, 60}}, 2, 0xFF, z6,
       {30, 20, 10, 60, 50, 40}},
      {"RGB to BGR, planes", ssRGB, ssBGR, 8, 8, 0, 0, {{10, 40}, {20, 50}, {30, 60}}, 2, 0xFF, z6,
       {30, 20, 10, 60, 50, 40}},
      {"red (255, 0, 0) to BGR", ssRGB, ssBGR, 8, 8, 0, 0, {{255, 0, 0}}, 1, 0xFF, z3, {0, 0, 255}},
      {"BGR to BGR keeps the order", ssBGR, ssBGR, 8, 8, 0, 0, {{1, 2, 3}}, 1, 0xFF, z3, {1, 2, 3}},
      {"BGR to RGB reverses", ssBGR, ssRGB, 8, 8, 0, 0, {{1, 2, 3}}, 1, 0xFF, z3, {3, 2, 1}},
      {"RGBA to BGRA carries alpha", ssRGBA, ssBGRA, 8, 8, 0, 0, {{1, 2, 3, 4}}, 1, 0xFF, Bytes(4, 0), {3, 2, 1, 4}},
      {"RGBA planes to BGRA", ssRGBA, ssBGRA, 8, 8, 0, 0, {{1}, {2}, {3}, {4}}, 1, 0xFF, Bytes(4, 0), {3, 2, 1, 4}},
      {"RGBA to BGR skips alpha", ssRGBA, ssBGR, 8, 8, 0, 0, {{1, 2, 3, 4, 5, 6, 7, 8}}, 2, 0xFF, z6,
       {3, 2, 1, 7, 6, 5}},
      {"RGB to BGRA leaves alpha", ssRGB, ssBGRA, 8, 8, 0, 0, {{1, 2, 3}}, 1, 0xFF, Bytes(4, 0xEE),
       {3, 2, 1, 0xEE}},
      {"RGB 16 big-endian to 8", ssRGB, ssBGR, 16, 8, kSwap, 0, {Be16({0xFFFF, 0x8000, 0x0101})}, 1, 0xFF, z3,
       {1, 127, 255}},
      {"RGB 16 host order to 8", ssRGB, ssBGR, 16, 8, 0, 0, {Le16({0xFFFF, 0x8000, 0x0101})}, 1, 0xFF, z3,
       {1, 127, 255}},
      {"RGB 8 to 16", ssRGB, ssBGR, 8, 16, 0, 0, {{1, 255, 2}}, 1, 0xFF, z6, Le16({514, 65535, 257})},
      {"RGB 16 to 16 swapped", ssRGB, ssRGB, 16, 16, kSwap, 0, {Be16({1, 2, 3})}, 1, 0xFF, z6, Le16({1, 2, 3})},
      {"RGB gamma 2.2", ssRGB, ssBGR, 8, 8, 0, kGamma, {{128, 0, 255}}, 1, 0xFF, z3, {255, 0, 186}},
      {"RGB 16 to 8 with gamma", ssRGB, ssBGR, 16, 8, 0, kGamma, {Le16({0x8080, 0, 0})}, 1, 0xFF, z3, {0, 0, 186}},
      {"RGB 12-bit converts nothing", ssRGB, ssBGR, 12, 8, 0, 0, {{9, 9, 9, 9, 9, 9}}, 1, 0xFF, {7, 7, 7}, {7, 7, 7}},
      // masks: only pixels with their bit set, the source advancing per written pixel
      {"mask 128 writes the first pixel", ssRGB, ssBGR, 8, 8, 0, 0, {{1, 2, 3, 4, 5, 6}}, 3, 0x80, Bytes(9, 0xEE),
       {3, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"mask 0xAA over grey", ssGray, ssGray, 8, 8, 0, 0, {{1, 2, 3, 4}}, 8, 0xAA, Bytes(8, 0),
       {1, 0, 2, 0, 3, 0, 4, 0}},
      {"mask 0x55 over 9 pixels wraps", ssGray, ssGray, 8, 8, 0, 0, {{1, 2, 3, 4, 5}}, 9, 0x55, Bytes(9, 0),
       {0, 1, 0, 2, 0, 3, 0, 4, 0}},
      // CMYK
      {"CMYK no ink is white", ssCMYK, ssBGR, 8, 8, 0, 0, {{0, 0, 0, 0}}, 1, 0xFF, z3, {255, 255, 255}},
      {"CMYK full black", ssCMYK, ssBGR, 8, 8, 0, 0, {{10, 200, 30, 255}}, 1, 0xFF, z3, {0, 0, 0}},
      {"CMYK cyan", ssCMYK, ssBGR, 8, 8, 0, 0, {{255, 0, 0, 0}}, 1, 0xFF, z3, {255, 255, 0}},
      {"CMYK mixed, planes, red first", ssCMYK, ssRGB, 8, 8, 0, 0, {{128}, {64}, {32}, {100}}, 1, 0xFF, z3,
       {77, 116, 135}},
      {"CMYK 8 to 16", ssCMYK, ssBGR, 8, 16, 0, 0, {{0, 0, 0, 0}}, 1, 0xFF, z6, Le16({65535, 65535, 65535})},
      {"CMYK 16 to 8", ssCMYK, ssRGB, 16, 8, kSwap, 0, {Be16({65535, 0, 32768, 32768})}, 1, 0xFF, z3, {0, 128, 64}},
      {"CMYK 16 to 16", ssCMYK, ssRGB, 16, 16, 0, 0, {Le16({0, 65535, 32768, 0})}, 1, 0xFF, z6,
       Le16({65535, 0, 32767})},
      {"CMYK 16 to 16 with black", ssCMYK, ssRGB, 16, 16, 0, 0, {Le16({32768, 0, 0, 32768})}, 1, 0xFF, z6,
       Le16({16383, 32767, 32767})},
      // CIE L*a*b*
      {"Lab L 100 is white", ssCIELab, ssBGR, 8, 8, 0, 0, {{100, 0, 0}}, 1, 0xFF, z3, {255, 255, 255}},
      {"Lab L 255 in byte range is white", ssCIELab, ssBGR, 8, 8, coLabByteRange, 0, {{255, 0, 0}}, 1, 0xFF, z3,
       {255, 255, 255}},
      {"Lab L 50 grey", ssCIELab, ssBGR, 8, 8, coLabChromaOffset, 0, {{50, 128, 128}}, 1, 0xFF, z3, {47, 47, 47}},
      {"Lab dark branch", ssCIELab, ssBGR, 8, 8, 0, 0, {{5, 0, 0}}, 1, 0xFF, z3, {1, 1, 1}},
      {"Lab 16 L 50 grey", ssCIELab, ssBGR, 16, 8, coLabChromaOffset, 0, {Le16({32768, 32768, 32768})}, 1, 0xFF, z3,
       {47, 47, 47}},
      {"Lab 16 to 16", ssCIELab, ssBGR, 16, 16, 0, 0, {Le16({65535, 0, 0})}, 1, 0xFF, z6, Le16({65535, 65535, 65535})},
      // YCbCr and Photo YCC
      {"YCbCr mid grey", ssYCbCr, ssBGR, 8, 8, 0, 0, {{128, 128, 128}}, 1, 0xFF, z3, {128, 128, 128}},
      {"YCbCr red-ish", ssYCbCr, ssBGR, 8, 8, 0, 0, {{100, 128, 200}}, 1, 0xFF, z3, {100, 49, 201}},
      {"YCbCr planes, red first", ssYCbCr, ssRGB, 8, 8, 0, 0, {{100}, {128}, {200}}, 1, 0xFF, z3, {201, 49, 100}},
      {"YCbCr 8 to 16", ssYCbCr, ssBGR, 8, 16, 0, 0, {{128, 128, 128}}, 1, 0xFF, z6, Le16({32896, 32896, 32896})},
      {"YCbCr 16 to 8 reduces first", ssYCbCr, ssBGR, 16, 8, kSwap, 0, {Be16({0x8080, 0x8080, 0x8080})}, 1, 0xFF, z3,
       {128, 128, 128}},
      {"YCbCr 16 to 16 clamps", ssYCbCr, ssRGB, 16, 16, 0, 0, {Le16({65535, 32768, 65535})}, 1, 0xFF, z6,
       Le16({65535, 42135, 65535})},
      {"Photo YCC grey at its centres", ssPhotoYCC, ssBGR, 8, 8, 0, 0, {{100, 156, 137}}, 1, 0xFF, z3,
       {100, 100, 100}},
      {"Photo YCC red: the YCbCr tables about 137 and 156", ssPhotoYCC, ssBGR, 8, 8, 0, 0, {{84, 72, 255}}, 1,
       0xFF, z3, {0, 29, 249}},
      {"Photo YCC 16 to 16 clamps", ssPhotoYCC, ssRGB, 16, 16, 0, 0, {Le16({65535, 40092, 35209})}, 1, 0xFF, z6,
       Le16({65535, 65535, 65535})},
      {"Photo YCC 16 to 16 below zero", ssPhotoYCC, ssRGB, 16, 16, 0, 0, {Le16({0, 0, 35209})}, 1, 0xFF, z6,
       Le16({0, 17250, 0})},
      // grey and indexed
      {"grey 4 to 8", ssGray, ssGray, 4, 8, 0, 0, {{0xF1}}, 2, 0xFF, {0, 0}, {255, 17}},
      {"grey 8 to 4", ssGray, ssGray, 8, 4, 0, 0, {{255, 17}}, 2, 0xFF, {0}, {0xF1}},
      {"grey 2 to 1 keeps other bits", ssGray, ssGray, 2, 1, 0, 0, {{0b11000110}}, 4, 0xFF, {0x0F}, {0x8F}},
      {"grey 8 to 8 copy", ssGray, ssGray, 8, 8, 0, 0, {{9, 8, 7}}, 3, 0xFF, z3, {9, 8, 7}},
      {"grey 16 to 8", ssGray, ssGray, 16, 8, kSwap, 0, {Be16({0x1234, 0xFFFF})}, 2, 0xFF, {0, 0}, {18, 255}},
      {"grey 8 to 16", ssGray, ssGray, 8, 16, 0, 0, {{2}}, 1, 0xFF, {0, 0}, Le16({514})},
      {"grey 16 to 16 swapped", ssGray, ssGray, 16, 16, kSwap, 0, {Be16({0x0102})}, 1, 0xFF, {0, 0}, Le16({0x0102})},
      {"grey with alpha drops alpha", ssGrayAlpha, ssGray, 8, 8, 0, 0, {{10, 99, 20, 99}}, 2, 0xFF, {0, 0}, {10, 20}},
      {"indexed 1 to 8", ssIndexed, ssIndexed, 1, 8, 0, 0, {{0b10110000}}, 4, 0xFF, Bytes(4, 7), {255, 0, 255, 255}},
      {"indexed 16 to 16", ssIndexed, ssIndexed, 16, 16, kSwap, 0, {Be16({0x0102})}, 1, 0xFF, {0, 0}, Le16({0x0102})},
      {"indexed 16 to 4", ssIndexed, ssIndexed, 16, 4, 0, 0, {Le16({0xFFFF, 0x1111})}, 2, 0xFF, {0}, {0xF1}},
      {"indexed 16 to 3: two pixels a byte", ssIndexed, ssIndexed, 16, 3, 0, 0, {Le16({0xFFFF, 0, 0xFFFF})}, 3, 0xFF,
       {0, 0}, {0xE0, 0xE0}},
      {"indexed 4 to 16", ssIndexed, ssIndexed, 4, 16, 0, 0, {{0xF1}}, 2, 0xFF, Bytes(4, 0), Le16({65535, 4369})},
      {"indexed 3 to 16 swapped", ssIndexed, ssIndexed, 3, 16, kSwap, 0, {{0b00100000}}, 1, 0xFF, Bytes(2, 0),
       Be16({9362})},
      {"indexed 4 to 4 masked", ssIndexed, ssIndexed, 4, 4, 0, 0, {{0x12}}, 2, 0x40, {0xAB}, {0xA1}},
  };
  // CMYK at 8 bits fits (255 − ink)·(255 − K)/255 rounded down: C 128, M 64, Y 32, K 100 gives red
  // 127·155/255 = 77, then 116 and 135. Gamma rows match 255·(v/255)^(1/2.2), where 128 gives 186.
  // Grey 2 to 1 bit keeps each pixel's high bit, so 3, 0, 1, 2 become 1, 0, 0, 0 in the top nibble
  // of 0x0F, making 0x8F. At 3 bits two indices share a byte from bit 7 down, so 0xFFFF becomes 7,
  // written as 0xE0.
  for (const ConversionCase& c : cases) EXPECT_EQ(Convert(c), c.expected) << c.what;
}

// 16-bit L*a*b* uses the whole sample range and meets the 8-bit conversion of
// the same colour.
TEST(ColorManager, SixteenBitLabMeetsEightBitLab) {
  struct Colour {
    double L, a, b;
  };
  // L 5 is included alongside mid and bright colours so the dark range is compared too.
  for (const Colour& c : {Colour{100, 20, -30}, Colour{60, -50, 40}, Colour{30, 10, 10}, Colour{5, 0, 0}}) {
    // eight reads 8-bit samples with chroma offset, sixteen reads 16-bit with offset, and
    // sixteenSigned reads 16-bit with signed a and b and no offset flag.
    TColorManager eight, sixteen, sixteenSigned;
    for (TColorManager* cm : {&eight, &sixteen, &sixteenSigned}) {
      cm->SetSourceScheme(ssCIELab);
      cm->SetTargetScheme(ssBGR);
    }
    eight.SourceFlags = coLabChromaOffset;
    sixteen.SetSourceSampleBits(16);
    sixteen.SourceFlags = coLabChromaOffset;
    sixteenSigned.SetSourceSampleBits(16);
    // Without coLabByteRange, L is stored as 0 to 100; a and b are shifted by 128.
    const Bytes in8 = {uint8_t(c.L), uint8_t(128 + c.a), uint8_t(128 + c.b)};
    // L·655.35 rounded maps 100 to 65535 and 50 to 32768; a and b are scaled by 256 about 32768,
    // so a 20 gives 37888.
    const Bytes in16 = Le16({uint16_t(c.L * 655.35 + 0.5), uint16_t(32768 + c.a * 256), uint16_t(32768 + c.b * 256)});
    // Signed chroma is stored as two's-complement int16, so b −30 is −7680, i.e. 57856.
    const Bytes in16s = Le16({uint16_t(c.L * 655.35 + 0.5), uint16_t(int16_t(c.a * 256)), uint16_t(int16_t(c.b * 256))});
    Bytes out8(3), out16(3), out16s(3);
    eight.ConvertSamples(in8.data(), out8.data(), 1);
    sixteen.ConvertSamples(in16.data(), out16.data(), 1);
    sixteenSigned.ConvertSamples(in16s.data(), out16s.data(), 1);
    // The 16-bit path may differ from the 8-bit one by a single step, but the signed and offset
    // 16-bit encodings must agree exactly.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(out16[i], out8[i], 1) << "L " << c.L << " component " << i;
      EXPECT_EQ(out16s[i], out16[i]) << "L " << c.L << " component " << i;
    }
  }
}

TEST(ColorManager, ConversionsItCannotMakeFail) {
  struct Failure {
    const char* what;
    TSampleScheme source, target;
    uint8_t sourceBits;
    int planes;
    const char* message;
  };
  // Grey with alpha to BGR and RGB to indexed give the mismatch message. Plane counts below the
  // source's samples give kTooFewPlanes; RGBA to BGRA needs its alpha plane because the target
  // keeps alpha.
  const std::vector<Failure> failures = {
      {"grey with alpha to BGR", ssGrayAlpha, ssBGR, 8, 1, colour_messages::kIndexedMismatch},
      {"RGB to indexed", ssRGB, ssIndexed, 8, 1, colour_messages::kIndexedMismatch},
      {"unknown scheme", ssUnknown, ssBGR, 8, 1, colour_messages::kNoConverter},
      {"the scheme without converter", ssNoConverter, ssBGR, 8, 1, colour_messages::kNoConverter},
      {"BGR to CMYK", ssBGR, ssCMYK, 8, 1, colour_messages::kNoConverter},
      {"grey 16 to grey 4", ssGray, ssGray, 16, 1, colour_messages::kNoConverter},
      {"RGB from two planes", ssRGB, ssBGR, 8, 2, colour_messages::kTooFewPlanes},
      {"RGBA from three planes", ssRGBA, ssBGRA, 8, 3, colour_messages::kTooFewPlanes},
      {"CMYK from three planes", ssCMYK, ssBGR, 8, 3, colour_messages::kTooFewPlanes},
  };
  for (const Failure& f : failures) {
    TColorManager cm;
    cm.SetSourceScheme(f.source);
    cm.SetTargetScheme(f.target);
    cm.SetSourceSampleBits(f.sourceBits);
    // Only a grey target is narrowed to 4 bits, which makes 16-bit grey to 4-bit grey have no
    // converter; the other rows keep the default 8.
    if (f.target == ssGray) cm.SetTargetSampleBits(4);
    const Bytes plane(16, 0);
    // Every plane pointer aims at the same zeroed buffer; the rows differ only in how many are
    // passed.
    std::vector<const void*> planes(size_t(f.planes), plane.data());
    Bytes target(16, 0);
    try {
      // The error is expected from the conversion call itself, after all setters have already
      // succeeded.
      cm.ConvertSamples(planes, target.data(), 1);
      ADD_FAILURE() << f.what << ": no exception";
    } catch (const EColorConversionError& e) {
      EXPECT_STREQ(e.what(), f.message) << f.what;
    }
  }
}

// Rejected setters must throw and leave the previous value in place.
TEST(ColorManager, PropertyChecksKeepTheOldValue) {
  TColorManager cm;
  // The defaults of 8 bits on both sides must survive the rejected 17 and 0.
  EXPECT_THROW(cm.SetSourceSampleBits(17), EColorConversionError);
  EXPECT_THROW(cm.SetTargetSampleBits(0), EColorConversionError);
  EXPECT_EQ(cm.SourceSampleBits(), 8);
  EXPECT_EQ(cm.TargetSampleBits(), 8);
  try {
    cm.SetSourceSampleBits(17);
    ADD_FAILURE() << "17 bits accepted";
  } catch (const EColorConversionError& e) {
    EXPECT_STREQ(e.what(), colour_messages::kBadColorDepth);
  }
  cm.SetSourceSampleBits(12);  // accepted, converts nothing
  EXPECT_EQ(cm.SourceSampleBits(), 12);
  try {
    cm.SetTargetSampleCount(5);
    ADD_FAILURE() << "5 samples accepted";
  } catch (const EColorConversionError& e) {
    EXPECT_STREQ(e.what(), colour_messages::kBadSampleCount);
  }
  // The sample counts default to 3, and rejected values such as 0 and 5 leave them unchanged.
  EXPECT_THROW(cm.SetSourceSampleCount(0), EColorConversionError);
  EXPECT_EQ(cm.TargetSampleCount(), 3);
  EXPECT_EQ(cm.SourceSampleCount(), 3);
}

TEST(ColorManager, ChangingDepthsChoosesAConverterAgain) {
  TColorManager cm;
  cm.SetSourceScheme(ssIndexed);
  cm.SetTargetScheme(ssIndexed);
  const Bytes in = {0xF0};
  Bytes out(2, 0);
  cm.SetSourceSampleBits(4);
  // The target stays at its default 8 bits: nibble 15 becomes 255 and nibble 0 stays 0.
  cm.ConvertSamples(in.data(), out.data(), 2);
  EXPECT_EQ(out, (Bytes{255, 0}));
  cm.SetTargetSampleBits(16);  // from the repack to the 4 -> 16 bit converter
  out.assign(4, 0);
  cm.ConvertSamples(in.data(), out.data(), 2);
  EXPECT_EQ(out, Le16({65535, 0}));
}

TEST(ColorManager, PixelFormatForSamplesAndBits) {
  struct Case {
    uint8_t samples, bits;
    TPixelFormat pf;
  };
  // One sample of 2 bits maps to pf4bit and of 16 bits to pf8bit; three samples of 1 or 5 bits
  // give pf15bit; 5-bit grey, four 4-bit samples and two samples give pfCustom.
  const std::vector<Case> cases = {{1, 1, pf1bit},  {1, 2, pf4bit},   {1, 4, pf4bit},   {1, 8, pf8bit},
                                   {1, 16, pf8bit}, {1, 5, pfCustom}, {3, 5, pf15bit},  {3, 1, pf15bit},
                                   {3, 8, pf24bit}, {3, 16, pf24bit}, {4, 8, pf32bit},  {4, 16, pf32bit},
                                   {4, 4, pfCustom}, {2, 8, pfCustom}};
  for (const Case& c : cases) {
    TColorManager cm;
    cm.SetSourceSampleCount(c.samples);
    cm.SetSourceSampleBits(c.bits);
    cm.SetTargetSampleCount(c.samples);
    cm.SetTargetSampleBits(c.bits);
    // Source and target are set alike, so both arguments must yield the same format.
    EXPECT_EQ(cm.GetPixelFormatFor(0), c.pf) << int(c.samples) << " x " << int(c.bits);
    EXPECT_EQ(cm.GetPixelFormatFor(1), c.pf) << int(c.samples) << " x " << int(c.bits);
  }
}

TEST(ColorManager, GreyPalettes) {
  TColorManager cm;
  auto pal = cm.MakeGreyPalette(false);  // 3 samples of 8 bits: 256 entries
  ASSERT_EQ(pal.size(), 256u);
  // Grey entries carry equal components and a zero fourth byte, so field order does not matter
  // here.
  EXPECT_EQ(pal[0], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(pal[200], (TRGBQuad{200, 200, 200, 0}));
  cm.SetTargetSampleCount(1);
  cm.SetTargetSampleBits(1);
  pal = cm.MakeGreyPalette(false);
  ASSERT_EQ(pal.size(), 2u);
  EXPECT_EQ(pal[0], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(pal[1], (TRGBQuad{255, 255, 255, 0}));
  // Passing true reverses the ramp, putting white first.
  pal = cm.MakeGreyPalette(true);
  EXPECT_EQ(pal[0], (TRGBQuad{255, 255, 255, 0}));
  EXPECT_EQ(pal[1], (TRGBQuad{0, 0, 0, 0}));
  cm.SetTargetSampleBits(4);
  pal = cm.MakeGreyPalette(false);
  ASSERT_EQ(pal.size(), 16u);
  // With 16 entries, steps are 255/15 = 17 apart.
  EXPECT_EQ(pal[1].rgbRed, 17);
  cm.SetTargetSampleBits(8);
  // The target gamma flag bends the palette like a row: entry 128 becomes 186.
  cm.TargetFlags = coApplyGamma;
  pal = cm.MakeGreyPalette(false);
  EXPECT_EQ(pal[128].rgbGreen, 186);
}

TEST(ColorManager, ColourPalettesInEveryLayout) {
  const Bytes rgb = {10, 20, 30, 40, 50, 60};
  const Bytes rgbx = {10, 20, 30, 99, 40, 50, 60, 99};
  const Bytes r = {10, 40}, g = {20, 50}, b = {30, 60};
  // Each value is the 8-bit one moved into the high byte; 0x0A00 = 2560 scales to 2560·255/65535 =
  // 9.96, rounded down to 9, so 10, 20, 30 become 9, 19, 29.
  const Bytes rgb16 = Le16({0x0A00, 0x1400, 0x1E00, 0x2800, 0x3200, 0x3C00});
  const Bytes r16 = Le16({0x0A00, 0x2800}), g16 = Le16({0x1400, 0x3200}), b16 = Le16({0x1E00, 0x3C00});
  const TRGBQuad first{30, 20, 10, 0}, second{60, 50, 40, 0};  // blue, green, red
  struct Case {
    const char* what;
    std::vector<const void*> source;
    // When set, source entries are read as blue, green, red, so the first entry's blue is 10.
    bool bgr;
    uint8_t layout;
    TRGBQuad expectFirst;
  };
  const std::vector<Case> cases = {
      {"3-byte entries", {rgb.data()}, false, plInterlaced8Triple, first},
      {"3-byte entries in BGR order", {rgb.data()}, true, plInterlaced8Triple, TRGBQuad{10, 20, 30, 0}},
      {"4-byte entries", {rgbx.data()}, false, plInterlaced8Quad, first},
      {"8-bit planes", {r.data(), g.data(), b.data()}, false, plPlanar8Triple, first},
      {"16-bit entries", {rgb16.data()}, false, plInterlaced16Triple, TRGBQuad{29, 19, 9, 0}},
      {"16-bit planes", {r16.data(), g16.data(), b16.data()}, false, plPlanar16Triple, TRGBQuad{29, 19, 9, 0}},
  };
  for (const Case& c : cases) {
    TColorManager cm;
    const auto pal = cm.MakeColorPalette(c.source, c.bgr, 2, c.layout);
    ASSERT_EQ(pal.size(), 2u) << c.what;
    EXPECT_EQ(pal[0], c.expectFirst) << c.what;
    // Only the 8-bit planar row checks the second entry as well.
    if (c.layout == plPlanar8Triple) { EXPECT_EQ(pal[1], second) << c.what; }
  }
  // Swapped 16-bit planes.
  TColorManager cm;
  cm.SourceFlags = coNeedByteSwap;
  // Read with the swap flag: red 0xFFFF gives 255, green 0x8000 gives 127 and blue 0 stays 0.
  const Bytes rb = Be16({0xFFFF}), gb = Be16({0x8000}), bb = Be16({0});
  const auto pal = cm.MakeColorPalette({{rb.data(), gb.data(), bb.data()}}, false, 1, plPlanar16Triple);
  EXPECT_EQ(pal[0], (TRGBQuad{0, 127, 255, 0}));
}

TEST(ColorManager, PalettesFollowTheIndexScaling) {
  Bytes ramp(256 * 3);
  // A grey ramp where entry i holds i in all three channels.
  for (int i = 0; i < 256; ++i) ramp[size_t(3 * i)] = ramp[size_t(3 * i + 1)] = ramp[size_t(3 * i + 2)] = uint8_t(i);
  TColorManager cm;
  cm.SetTargetSampleBits(4);  // 8-bit indices repacked to 4 bits
  // Sixteen entries come out, entry k taking source entry k·17, so entry 15 is 255.
  auto pal = cm.MakeColorPalette({{ramp.data()}}, false, 300, plInterlaced8Triple);
  ASSERT_EQ(pal.size(), 16u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(pal[size_t(k)].rgbRed, k * 17) << k;
  // 1-bit indices widened to 8 bits: index 255 is the old entry 1.
  TColorManager wide;
  wide.SetSourceSampleBits(1);
  const Bytes two = {0, 0, 0, 200, 100, 50};
  // Index 1 widens to 255, so entry 255 holds old entry 1 (red 200, stored blue first), while
  // entry 254 is black.
  pal = wide.MakeColorPalette({{two.data()}}, false, 2, plInterlaced8Triple);
  ASSERT_EQ(pal.size(), 256u);
  EXPECT_EQ(pal[254], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(pal[255], (TRGBQuad{50, 100, 200, 0}));
  // 16-bit indices onto a short palette stay inside it.
  TColorManager deep;
  deep.SetSourceSampleBits(16);
  // With a 16-bit source the palette still has 256 entries, and its last entry is old entry 1.
  pal = deep.MakeColorPalette({{two.data()}}, false, 2, plInterlaced8Triple);
  ASSERT_EQ(pal.size(), 256u);
  EXPECT_EQ(pal[255], (TRGBQuad{50, 100, 200, 0}));
}

TEST(ColorManager, GammaTable) {
  TColorManager cm;
  // 255·(128/255)^(1/2.2) ≈ 186.4, which matches the default picture gamma 1.0 with screen gamma
  // 2.2.
  EXPECT_EQ(cm.GammaTable()[128], 186);
  EXPECT_EQ(cm.GammaTable()[255], 255);
  cm.SetGammaValues(0, -1);  // both fall back: 1.0 and 2.2
  EXPECT_FLOAT_EQ(cm.PictureGamma(), 1.0f);
  EXPECT_FLOAT_EQ(cm.ScreenGamma(), 2.2f);
  cm.SetGammaValues(1.0f / 2.2f, 2.2f);  // identity
  for (int i = 0; i < 256; ++i) EXPECT_EQ(cm.GammaTable()[size_t(i)], i);
  // 4-bit source to 8-bit target: 16 entries spread over 0..255.
  TColorManager four;
  // The table has one entry per source level; with both gammas at 1 entry i is i·255/15, so 1
  // gives 17 and 15 gives 255.
  four.SetSourceSampleBits(4);
  four.SetGammaValues(1.0f, 1.0f);
  EXPECT_EQ(four.GammaTable()[15], 255);
  EXPECT_EQ(four.GammaTable()[1], 17);
}

TEST(ColorManager, YCbCrSetupChecksItsFactors) {
  TColorManager cm;
  const float weights[] = {0.2125f, 0.7154f, 0.0721f};
  // These weights and factors 2, 2 are accepted; ChromaStepX reports the horizontal factor.
  cm.SetYCbCrSetup(weights, 2, 2);
  EXPECT_EQ(cm.ChromaStepX(), 2);
  EXPECT_FLOAT_EQ(cm.LumaWeights()[1], 0.7154f);
  struct Case {
    uint8_t h, v;
    const char* message;
  };
  // A factor of 3 in either direction is rejected as bad subsampling; 1, 2 gets the vertical
  // message.
  for (const Case& c : {Case{3, 1, colour_messages::kBadSubsampling}, Case{1, 3, colour_messages::kBadSubsampling},
                        Case{1, 2, colour_messages::kVerticalSubsampling}}) {
    // Only element 0 is read back afterwards.
    const float one[] = {0.5f};
    try {
      cm.SetYCbCrSetup(one, c.h, c.v);
      ADD_FAILURE() << int(c.h) << "," << int(c.v) << " accepted";
    } catch (const EColorConversionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Even though the call throws, the weights are already replaced, while both factors keep the 2
    // from the earlier successful call.
    EXPECT_FLOAT_EQ(cm.LumaWeights()[0], 0.5f) << "weights are stored before the check";
    EXPECT_EQ(cm.ChromaStepX(), 2) << "factors stay";
    EXPECT_EQ(cm.ChromaStepY(), 2) << "factors stay";
  }
}

// Rows of a larger picture: converting the whole row at once equals
// converting pixel by pixel (the interleaved and planar walks agree).
TEST(ColorManager, PlanarAndInterleavedRowsAgree) {
  // 257 pixels, so the row is longer than any byte-sized count.
  const int n = 257;
  Bytes interleaved(size_t(n) * 4), planes[4];
  for (auto& p : planes) p.resize(size_t(n));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) {
      // Each value mixes pixel index and channel, so neighbouring channels differ and no short
      // period repeats.
      const uint8_t v = uint8_t((i * 37 + c * 91) ^ (i >> 3));
      interleaved[size_t(4 * i + c)] = v;
      planes[c][size_t(i)] = v;
    }
  for (TSampleScheme s : {ssRGBA, ssCMYK}) {
    TColorManager a, b;
    for (TColorManager* cm : {&a, &b}) {
      cm->SetSourceScheme(s);
      cm->SetTargetScheme(ssBGRA);
    }
    Bytes outA(size_t(n) * 4, 0), outB(size_t(n) * 4, 0);
    a.ConvertSamples(interleaved.data(), outA.data(), n);
    const void* p[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    // Four planes with the same values must give exactly the interleaved result.
    b.ConvertSamples(p, outB.data(), n);
    EXPECT_EQ(outA, outB) << int(s);
  }
}

// A source alpha that the target has no place for is skipped, so its plane
// need not be handed over; interleaved rows still step over it.
TEST(ColorManager, SkippedSourceAlphaNeedsNoPlane) {
  struct Case {
    const char* what;
    TSampleScheme source, target;
    int bits;
    std::vector<Bytes> rows;
    Bytes expected;
  };
  // The 16-bit rows use values whose two bytes are equal, so host byte order does not matter: red
  // 0 and 0xFFFF, green 0x8080 and 0, blue 0xFFFF and 0x0101. That gives RGB (0, 128, 255) and
  // (255, 0, 1), written reversed as BGR.
  const std::vector<Case> cases = {
      {"RGBA three planes to BGR", ssRGBA, ssBGR, 8, {{10, 40}, {20, 50}, {30, 60}}, {30, 20, 10, 60, 50, 40}},
      {"BGRA three planes to RGB", ssBGRA, ssRGB, 8, {{10, 40}, {20, 50}, {30, 60}}, {30, 20, 10, 60, 50, 40}},
      {"RGBA interleaved to BGR", ssRGBA, ssBGR, 8, {{10, 20, 30, 99, 40, 50, 60, 99}}, {30, 20, 10, 60, 50, 40}},
      {"RGBA 16 three planes to BGR 8", ssRGBA, ssBGR, 16, {{0, 0, 0xFF, 0xFF}, {0x80, 0x80, 0, 0}, {0xFF, 0xFF, 1, 1}},
       {255, 128, 0, 1, 0, 255}},
  };
  for (const Case& c : cases) {
    TColorManager cm;
    cm.SetSourceScheme(c.source);
    cm.SetTargetScheme(c.target);
    cm.SetSourceSampleBits(uint8_t(c.bits));
    std::vector<const void*> planes;
    for (const Bytes& r : c.rows) planes.push_back(r.data());
    // 0xEE marks any byte the conversion leaves unwritten.
    Bytes target(c.expected.size(), 0xEE);
    try {
      cm.ConvertSamples(planes, target.data(), 2);
    } catch (const EColorConversionError& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    EXPECT_EQ(target, c.expected) << c.what;
  }
}

}  // namespace

// Luma weights set after a YCbCr converter was chosen count only from the
// next set-up, whatever the depth of the samples.
TEST(ColorManager, YCbCrWeightsCountFromTheNextSetUp) {
  struct Case {
    uint8_t bits;
    Bytes pixel;  // Y, Cb, Cr with the chroma off its centre
  };
  // The 16-bit pixel is the 8-bit one times 257, e.g. 25700 = 100·257, so both depths carry the
  // same colour.
  for (const Case& c : {Case{8, Bytes{100, 60, 200}}, Case{16, Le16({25700, 15420, 51400})}}) {
    TColorManager cm;
    cm.SetSourceScheme(ssYCbCr);
    cm.SetTargetScheme(ssBGR);
    cm.SetSourceSampleBits(c.bits);
    cm.SetTargetSampleBits(c.bits);
    // One pixel of three samples takes 3 bytes at 8 bits and 6 at 16.
    const size_t size = size_t(3 * c.bits / 8);
    Bytes first(size, 0), again(size, 0), afterSetUp(size, 0);
    cm.ConvertSamples(c.pixel.data(), first.data(), 1);
    const float weights[] = {0.2125f, 0.7154f, 0.0721f};
    // The converter was already chosen by the earlier setters and the first conversion; the new
    // weights and factors are stored without replacing it.
    cm.SetYCbCrSetup(weights, 1, 1);
    cm.ConvertSamples(c.pixel.data(), again.data(), 1);
    EXPECT_EQ(again, first) << int(c.bits) << " bits: the chosen converter keeps its weights";
    // An explicit set-up picks the converter again, and only then do the new weights change the
    // output.
    cm.SetupConverter();
    cm.ConvertSamples(c.pixel.data(), afterSetUp.data(), 1);
    EXPECT_NE(afterSetUp, first) << int(c.bits) << " bits: a new set-up takes the new weights";
  }
}
