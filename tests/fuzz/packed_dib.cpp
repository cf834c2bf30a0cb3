// libFuzzer target for packed DIBs and YUV frames: the first bytes are the
// header block, the rest (split at a byte the fuzzer chooses) optionally the
// caller's separate pixel data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/packed_dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t split = data[0] % 2 == 0 ? size : 1 + (size_t(data[0]) * (size - 1)) / 255;
  std::span<const uint8_t> dib(data + 1, split - 1);
  std::span<const uint8_t> bits(data + split, size - split);

  TIEDibLayout layout;
  if (!ParseDIBHeader(dib, bits, layout)) return 0;
  TIEBitmap bitmap;
  if (DecodeDIBFrame(dib, bitmap, bits) > 0) {
    // Every row is read, so a row the decoder left unfilled shows up under
    // the sanitizers.
    unsigned sum = 0;
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      for (int i = 0; i < bitmap.GetRowLength(); ++i) sum += row[i];
    }
    if (sum == 0xFFFFFFFFu) return 1;
  }
  TIEDibbitmap dibbitmap;
  DrawDIBToDibbitmap(dib, dibbitmap, bits);
  return 0;
}
