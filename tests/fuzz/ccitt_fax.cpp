// libFuzzer target for the CCITT fax decoders: three leading bytes choose the
// scheme, the fill order and the row width; the rest are coded rows, decoded
// as a strip of up to 64 rows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/ccitt_fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int scheme = data[0] % 4;
  const int fillOrder = (data[0] & 4) ? 2 : 1;
  const bool eolMode = (data[0] & 8) != 0;
  const int width = 1 + ((data[1] << 8 | data[2]) % 4000);
  const std::vector<uint8_t> coded(data + 3, data + size);
  const int64_t n = int64_t(coded.size());
  std::vector<uint8_t> row(size_t((width + 7) / 8)), reference(row.size(), 0xFF);
  int64_t pos = 0;
  unsigned sum = 0;
  for (int y = 0; y < 64; ++y) {
    switch (scheme) {
      case 0: {
        const int64_t at = pos / 8 < n ? pos / 8 : n;
        pos = 8 * (at + CCITTHuffmanDecodeRow(row.data(), coded.data() + at, n - at, fillOrder, width));
        break;
      }
      case 1: pos = CCITTG3DecodeRow(row.data(), coded.data(), n, fillOrder, pos, width); break;
      default:
        pos = CCITT2DDecodeRow(row.data(), coded.data(), n, eolMode || scheme == 2, fillOrder, pos, reference.data(),
                               width);
        break;
    }
    for (uint8_t b : row) sum += b;
  }
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
