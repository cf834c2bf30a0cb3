#pragma once
// The CMYK pair shared by the codecs and the image container.
//
// A CMYK value is the 32-bit ieCMYK cell read as a little-endian integer: its
// bytes, from the lowest, hold the inverted inks 255 - C, 255 - M, 255 - Y and
// 255 - K. Both directions use integer arithmetic only.
//
// Everything here is inline: the image container's layout conversions call it,
// and the container's library sits below this one.
#include <cstdint>

#include "imaging/ie_types.h"

// Bytes of an ieCMYK cell, lowest first.
constexpr uint32_t IEPackCMYK(uint8_t invC, uint8_t invM, uint8_t invY, uint8_t invK) {
  return uint32_t(invC) | (uint32_t(invM) << 8) | (uint32_t(invY) << 16) | (uint32_t(invK) << 24);
}

// Colour of a CMYK value: each channel is its inverted ink times the inverted
// black, divided by 255 (integer division). A black byte of 0 gives black.
constexpr TIERGB IECMYKToRGB(uint32_t value) {
  const uint32_t b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, b3 = value >> 24;
  TIERGB c;
  c.r = uint8_t(b0 * b3 / 255);
  c.g = uint8_t(b1 * b3 / 255);
  c.b = uint8_t(b2 * b3 / 255);
  return c;
}

// CMYK value of a colour: K is the largest of red, green and blue; the value's
// bytes from the lowest are red, green and blue times 255 / K (K taken as 1
// for black, so that black gives four 0 bytes: full black ink) and K itself.
constexpr uint32_t IERGBToCMYK(TIERGB color) {
  uint32_t k = color.r;
  if (color.g > k) k = color.g;
  if (color.b > k) k = color.b;
  const uint32_t divisor = k == 0 ? 1 : k;
  return IEPackCMYK(uint8_t(color.r * 255u / divisor), uint8_t(color.g * 255u / divisor),
                    uint8_t(color.b * 255u / divisor), uint8_t(k));
}
// The same for a packed colour $RRGGBB.
constexpr uint32_t IERGBToCMYK(uint32_t packedRGB) { return IERGBToCMYK(TIERGB::FromPacked(packedRGB)); }

// Reads and writes one ieCMYK cell (4 bytes, lowest first) in pixel memory.
inline uint32_t IEReadCMYKCell(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void IEWriteCMYKCell(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}

// Row conversions between the container's 24-bit rows (blue, green, red) and
// ieCMYK rows (4 bytes a pixel). Source and destination must not overlap.
inline void IERGB24RowToCMYK(const uint8_t* bgr, uint8_t* cmyk, int pixelCount) {
  for (int i = 0; i < pixelCount; ++i, bgr += 3, cmyk += 4)
    IEWriteCMYKCell(cmyk, IERGBToCMYK(TIERGB{bgr[0], bgr[1], bgr[2]}));
}
inline void IECMYKRowToRGB24(const uint8_t* cmyk, uint8_t* bgr, int pixelCount) {
  for (int i = 0; i < pixelCount; ++i, cmyk += 4, bgr += 3) {
    const TIERGB c = IECMYKToRGB(IEReadCMYKCell(cmyk));
    bgr[0] = c.b;
    bgr[1] = c.g;
    bgr[2] = c.r;
  }
}
