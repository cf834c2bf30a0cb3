#pragma once
// A small camera raw file made in code: a DNG (TIFF structure with the DNG
// tags) holding an uncompressed 16-bit Bayer mosaic (red, green / green, blue)
// of 12-bit values, the camera's make and model, a colour matrix and the
// white balance it was shot with. Its pixels are a smooth photograph-like
// pattern, the same for the same seed, so that decoders can be compared.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dng {

struct Options {
  int width = 64, height = 48;
  std::string make = "Vardotest";
  std::string model = "Sensor One";
  uint32_t seed = 1;
  int orientation = 1;
  // DefaultScale (tag 50718): the horizontal and vertical scale that makes
  // the pixels square; written only when not 1 x 1.
  double scaleX = 1.0, scaleY = 1.0;
  // AsShotNeutral (tag 50728): the camera's white balance as the red, green
  // and blue values of a neutral grey.
  double neutral[3] = {0.5, 1.0, 0.7};
  // WhiteLevel (tag 50717): the raw value of full light; above the 12-bit
  // samples' 4095 it leaves the decoder's white balance headroom.
  uint32_t whiteLevel = 4095;
};

namespace detail {
struct Entry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> data;  // the values in Intel order
};
inline void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }
inline Entry Shorts(uint16_t tag, std::initializer_list<uint32_t> xs) {
  Entry e{tag, 3, uint32_t(xs.size()), {}};
  for (uint32_t x : xs) Put16(e.data, x);
  return e;
}
inline Entry Longs(uint16_t tag, std::initializer_list<uint32_t> xs) {
  Entry e{tag, 4, uint32_t(xs.size()), {}};
  for (uint32_t x : xs) Put32(e.data, x);
  return e;
}
inline Entry Bytes(uint16_t tag, std::initializer_list<uint32_t> xs) {
  Entry e{tag, 1, uint32_t(xs.size()), {}};
  for (uint32_t x : xs) e.data.push_back(uint8_t(x));
  return e;
}
inline Entry Ascii(uint16_t tag, const std::string& s) {
  Entry e{tag, 2, uint32_t(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
  e.data.push_back(0);
  return e;
}
// Rationals (type 5) or signed rationals (type 10) with denominator 10000.
inline Entry Rationals(uint16_t tag, uint16_t type, std::initializer_list<double> xs) {
  Entry e{tag, type, uint32_t(xs.size()), {}};
  for (double x : xs) {
    Put32(e.data, uint32_t(int32_t(std::lround(x * 10000))));
    Put32(e.data, 10000);
  }
  return e;
}
}  // namespace detail

// The mosaic value at (x, y): 12-bit, smooth with a little grain.
inline uint16_t Sample(const Options& o, int x, int y) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ o.seed * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  const int grain = int((h >> 24) & 31) - 16;
  const double u = double(x) / o.width, v = double(y) / o.height;
  const int channel = (y & 1) * 2 + (x & 1);  // 0 red, 1 and 2 green, 3 blue
  const double base = 1400 + 900 * std::sin(6.0 * u + 2.0 * v + channel) + 700 * std::cos(4.0 * v - 3.0 * u);
  return uint16_t(std::clamp(int(base) + grain + (channel == 3 ? 300 : 0), 0, 4095));
}

inline std::vector<uint8_t> Build(const Options& o) {
  using namespace detail;
  const uint32_t dataBytes = uint32_t(o.width) * uint32_t(o.height) * 2;
  std::vector<Entry> e = {
      Longs(254, {0}),
      Longs(256, {uint32_t(o.width)}),
      Longs(257, {uint32_t(o.height)}),
      Shorts(258, {16}),
      Shorts(259, {1}),
      Shorts(262, {32803}),
      Ascii(271, o.make),
      Ascii(272, o.model),
      Longs(273, {0}),  // filled in below
      Shorts(274, {uint32_t(o.orientation)}),
      Shorts(277, {1}),
      Longs(278, {uint32_t(o.height)}),
      Longs(279, {dataBytes}),
      Shorts(284, {1}),
      Shorts(33421, {2, 2}),
      Bytes(33422, {0, 1, 1, 2}),
      Bytes(50706, {1, 4, 0, 0}),
      Bytes(50707, {1, 1, 0, 0}),
      Ascii(50708, o.make + " " + o.model),
      Longs(50717, {o.whiteLevel}),
      Rationals(50721, 10, {0.8, -0.25, -0.05, -0.3, 1.1, 0.2, -0.05, 0.15, 0.6}),
      Rationals(50728, 5, {o.neutral[0], o.neutral[1], o.neutral[2]}),
      Shorts(50778, {21}),
  };
  if (o.scaleX != 1.0 || o.scaleY != 1.0) {
    const auto at = std::find_if(e.begin(), e.end(), [](const Entry& x) { return x.tag > 50718; });
    e.insert(at, Rationals(50718, 5, {o.scaleX, o.scaleY}));
  }
  // Layout: header, directory, out-of-line values, pixel data.
  const uint32_t dirSize = 2 + 12 * uint32_t(e.size()) + 4;
  uint32_t extra = 8 + dirSize;
  std::vector<uint32_t> where(e.size(), 0);
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].data.size() > 4) {
      where[i] = extra;
      extra += uint32_t((e[i].data.size() + 1) & ~size_t(1));
    }
  const uint32_t dataOffset = extra;
  for (auto& x : e)
    if (x.tag == 273) x.data = {uint8_t(dataOffset), uint8_t(dataOffset >> 8), uint8_t(dataOffset >> 16), uint8_t(dataOffset >> 24)};

  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  Put16(out, uint32_t(e.size()));
  for (size_t i = 0; i < e.size(); ++i) {
    Put16(out, e[i].tag);
    Put16(out, e[i].type);
    Put32(out, e[i].count);
    if (e[i].data.size() > 4) {
      Put32(out, where[i]);
    } else {
      std::vector<uint8_t> v = e[i].data;
      v.resize(4, 0);
      out.insert(out.end(), v.begin(), v.end());
    }
  }
  Put32(out, 0);
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].data.size() > 4) {
      out.insert(out.end(), e[i].data.begin(), e[i].data.end());
      if (e[i].data.size() & 1) out.push_back(0);
    }
  out.reserve(out.size() + dataBytes);
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) Put16(out, Sample(o, x, y));
  return out;
}

}  // namespace dng
