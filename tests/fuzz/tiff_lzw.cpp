// libFuzzer target for the TIFF LZW decoder (input layout in
// codec_fuzz_entries.h).
#include <cstddef>
#include <cstdint>

#include "codec_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentries::TiffLzw(data, size);
  return 0;
}
