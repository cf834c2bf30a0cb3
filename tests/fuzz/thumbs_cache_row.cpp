// libFuzzer target: a damaged row of the thumbnail cache (fields of any type
// and a thumbnail blob of any bytes), looked up and read as the loader does.
#include <cstddef>
#include <cstdint>

#include "thumbs_cache_row_input.h"
#include "imageio/imageio_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!IEInitialized()) IEInitialize();
  TThumb item;
  const bool read = fuzzrow::ReadRow(data, size, item);
  if (!fuzzrow::Sound(read, item)) __builtin_trap();
  return 0;
}
