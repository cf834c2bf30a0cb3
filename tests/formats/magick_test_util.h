#pragma once
// Reads a picture file through ImageMagick as 8-bit RGBA, for the reference
// tests; and writes raw RGBA pixels into a file of ImageMagick's making.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace magick {

inline const char* kConvert = "convert-im6.q16";
inline const char* kIdentify = "identify-im6.q16";

inline bool Available() { return testsupport::HaveTool(kConvert) && testsupport::HaveTool(kIdentify); }

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint32_t At(int x, int y) const {  // 0xAABBGGRR-free: red, green, blue packed as TColor, alpha on top
    const size_t i = 4 * (size_t(y) * size_t(width) + size_t(x));
    return pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16 | uint32_t(pixels[i + 3]) << 24;
  }
};

// The first frame of a file; width 0 when ImageMagick could not read it.
// Targa files are turned upright: ImageMagick keeps a Targa file's row order
// as an orientation tag rather than applying it.
inline Rgba Read(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  const std::string orient = ext == ".tga" ? " -auto-orient" : "";
  Rgba r;
  std::string size;
  if (testsupport::RunCommand(std::string(kIdentify) + " -format '%w %h\\n' '" + file.string() + "[0]'", &size) != 0)
    return r;
  std::istringstream(size) >> r.width >> r.height;
  const std::filesystem::path raw = file.string() + ".rgba";
  if (testsupport::RunCommand(std::string(kConvert) + " '" + file.string() + "[0]'" + orient + " -depth 8 'rgba:" +
                              raw.string() + "'") != 0)
    return Rgba{};
  std::ifstream in(raw, std::ios::binary);
  r.pixels.assign(std::istreambuf_iterator<char>(in), {});
  if (r.pixels.size() != 4 * size_t(r.width) * size_t(r.height)) return Rgba{};
  return r;
}

// Writes RGBA pixels as a file in the format of its extension, with extra
// ImageMagick options (for example "-type Palette" or "-compress RLE").
inline bool Write(const std::vector<uint8_t>& rgba, int width, int height, const std::filesystem::path& file,
                  const std::string& options = "") {
  const std::filesystem::path raw = file.string() + ".in.rgba";
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
  }
  return testsupport::RunCommand(std::string(kConvert) + " -size " + std::to_string(width) + "x" +
                                 std::to_string(height) + " -depth 8 'rgba:" + raw.string() + "' " + options + " '" +
                                 file.string() + "'") == 0;
}

}  // namespace magick
