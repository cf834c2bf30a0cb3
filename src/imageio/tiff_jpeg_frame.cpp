#include "imageio/tiff_jpeg_frame.h"

#include <cstddef>

const uint8_t* FindJpegFrameHeader(const std::vector<uint8_t>& d) {
  size_t i = 2;  // after the start of image
  while (i + 4 <= d.size()) {
    if (d[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t m = d[i + 1];
    if (m == 0xFF || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // fill bytes and markers without a length
      i += 2;
      continue;
    }
    const size_t length = size_t(d[i + 2] << 8 | d[i + 3]);
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (length < 8 || i + 2 + length > d.size()) return nullptr;
      const uint8_t* f = d.data() + i + 4;
      return length >= 8 + size_t(f[5]) * 3 ? f : nullptr;
    }
    if (m == 0xDA || m == 0xD9) return nullptr;  // a scan or the end before any frame
    i += 2 + length;
  }
  return nullptr;
}
