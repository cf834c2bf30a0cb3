#pragma once
// Windows metafiles made in code: a placeable WMF and an EMF holding filled
// rectangles and ellipses on a page of a given size in pixels (96 to the inch).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace metafile {

struct Shape {
  bool ellipse = false;
  int left, top, right, bottom;
  uint32_t colour;  // 0x00BBGGRR
};

namespace detail {
inline void P16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
inline void P32(std::vector<uint8_t>& v, uint32_t x) { P16(v, x & 0xFFFF), P16(v, x >> 16); }
}  // namespace detail

// The page of a placeable WMF in logical units (96 to the inch): the
// header's box and the window the records set.
struct WmfPage {
  int left, top, right, bottom;
  int orgX, orgY, extX, extY;
};

// A placeable WMF of width x height pixels: a null pen, then each shape filled with its own brush.
inline std::vector<uint8_t> Wmf(int width, int height, const std::vector<Shape>& shapes);

// A placeable WMF on the given page; shapes are in logical units.
inline std::vector<uint8_t> Wmf(const WmfPage& page, const std::vector<Shape>& shapes) {
  using namespace detail;
  std::vector<uint8_t> rec;  // the records after the header
  auto record = [&](uint16_t function, std::initializer_list<uint32_t> words16) {
    P32(rec, uint32_t(3 + words16.size()));
    P16(rec, function);
    for (uint32_t w : words16) P16(rec, w);
  };
  record(0x020B, {uint32_t(page.orgY) & 0xFFFF, uint32_t(page.orgX) & 0xFFFF});  // SetWindowOrg
  record(0x020C, {uint32_t(page.extY) & 0xFFFF, uint32_t(page.extX) & 0xFFFF});  // SetWindowExt
  record(0x02FA, {5, 0, 0, 0, 0});                         // CreatePenIndirect: PS_NULL
  record(0x012D, {0});                                     // SelectObject 0
  uint16_t objects = 1;
  for (const Shape& s : shapes) {
    record(0x02FC, {0, s.colour & 0xFFFF, s.colour >> 16, 0});  // CreateBrushIndirect: solid
    record(0x012D, {objects});                                   // SelectObject
    record(s.ellipse ? 0x0418 : 0x041B, {uint32_t(s.bottom) & 0xFFFF, uint32_t(s.right) & 0xFFFF,
                                         uint32_t(s.top) & 0xFFFF, uint32_t(s.left) & 0xFFFF});
    record(0x01F0, {objects});                                   // DeleteObject
    ++objects;
  }
  record(0x0000, {});  // EOF
  std::vector<uint8_t> out;
  // Placeable header with its checksum.
  std::vector<uint8_t> ph;
  P32(ph, 0x9AC6CDD7u);
  P16(ph, 0);
  P16(ph, uint32_t(page.left) & 0xFFFF), P16(ph, uint32_t(page.top) & 0xFFFF);
  P16(ph, uint32_t(page.right) & 0xFFFF), P16(ph, uint32_t(page.bottom) & 0xFFFF);
  P16(ph, 96);
  P32(ph, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(ph[i] | (ph[i + 1] << 8));
  P16(ph, sum);
  out = ph;
  const uint32_t words = uint32_t((18 + rec.size()) / 2);
  P16(out, 1), P16(out, 9), P16(out, 0x0300);
  P32(out, words);
  P16(out, objects);
  P32(out, 8);  // the longest record in words
  P16(out, 0);
  out.insert(out.end(), rec.begin(), rec.end());
  return out;
}

inline std::vector<uint8_t> Wmf(int width, int height, const std::vector<Shape>& shapes) {
  return Wmf(WmfPage{0, 0, width, height, 0, 0, width, height}, shapes);
}

// An EMF whose frame is width x height pixels at 96 to the inch, with the
// shapes filled by their brushes and outlined by the null pen.
// frameScale > 1 stretches the frame (not the bounds) by that factor, as
// damage to the header would.
inline std::vector<uint8_t> Emf(int width, int height, const std::vector<Shape>& shapes, int frameScale = 1) {
  using namespace detail;
  std::vector<uint8_t> rec;
  uint32_t count = 0;
  auto record = [&](uint32_t type, std::initializer_list<uint32_t> dwords) {
    P32(rec, type);
    P32(rec, uint32_t(8 + 4 * dwords.size()));
    for (uint32_t d : dwords) P32(rec, d);
    ++count;
  };
  record(37, {0x80000008u});  // SelectObject NULL_PEN
  uint32_t handle = 1;
  for (const Shape& s : shapes) {
    record(39, {handle, 0, s.colour, 0});  // CreateBrushIndirect
    record(37, {handle});
    record(s.ellipse ? 42 : 43, {uint32_t(s.left), uint32_t(s.top), uint32_t(s.right), uint32_t(s.bottom)});
    record(40, {handle});  // DeleteObject
    ++handle;
  }
  record(14, {0, 16, 20});  // EOF
  ++count;  // the header
  std::vector<uint8_t> out;
  P32(out, 1);
  P32(out, 88);
  P32(out, 0), P32(out, 0), P32(out, uint32_t(width - 1)), P32(out, uint32_t(height - 1));  // bounds
  P32(out, 0), P32(out, 0);
  P32(out, uint32_t((int64_t(width) * frameScale * 2540 + 48) / 96));  // frame, 0.01 mm
  P32(out, uint32_t((int64_t(height) * frameScale * 2540 + 48) / 96));
  P32(out, 0x464D4520u);
  P32(out, 0x10000);
  P32(out, uint32_t(88 + rec.size()));
  P32(out, count);
  P16(out, uint32_t(handle)), P16(out, 0);
  P32(out, 0), P32(out, 0), P32(out, 0);
  P32(out, 960), P32(out, 960);  // reference device: 960 x 960 pixels
  P32(out, 254), P32(out, 254);  // of 254 x 254 mm (96 to the inch)
  out.insert(out.end(), rec.begin(), rec.end());
  return out;
}

}  // namespace metafile
