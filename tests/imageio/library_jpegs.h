#pragma once
// JPEG files written by the library itself (sequential or progressive,
// Huffman or arithmetic coded, with restart markers), and the damage the
// tests of hostile files do to them.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A JPEG written by the library at quality 90: width x height pixels of noise
// (or one flat grey, or a photograph-like picture: smooth colours with a fine
// grain), colour or grey, sequential or progressive, Huffman or arithmetic
// coded.
struct LibraryJpegSpec {
  int width, height;
  bool progressive = false, arithmetic = false, grey = false, flat = false;
  int restartRows = 0;  // a restart marker every so many rows of blocks
  bool photo = false;
  bool scanEach = false;  // sequential, each component in a scan of its own
  bool sky = false;       // a photograph of sky: a smooth gradient, faint clouds, a grain of one level
};

// Row y of the picture of sky.
inline void SkyRow(int width, int height, int y, int components, uint32_t& seed, std::vector<uint8_t>& row) {
  const double v = double(y) / height;
  const double base[3] = {70 + 90 * v, 120 + 70 * v, 215 + 25 * v};
  for (int x = 0; x < width; ++x) {
    seed = seed * 1664525u + 1013904223u;
    const int grain = int(seed >> 30) - 1;
    const double cloud = 12 * std::sin(x * 5.0 / width + v * 3) * std::sin(x * 2.0 / width - v * 7);
    for (int c = 0; c < components; ++c)
      row[size_t(components * x + c)] = uint8_t(std::clamp(int(base[c] + cloud) + grain, 0, 255));
  }
}

// Row y of the photograph-like picture: waves of colour that change slowly
// across the picture, and a grain of a few levels.
inline void PhotoRow(int width, int height, int y, int components, uint32_t& seed, std::vector<uint8_t>& row) {
  static thread_local std::vector<double> across;
  if (across.size() != size_t(width) * 3) {
    across.resize(size_t(width) * 3);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) across[size_t(3 * x + c)] = std::sin(x * (c + 1) * 8.0 / width + c);
  }
  const double v = y * 7.0 / height;
  double scale[3], shift[3];
  for (int c = 0; c < 3; ++c) scale[c] = 70 * std::cos(v + c), shift[c] = 128 + 30 * std::sin(2 * v - c);
  for (int x = 0; x < width; ++x) {
    seed = seed * 1664525u + 1013904223u;
    const int grain = int(seed >> 29) - 4;
    for (int c = 0; c < components; ++c) {
      const double value = shift[c] + scale[c] * across[size_t(3 * x + c)];
      row[size_t(components * x + c)] = uint8_t(std::clamp(int(value) + grain, 0, 255));
    }
  }
}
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
  jpeg_scan_info scans[3] = {};
  if (s.scanEach) {
    for (int i = 0; i < c.num_components; ++i) scans[i] = {1, {i, 0, 0, 0}, 0, 63, 0, 0};
    c.scan_info = scans;
    c.num_scans = c.num_components;
  }
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  c.restart_in_rows = s.restartRows;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(s.width) * size_t(c.input_components), 128);
  uint32_t seed = 12345;
  for (int y = 0; y < s.height; ++y) {
    if (s.sky)
      SkyRow(s.width, s.height, y, c.input_components, seed, row);
    else if (s.photo)
      PhotoRow(s.width, s.height, y, c.input_components, seed, row);
    else if (!s.flat)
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

// The same file with its frame header claiming width x height; empty when
// it has no frame header.
inline std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> f, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < f.size(); ++i)
    if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC1 || f[i + 1] == 0xC2 || f[i + 1] == 0xC9 ||
                         f[i + 1] == 0xCA)) {
      f[i + 5] = uint8_t(height >> 8), f[i + 6] = uint8_t(height);
      f[i + 7] = uint8_t(width >> 8), f[i + 8] = uint8_t(width);
      return f;
    }
  return {};
}
inline std::vector<uint8_t> ClaimingSize(const std::vector<uint8_t>& f, uint16_t width, uint16_t height) {
  std::vector<uint8_t> claiming = WithFrameSize(f, width, height);
  if (claiming.empty()) ADD_FAILURE() << "no frame header";
  return claiming;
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


// The first `fraction` of the file's bytes, as a copy that stopped early
// leaves it.
inline std::vector<uint8_t> FirstPart(const std::vector<uint8_t>& f, double fraction) {
  return std::vector<uint8_t>(f.begin(), f.begin() + long(double(f.size()) * fraction));
}

// The picture as the library decodes it by itself (blue, green, red rows,
// the rows past the end of the data as the library fills them); empty when
// the library gives up.
struct LibraryPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;
  const uint8_t* Row(int y) const { return bgr.data() + size_t(y) * size_t(width) * 3; }
};
inline LibraryPicture LibraryDecode(const std::vector<uint8_t>& f) {
  struct Failure {
    jpeg_error_mgr pub;
    jmp_buf jump;
  } e{};
  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&e.pub);
  e.pub.emit_message = [](j_common_ptr, int) {};
  e.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); };
  LibraryPicture p;
  jpeg_create_decompress(&d);
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&d);
    return LibraryPicture{};
  }
  jpeg_mem_src(&d, f.data(), static_cast<unsigned long>(f.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  p.width = int(d.output_width);
  p.height = int(d.output_height);
  p.bgr.resize(size_t(p.width) * size_t(p.height) * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = p.bgr.data() + size_t(d.output_scanline) * size_t(p.width) * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_destroy_decompress(&d);
  return p;
}

// The first `fraction` of the file's bytes and an end of image: the end of
// the data comes as a marker, not as the end of the file.
inline std::vector<uint8_t> FirstPartWithItsEnd(const std::vector<uint8_t>& f, double fraction) {
  std::vector<uint8_t> part = FirstPart(f, fraction);
  part.insert(part.end(), {0xFF, 0xD9});
  return part;
}

// The first `fraction` of the file's bytes, then `tail` (an end of image,
// zero bytes, restart markers...): what follows the cut is not the data.
inline std::vector<uint8_t> FirstPartThen(const std::vector<uint8_t>& f, double fraction,
                                          const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> part = FirstPart(f, fraction);
  part.insert(part.end(), tail.begin(), tail.end());
  return part;
}
inline std::vector<uint8_t> ZeroBytesThenEnd(size_t zeros) {
  std::vector<uint8_t> tail(zeros, 0);
  tail.insert(tail.end(), {0xFF, 0xD9});
  return tail;
}
// `count` restart markers in their order, then the end of image.
inline std::vector<uint8_t> RestartsThenEnd(size_t count) {
  std::vector<uint8_t> tail;
  for (size_t i = 0; i < count; ++i) tail.insert(tail.end(), {0xFF, uint8_t(0xD0 + i % 8)});
  tail.insert(tail.end(), {0xFF, 0xD9});
  return tail;
}

// The file with the interval of its restart marker segment (DRI) set to
// `interval` MCUs; empty when it has none.
inline std::vector<uint8_t> WithRestartInterval(std::vector<uint8_t> f, uint16_t interval) {
  for (size_t i = 2; i + 5 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xDD) {
      f[i + 4] = uint8_t(interval >> 8), f[i + 5] = uint8_t(interval);
      return f;
    }
  return {};
}
inline int RestartInterval(const std::vector<uint8_t>& f) {
  for (size_t i = 2; i + 5 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xDD) return f[i + 4] << 8 | f[i + 5];
  return 0;
}

// The coded data of a scan that begins (its SOS marker) at `sos`: where the
// marker that ends it stands.
inline size_t ScanDataEnd(const std::vector<uint8_t>& f, size_t sos) {
  size_t at = sos + 2 + size_t(f[sos + 2] << 8 | f[sos + 3]);
  while (at + 1 < f.size() && !(f[at] == 0xFF && f[at + 1] != 0 && f[at + 1] != 0xFF &&
                                (f[at + 1] < 0xD0 || f[at + 1] > 0xD7)))
    ++at;
  return at;
}

// A progressive file of `scans` scans: its last scan (with the tables it
// brings) said again and again before the end of image.
inline std::vector<uint8_t> WithScans(const std::vector<uint8_t>& progressive, int scans) {
  std::vector<size_t> sos;
  for (size_t i = 2; i < progressive.size(); i = ScanDataEnd(progressive, i)) {
    while (i + 1 < progressive.size() && !(progressive[i] == 0xFF && progressive[i + 1] == 0xDA)) ++i;
    if (i + 1 >= progressive.size()) break;
    sos.push_back(i);
  }
  if (sos.size() < 2 || int(sos.size()) > scans) return {};
  const size_t from = ScanDataEnd(progressive, sos[sos.size() - 2]), to = progressive.size() - 2;
  std::vector<uint8_t> f(progressive.begin(), progressive.begin() + long(to));
  for (int i = int(sos.size()); i < scans; ++i) f.insert(f.end(), progressive.begin() + long(from), progressive.begin() + long(to));
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}
