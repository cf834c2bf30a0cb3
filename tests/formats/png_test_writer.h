#pragma once
// Makes PNG files for the tests straight through libpng, with the chunks a
// test needs (palette, transparency, background, gamma, texts, 16-bit
// samples, interlace), and reads PNG files back through libpng's own
// simplified reader as 8-bit RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pngtest {

struct Spec {
  int width = 1, height = 1, bitDepth = 8, colorType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<std::vector<uint8_t>> rows;  // packed samples as PNG stores them (big-endian 16-bit)
  std::vector<png_color> palette;
  std::vector<uint8_t> trnsAlpha;  // palette transparency
  bool hasTrnsColour = false;
  png_color_16 trnsColour{};
  bool hasBackground = false;
  png_color_16 background{};
  double gamma = 0;  // 0: no gAMA chunk
  std::vector<std::pair<std::string, std::string>> texts;
  // The kind of chunk every text goes into (tEXt, zTXt or iTXt, plain or
  // compressed).
  int textCompression = PNG_TEXT_COMPRESSION_NONE;
};

inline std::vector<uint8_t> Write(const Spec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trnsAlpha.empty()) png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
  if (s.hasTrnsColour) png_set_tRNS(png, info, nullptr, 0, &s.trnsColour);
  if (s.hasBackground) png_set_bKGD(png, info, &s.background);
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  std::vector<png_text> texts;
  for (const auto& [k, v] : s.texts) {
    png_text t{};
    t.compression = s.textCompression;
    t.key = const_cast<char*>(k.c_str());
    t.text = const_cast<char*>(v.c_str());
    t.text_length = v.size();
    texts.push_back(t);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
  png_write_info(png, info);
  if (s.interlaced) png_set_interlace_handling(png);
  std::vector<png_bytep> rows;
  for (const auto& r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // R, G, B, A
  std::string error;
};

inline Rgba ReadRgba(const std::vector<uint8_t>& file) {
  Rgba r;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    r.error = image.message;
    return r;
  }
  image.format = PNG_FORMAT_RGBA;
  r.width = int(image.width);
  r.height = int(image.height);
  r.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, r.pixels.data(), 0, nullptr)) r.error = image.message;
  png_image_free(&image);
  return r;
}

// The IHDR fields of a PNG file: bit depth and colour type.
inline std::pair<int, int> DepthAndColourType(const std::vector<uint8_t>& file) {
  if (file.size() < 26) return {-1, -1};
  return {file[24], file[25]};
}

inline bool HasChunk(const std::vector<uint8_t>& file, const char* type) {
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t len = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], type, 4) == 0) return true;
    at += 12 + size_t(len);
  }
  return false;
}

}  // namespace pngtest
