// libFuzzer target for the CCITT fax decoders (input layout in
// codec_fuzz_entries.h).
#include <cstddef>
#include <cstdint>

#include "codec_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentries::CcittFax(data, size);
  return 0;
}
