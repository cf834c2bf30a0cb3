#pragma once
// Pictures as plain 8-bit RGBA for the reference tests of the PNG, GIF and
// icon codecs: what our readers give, what the Debian tools give (PAM files of
// any tuple type and maxval, several in one file), and a comparison that says
// where two pictures part.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imaging/ie_bitmap.h"

namespace rgba {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> data;  // red, green, blue, alpha; rows from the top
  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* At(int x, int y) { return &data[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
  const uint8_t* At(int x, int y) const { return &data[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

inline Picture FromBitmap(TIEBitmap& b) {
  Picture p{b.GetWidth(), b.GetHeight(), {}};
  p.data.resize(size_t(p.width) * size_t(p.height) * 4);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const TIERGB c = b.GetPixelAsRGB(x, y);
      uint8_t* o = p.At(x, y);
      o[0] = c.r, o[1] = c.g, o[2] = c.b;
      o[3] = b.HasAlphaChannel() ? b.GetAlphaAt(x, y) : 255;
    }
  return p;
}

inline void WritePam(const Picture& p, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(p.data.data()), std::streamsize(p.data.size()));
}

// Every picture of a file of PAM, PPM and PGM pictures back to back.
inline std::vector<Picture> ReadNetpbm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Picture> out;
  std::string magic;
  while (in >> magic) {
    Picture p;
    int depth = 0, maxval = 0;
    std::string tuple;
    if (magic == "P7") {
      std::string key;
      while (in >> key && key != "ENDHDR") {
        if (key == "WIDTH") in >> p.width;
        else if (key == "HEIGHT") in >> p.height;
        else if (key == "DEPTH") in >> depth;
        else if (key == "MAXVAL") in >> maxval;
        else if (key == "TUPLTYPE") in >> tuple;
        else std::getline(in, key);
      }
    } else if (magic == "P6" || magic == "P5") {
      in >> p.width >> p.height >> maxval;
      depth = magic == "P6" ? 3 : 1;
    } else {
      break;
    }
    in.get();
    if (p.width <= 0 || p.height <= 0 || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535) break;
    const int bytes = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> raw(size_t(p.width) * p.height * depth * bytes);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    p.data.resize(size_t(p.width) * p.height * 4);
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
      int v[4] = {0, 0, 0, maxval};
      for (int c = 0; c < depth; ++c) {
        const size_t at = (i * depth + c) * bytes;
        v[c] = bytes == 2 ? (raw[at] << 8 | raw[at + 1]) : raw[at];
      }
      auto to8 = [&](int x) { return uint8_t((x * 255 + maxval / 2) / maxval); };
      uint8_t* o = &p.data[i * 4];
      if (depth <= 2) {
        o[0] = o[1] = o[2] = to8(v[0]);
        o[3] = depth == 2 ? to8(v[1]) : 255;
      } else {
        o[0] = to8(v[0]), o[1] = to8(v[1]), o[2] = to8(v[2]);
        o[3] = depth == 4 ? to8(v[3]) : 255;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// ImageMagick's reading of one picture ("file[frame]" selects a frame).
inline Picture ImageMagick(const std::string& source, const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "im.pam";
  std::filesystem::remove(out);
  if (testsupport::RunCommand("convert-im6.q16 '" + source + "' -depth 8 " + Quote(out) + " 2>/dev/null") != 0) return {};
  const std::vector<Picture> all = ReadNetpbm(out);
  return all.empty() ? Picture{} : all.front();
}

// "" when both have the same size and every channel lies within tolerance;
// with colourWhereVisible, colours count only where the first has alpha above 0.
inline std::string Compare(const Picture& a, const Picture& b, int tolerance, bool colourWhereVisible = false) {
  if (a.width != b.width || a.height != b.height)
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      const int first = colourWhereVisible && p[3] == 0 ? 3 : 0;
      for (int c = first; c < 4; ++c)
        if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
          std::ostringstream s;
          s << "at " << x << "," << y << " channel " << c << ": " << int(p[c]) << " against " << int(q[c]);
          return s.str();
        }
    }
  return "";
}

}  // namespace rgba
