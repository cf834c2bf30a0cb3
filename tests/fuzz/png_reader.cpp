// libFuzzer target for the PNG reader: any bytes, with and without the native
// 8-bit layouts, pixels and parameters only.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentries::PngReader(data, size);
  return 0;
}
