#pragma once
// Small files whose headers claim far larger pictures than their data draw,
// one of each kind the readers weigh the rows of: for the tests that such a
// claim costs little once opened, and for the bench that measures it.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace claims {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Le32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
inline void Be32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

// A Dr. Halo file of width x height followed by `rows` rows, each one run of
// 127 pixels of value 5 (the rows' length fields say 3 bytes).
inline Bytes Halo(int width, int height, int rows) {
  Bytes b;
  Le16(b, uint32_t(width)), Le16(b, uint32_t(height)), Le16(b, 0);
  for (int y = 0; y < rows; ++y) b.insert(b.end(), {3, 0, 0xFF, 5, 0});
  return b;
}

// A 1-bit run-length PCX of width x height over `bytes` of runs (each two
// bytes: 63 bytes of 0x55).
inline Bytes PcxMono(int width, int height, int bytes) {
  Bytes b = {10, 5, 1, 1};
  Le16(b, 0), Le16(b, 0), Le16(b, uint32_t(width - 1)), Le16(b, uint32_t(height - 1)), Le16(b, 72), Le16(b, 72);
  b.resize(16 + 48, 0);
  b.push_back(0);                                 // reserved
  b.push_back(1);                                 // planes
  Le16(b, uint32_t((width + 15) / 16 * 2));       // bytes a line
  Le16(b, 1);                                     // palette kind
  b.resize(128, 0);
  for (int i = 0; i < bytes / 2; ++i) b.insert(b.end(), {0xFF, 0x55});
  return b;
}

// A DCX holding `page` as its one page.
inline Bytes Dcx(const Bytes& page) {
  Bytes b;
  Le32(b, 987654321);
  Le32(b, 12);
  Le32(b, 0);
  b.insert(b.end(), page.begin(), page.end());
  return b;
}

// A PBM claiming 4600 x 4600 over 1 KB of rows.
inline Bytes PbmClaim() {
  const std::string head = "P4\n4600 4600\n";
  Bytes b(head.begin(), head.end());
  b.resize(b.size() + 1024, 0x33);
  return b;
}

// An 8-bit grey Targa claiming 13000 x 13000 over 1 KB.
inline Bytes TgaClaim() {
  Bytes b = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Le16(b, 13000), Le16(b, 13000);
  b.insert(b.end(), {8, 0x20});
  b.resize(b.size() + 1024, 0x80);
  return b;
}

// A 1-bit bitmap of 5000 x 4000 pixels holding 10 rows.
inline Bytes BmpMono() {
  const uint32_t rowBytes = (5000 + 31) / 32 * 4;
  Bytes b = {'B', 'M'};
  Le32(b, 62 + rowBytes * 10), Le32(b, 0), Le32(b, 62);
  Le32(b, 40), Le32(b, 5000), Le32(b, 4000), Le16(b, 1), Le16(b, 1), Le32(b, 0), Le32(b, rowBytes * 10);
  Le32(b, 2835), Le32(b, 2835), Le32(b, 2), Le32(b, 2);
  Le32(b, 0), Le32(b, 0x00FFFFFF);
  b.resize(b.size() + rowBytes * 10, 0xA5);
  return b;
}

// A JPEG 2000 code stream of a 64 x 64 picture, one tile, whose size fields
// claim side x side: its one tile of 64 x 64 among (side / 64) squared.
inline Bytes J2kClaim(int side) {
  TIEBitmap picture(64, 64, ieRGB24);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) picture.GetScanline(y)[3 * x] = uint8_t(x * 4), picture.GetScanline(y)[3 * x + 1] = uint8_t(y * 4);
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  TMemoryStream s;
  io.SaveToStreamFormat(s, ioJ2K);
  io.SetAttachedIEBitmap(nullptr);
  Bytes b(s.Memory(), s.Memory() + s.Size());
  for (size_t i = 0; i + 14 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0x51) {  // SIZ: Xsiz and Ysiz at +6 and +10, big-endian
      const Bytes big = {uint8_t(side >> 24), uint8_t(side >> 16), uint8_t(side >> 8), uint8_t(side)};
      std::copy(big.begin(), big.end(), b.begin() + long(i + 6));
      std::copy(big.begin(), big.end(), b.begin() + long(i + 10));
      break;
    }
  return b;
}

// A bilevel TIFF of width x height pixels, uncoded, whose one strip holds
// `bytes` (its directory at byte 8, the strip after it).
inline Bytes TiffMono(int width, int height, int bytes) {
  Bytes b = {'I', 'I', 42, 0};
  Le32(b, 8);
  const uint16_t n = 9;
  Le16(b, n);
  const uint32_t data = 8 + 2 + n * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    Le16(b, tag), Le16(b, type), Le32(b, 1);
    if (type == 3) Le16(b, value), Le16(b, 0);
    else Le32(b, value);
  };
  entry(256, 4, uint32_t(width)), entry(257, 4, uint32_t(height)), entry(258, 3, 1), entry(259, 3, 1),
      entry(262, 3, 0);
  entry(273, 4, data), entry(277, 3, 1), entry(278, 4, uint32_t(height)), entry(279, 4, uint32_t(bytes));
  Le32(b, 0);
  b.resize(b.size() + size_t(bytes), 0x0F);
  return b;
}

// WBMP multi-byte integers.
inline void WbmpInt(Bytes& b, uint32_t v) {
  Bytes digits;
  do {
    digits.insert(digits.begin(), uint8_t(v & 0x7F));
    v >>= 7;
  } while (v != 0);
  for (size_t i = 0; i + 1 < digits.size(); ++i) digits[i] |= 0x80;
  b.insert(b.end(), digits.begin(), digits.end());
}

// A wireless bitmap of width x height over `bytes` of rows.
inline Bytes Wbmp(int width, int height, int bytes) {
  Bytes b = {0, 0};
  WbmpInt(b, uint32_t(width));
  WbmpInt(b, uint32_t(height));
  b.resize(b.size() + size_t(bytes), 0xF0);
  return b;
}

// A GIF whose screen and one image claim 13000 x 13000 over a few codes.
inline Bytes GifClaim() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(b, 13000), Le16(b, 13000);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two colours
  b.push_back(',');
  Le16(b, 0), Le16(b, 0), Le16(b, 13000), Le16(b, 13000);
  b.push_back(0);
  b.push_back(2);  // code size
  b.insert(b.end(), {4, 0x84, 0x8F, 0xA9, 0xCB, 0});
  b.push_back(';');
  return b;
}

// A grey PNG claiming 13000 x 13000 whose data draw its first 20 rows.
inline Bytes PngClaim() {
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    Be32(out, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  };
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be32(ihdr, 13000), Be32(ihdr, 13000);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk(b, "IHDR", ihdr);
  Bytes raw(size_t(13001) * 20, 0x77);
  for (int y = 0; y < 20; ++y) raw[size_t(y) * 13001] = 0;
  Bytes z(compressBound(uLong(raw.size())));
  uLongf zn = uLongf(z.size());
  compress2(z.data(), &zn, raw.data(), uLong(raw.size()), 9);
  z.resize(zn);
  chunk(b, "IDAT", z);
  chunk(b, "IEND", {});
  return b;
}

}  // namespace claims
