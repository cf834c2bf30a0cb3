// libFuzzer target for the TIFF LZW decoder: the first byte chooses the row
// length, the rest is a strip's coded bytes, decoded row by row to its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/tiff_lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int rowLength = 1 + data[0] * 3;
  // A copy of exactly the coded bytes: a read past them is seen by the sanitizer.
  const std::vector<uint8_t> coded(data + 1, data + size);
  void* state = nullptr;
  unsigned sum = 0;
  for (int row = 0; row < 100000; ++row) {
    const uint8_t* r = TIFFLZWDecompress(coded.data(), int64_t(coded.size()), rowLength, state);
    if (r == nullptr) break;
    for (int i = 0; i < rowLength; ++i) sum += r[i];
  }
  TIFFLZWDecompress(nullptr, 0, 0, state);
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
