#pragma once
// Reads the netpbm files (PBM/PGM/PPM raw forms and PAM) that the reference
// decoders of the tests write, and turns a platform bitmap into the same
// red, green, blue(, alpha) samples for comparison.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/bitmap.h"

namespace netpbm {

struct Image {
  int width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<uint16_t> samples;  // depth samples per pixel, rows top to bottom
  bool Valid() const { return width > 0 && height > 0 && samples.size() == size_t(width) * height * depth; }
  uint16_t At(int x, int y, int c) const { return samples[(size_t(y) * width + x) * depth + c]; }
};

inline Image Parse(const std::vector<uint8_t>& b) {
  Image im;
  if (b.size() < 3 || b[0] != 'P') return im;
  const char kind = char(b[1]);
  size_t at = 2;
  auto token = [&]() {
    std::string t;
    for (;;) {
      while (at < b.size() && std::isspace(b[at])) ++at;
      if (at < b.size() && b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
        continue;
      }
      break;
    }
    while (at < b.size() && !std::isspace(b[at])) t.push_back(char(b[at++]));
    return t;
  };
  if (kind == '7') {
    for (std::string t = token(); !t.empty() && t != "ENDHDR"; t = token()) {
      if (t == "WIDTH") im.width = std::stoi(token());
      else if (t == "HEIGHT") im.height = std::stoi(token());
      else if (t == "DEPTH") im.depth = std::stoi(token());
      else if (t == "MAXVAL") im.maxval = std::stoi(token());
      else if (t == "TUPLTYPE") token();
    }
  } else if (kind == '4' || kind == '5' || kind == '6') {
    im.width = std::stoi(token());
    im.height = std::stoi(token());
    im.maxval = kind == '4' ? 1 : std::stoi(token());
    im.depth = kind == '6' ? 3 : 1;
  } else {
    return Image{};
  }
  ++at;  // the single white space after the header
  const size_t n = size_t(im.width) * im.height * im.depth;
  if (kind == '4') {
    const size_t rowBytes = (size_t(im.width) + 7) / 8;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const size_t i = at + y * rowBytes + x / 8;
        if (i >= b.size()) return Image{};
        im.samples.push_back((b[i] >> (7 - x % 8)) & 1 ? 0 : 1);  // 1 is black
      }
    return im;
  }
  const int bytes = im.maxval > 255 ? 2 : 1;
  if (b.size() < at + n * bytes) return Image{};
  im.samples.resize(n);
  for (size_t i = 0; i < n; ++i)
    im.samples[i] = bytes == 2 ? uint16_t(b[at + 2 * i] << 8 | b[at + 2 * i + 1]) : b[at + i];
  return im;
}

// Runs a command that writes a netpbm file to `out` and reads it.
inline Image Run(const std::string& command, const std::filesystem::path& out) {
  std::filesystem::remove(out);
  if (testsupport::RunCommand(command + " > '" + out.string() + "' 2>/dev/null") != 0) return Image{};
  std::ifstream in(out, std::ios::binary);
  return Parse(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}));
}

// Red, green and blue of every pixel of a reference image scaled to 8 bits
// the way the readers scale (v x 255 / maxval, truncated); grey repeated.
inline std::vector<uint8_t> Rgb8(const Image& im) {
  std::vector<uint8_t> out;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int k = im.depth >= 3 ? c : 0;
        out.push_back(uint8_t(uint32_t(im.At(x, y, k)) * 255 / uint32_t(im.maxval)));
      }
  return out;
}

// The same samples of a bitmap (any pixel format).
inline std::vector<uint8_t> Rgb8(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      out.insert(out.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  return out;
}

// The 4th bytes of a 32-bit bitmap, row by row.
inline std::vector<uint8_t> Alpha8(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.ScanLine(y)[4 * x + 3]);
  return out;
}

// Largest difference of two sample lists (999 when their sizes differ).
inline int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 999;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

}  // namespace netpbm
