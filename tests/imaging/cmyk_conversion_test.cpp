/*
 * Checks the conversion between 24-bit colours and four-byte CMYK cells with worked values in both
 * directions, through a round trip, and across whole rows. The cases show how the forward
 * conversion works: byte 3 holds the largest channel, and bytes 0 to 2 hold red, green and blue,
 * each scaled by 255 over that largest channel and truncated. The backward conversion multiplies
 * each ink byte by byte 3 over 255. Black has a largest channel of 0 and gives four zero bytes.
 */
#include "imaging/cmyk_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Bytes {
  int b0, b1, b2, b3;
};

// Byte 0 is the lowest eight bits of the packed value and byte 3 the highest, so b0 to b3 follow
// the memory order of a little-endian cell.
Bytes Split(uint32_t v) { return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}; }

}  // namespace

TEST(CMYKConversion, RGBToCMYKWorkedCases) {
  struct Case { TIERGB colour; Bytes expected; } cases[] = {
      {{0, 0, 0}, {0, 0, 0, 0}},                // black: K' taken as 1
      {{255, 255, 255}, {255, 255, 255, 255}},  // white
      {{0, 0, 255}, {255, 0, 0, 255}},          // pure red (blue, green, red in memory)
      {{0, 50, 100}, {255, 127, 0, 100}},       // red 100, green 50: 50 x 255 / 100 = 127.5
      {{30, 60, 90}, {255, 170, 85, 90}},       // 60 x 255 / 90 = 170, 30 x 255 / 90 = 85
      {{128, 128, 128}, {255, 255, 255, 128}},  // grey: inks none, black byte the level
  };
  for (const auto& c : cases) {
    const Bytes got = Split(IERGBToCMYK(c.colour));
    EXPECT_EQ(got.b0, c.expected.b0) << "colour " << std::hex << c.colour.Packed();
    EXPECT_EQ(got.b1, c.expected.b1) << "colour " << std::hex << c.colour.Packed();
    EXPECT_EQ(got.b2, c.expected.b2) << "colour " << std::hex << c.colour.Packed();
    EXPECT_EQ(got.b3, c.expected.b3) << "colour " << std::hex << c.colour.Packed();
    // The packed form of the same colour must give the same CMYK value as the structure form.
    EXPECT_EQ(IERGBToCMYK(c.colour.Packed()), IERGBToCMYK(c.colour)) << "packed form";
  }
}

TEST(CMYKConversion, CMYKToRGBWorkedCases) {
  // Results are truncated: with black byte 200, red is 10 x 200 / 255 = 7.8, giving 7, and green
  // is 20 x 200 / 255 = 15.7, giving 15.
  struct Case { uint32_t value; TIERGB expected; } cases[] = {
      {IEPackCMYK(255, 255, 255, 255), {255, 255, 255}},  // no ink: white
      {IEPackCMYK(255, 255, 255, 0), {0, 0, 0}},          // full black
      {IEPackCMYK(17, 200, 90, 0), {0, 0, 0}},            // black byte 0 wins over any ink
      {IEPackCMYK(255, 127, 0, 100), {0, 49, 100}},       // 127 x 100 / 255 = 49.8
      {IEPackCMYK(10, 20, 30, 200), {23, 15, 7}},         // 30 x 200 / 255 = 23.5 (blue from byte 2)
  };
  for (const auto& c : cases) EXPECT_EQ(IECMYKToRGB(c.value), c.expected) << std::hex << c.value;
}

TEST(CMYKConversion, RoundTripLosesAtMostOneLevelBelowTheBrightestChannel) {
  const TIERGB colours[] = {{0, 0, 0},      {255, 255, 255}, {0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                            {1, 2, 3},      {200, 100, 50},  {13, 77, 254}, {99, 99, 98},  {255, 254, 1},
                            {64, 128, 192}, {7, 0, 7},       {250, 3, 129}, {128, 128, 0}, {31, 200, 200}};
  for (const TIERGB c : colours) {
    const TIERGB back = IECMYKToRGB(IERGBToCMYK(c));
    // The brightest channel k becomes byte 3, and its own scaled byte is 255, so 255 x k / 255
    // gives it back exactly. Every other channel is truncated twice and may come back one level
    // lower.
    const int k = std::max({c.r, c.g, c.b});
    for (auto [orig, got] : {std::pair{c.r, back.r}, std::pair{c.g, back.g}, std::pair{c.b, back.b}}) {
      EXPECT_LE(got, orig) << std::hex << c.Packed();
      EXPECT_GE(got + 1, orig) << std::hex << c.Packed();
      if (orig == k) {
        EXPECT_EQ(got, orig) << "the brightest channel comes back exactly, " << std::hex << c.Packed();
      }
    }
  }
}

TEST(CMYKConversion, RowsConvertLikeSinglePixels) {
  const std::vector<uint8_t> bgr = {0, 0, 0, 255, 255, 255, 10, 20, 30, 200, 100, 50, 1, 254, 128};
  const int n = int(bgr.size() / 3);
  // Both buffers start filled with 0xAA, so a cell that the row routines skipped would not match
  // the single-pixel result.
  std::vector<uint8_t> cmyk(size_t(n) * 4, 0xAA), back(bgr.size(), 0xAA);
  IERGB24RowToCMYK(bgr.data(), cmyk.data(), n);
  IECMYKRowToRGB24(cmyk.data(), back.data(), n);
  for (int i = 0; i < n; ++i) {
    const TIERGB c{bgr[size_t(i) * 3], bgr[size_t(i) * 3 + 1], bgr[size_t(i) * 3 + 2]};
    EXPECT_EQ(IEReadCMYKCell(&cmyk[size_t(i) * 4]), IERGBToCMYK(c)) << "pixel " << i;
    const TIERGB expected = IECMYKToRGB(IERGBToCMYK(c));
    EXPECT_EQ((TIERGB{back[size_t(i) * 3], back[size_t(i) * 3 + 1], back[size_t(i) * 3 + 2]}), expected)
        << "pixel " << i;
  }
}
