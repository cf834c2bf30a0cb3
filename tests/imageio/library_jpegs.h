#pragma once
// JPEG files written by the library itself (sequential or progressive,
// Huffman or arithmetic coded, with restart markers), and the damage the
// tests of hostile files do to them.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A JPEG written by the library: width x height pixels of noise (or one flat
// grey), colour or grey, sequential or progressive, Huffman or arithmetic coded.
struct LibraryJpegSpec {
  int width, height;
  bool progressive = false, arithmetic = false, grey = false, flat = false;
  int restartRows = 0;  // a restart marker every so many rows of blocks
};
inline std::vector<uint8_t> LibraryJpeg(const LibraryJpegSpec& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &memory, &size);
  c.image_width = JDIMENSION(s.width);
  c.image_height = JDIMENSION(s.height);
  c.input_components = s.grey ? 1 : 3;
  c.in_color_space = s.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (s.progressive) jpeg_simple_progression(&c);
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  c.restart_in_rows = s.restartRows;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(s.width) * size_t(c.input_components), 128);
  uint32_t seed = 12345;
  for (int y = 0; y < s.height; ++y) {
    if (!s.flat)
      for (uint8_t& v : row) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> f(memory, memory + size);
  jpeg_destroy_compress(&c);
  std::free(memory);
  return f;
}

// The same file with its frame header claiming width x height.
inline std::vector<uint8_t> ClaimingSize(std::vector<uint8_t> f, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < f.size(); ++i)
    if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC1 || f[i + 1] == 0xC2 || f[i + 1] == 0xC9 ||
                         f[i + 1] == 0xCA)) {
      f[i + 5] = uint8_t(height >> 8), f[i + 6] = uint8_t(height);
      f[i + 7] = uint8_t(width >> 8), f[i + 8] = uint8_t(width);
      return f;
    }
  ADD_FAILURE() << "no frame header";
  return f;
}

// The file cut at `fraction` of its first scan's coded data.
inline std::vector<uint8_t> CutInFirstScan(std::vector<uint8_t> f, double fraction) {
  size_t at = 2;
  while (at + 4 < f.size() && !(f[at] == 0xFF && f[at + 1] == 0xDA)) at += 2 + size_t(f[at + 2] << 8 | f[at + 3]);
  const size_t start = at + 2 + size_t(f[at + 2] << 8 | f[at + 3]);
  size_t end = start;
  while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0 && (f[end + 1] < 0xD0 || f[end + 1] > 0xD7))) ++end;
  f.resize(start + size_t(double(end - start) * fraction));
  return f;
}

// The file with a quarter of its first restart interval's coded data left
// out: the decoder meets the first restart marker early.
inline std::vector<uint8_t> ShortFirstRestartInterval(std::vector<uint8_t> f) {
  size_t at = 2;
  while (at + 4 < f.size() && !(f[at] == 0xFF && f[at + 1] == 0xDA)) at += 2 + size_t(f[at + 2] << 8 | f[at + 3]);
  const size_t start = at + 2 + size_t(f[at + 2] << 8 | f[at + 3]);
  size_t end = start;
  while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] == 0xD0)) ++end;
  f.erase(f.begin() + long(start + (end - start) / 4), f.begin() + long(start + (end - start) / 2));
  return f;
}

