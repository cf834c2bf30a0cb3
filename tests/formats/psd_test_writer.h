/*
 * Writes Photoshop files in memory from a Spec: the big-endian header; the colour data, resources
 * and layer sections, each preceded by its 32-bit length; then the composite image as raw or
 * PackBits-coded rows. StoredRow turns one row of a plane into bytes for depth 1, 8 or 16, Make
 * appends those rows as they are or PackBits-codes them, and Plane builds planes from a formula.
 */
#pragma once
// Small Photoshop files made in tests: header, the three sections and the
// composite image, raw or PackBits-coded.
#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
inline void Put32(Bytes& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// PackBits: runs of 3 or more equal bytes as run packets, the rest literal.
inline Bytes PackBits(const Bytes& row) {
  // A run is 257 - run followed by the byte, for runs of 3 to 128; a literal is count - 1 followed
  // by up to 128 bytes and stops before three equal bytes. Example: {4,4,4,9} gives 0xFE 4, 0 9.
  Bytes out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(uint8_t(257 - run));  // -(run - 1)
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t lit = 0;
    while (i + lit < row.size() && lit < 128) {
      if (i + lit + 2 < row.size() && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]) break;
      ++lit;
    }
    out.push_back(uint8_t(lit - 1));
    out.insert(out.end(), row.begin() + long(i), row.begin() + long(i + lit));
    i += lit;
  }
  return out;
}

struct Spec {
  std::string signature = "8BPS";
  uint16_t version = 1;
  uint16_t channels = 3;
  uint32_t width = 4, height = 3;
  uint16_t depth = 8;
  uint16_t mode = 3;
  bool rle = false;
  // One plane per channel: width x height samples, row after row.
  std::vector<std::vector<uint16_t>> planes;
  Bytes colourData, resources, layers;
};

// Bytes of one stored row of a channel.
inline Bytes StoredRow(const Spec& s, int channel, uint32_t y) {
  Bytes row;
  const auto& plane = s.planes[size_t(channel)];
  // Depth 1 packs samples most significant bit first, with any nonzero sample setting its bit,
  // e.g. width 10 gives 2 bytes; depth 16 is big-endian and other depths keep the low byte.
  if (s.depth == 1) {
    row.assign((s.width + 7) / 8, 0);
    for (uint32_t x = 0; x < s.width; ++x)
      if (plane[y * s.width + x]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
  } else {
    for (uint32_t x = 0; x < s.width; ++x) {
      const uint16_t v = plane[y * s.width + x];
      if (s.depth == 16)
        Put16(row, v);
      else
        row.push_back(uint8_t(v));
    }
  }
  return row;
}

inline Bytes Make(const Spec& s) {
  Bytes b(s.signature.begin(), s.signature.end());
  Put16(b, s.version);
  // Six reserved zero bytes; height is written before width.
  b.insert(b.end(), 6, 0);
  Put16(b, s.channels);
  Put32(b, s.height);
  Put32(b, s.width);
  Put16(b, s.depth);
  Put16(b, s.mode);
  Put32(b, uint32_t(s.colourData.size()));
  b.insert(b.end(), s.colourData.begin(), s.colourData.end());
  Put32(b, uint32_t(s.resources.size()));
  b.insert(b.end(), s.resources.begin(), s.resources.end());
  Put32(b, uint32_t(s.layers.size()));
  b.insert(b.end(), s.layers.begin(), s.layers.end());
  Put16(b, s.rle ? 1 : 0);
  if (s.rle) {
    std::vector<Bytes> packed;
    // With PackBits, all 16-bit row lengths, channel then row, come before all coded rows; planes
    // must hold at least `channels` entries.
    for (int c = 0; c < s.channels; ++c)
      for (uint32_t y = 0; y < s.height; ++y) packed.push_back(PackBits(StoredRow(s, c, y)));
    for (const Bytes& p : packed) Put16(b, uint32_t(p.size()));
    for (const Bytes& p : packed) b.insert(b.end(), p.begin(), p.end());
  } else {
    for (int c = 0; c < s.channels; ++c)
      for (uint32_t y = 0; y < s.height; ++y) {
        const Bytes row = StoredRow(s, c, y);
        b.insert(b.end(), row.begin(), row.end());
      }
  }
  return b;
}

// A plane of width x height samples from a formula.
template <class F>
std::vector<uint16_t> Plane(uint32_t width, uint32_t height, F f) {
  // Each result of f is cut to 16 bits.
  std::vector<uint16_t> p(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) p[y * width + x] = uint16_t(f(x, y));
  return p;
}

}  // namespace psdtest
