// libFuzzer target: the family's PNG reader.
// The input layout is described in tests/formats/reader_fuzz_inputs.h.
#include <cstddef>
#include <cstdint>

#include "../formats/reader_fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinputs::PNGGraphic(data, size);
  return 0;
}
