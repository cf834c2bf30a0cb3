// libFuzzer target: the Photoshop reader, directly and through its format
// registry read routine (preview and full).
// The input layout is described in tests/formats/reader_fuzz_inputs.h.
#include <cstddef>
#include <cstdint>

#include "../formats/reader_fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinputs::Photoshop(data, size);
  return 0;
}
