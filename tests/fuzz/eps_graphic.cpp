// libFuzzer target: the EPS preview reader.
// The input layout is described in tests/formats/reader_fuzz_inputs.h.
#include <cstddef>
#include <cstdint>

#include "../formats/reader_fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinputs::EPSGraphic(data, size);
  return 0;
}
