// libFuzzer target for the Canon CIFF heap reader: any bytes as a CRW file.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentries::CrwHeap(data, size);
  return 0;
}
