// libFuzzer target: the GIF class (reading, rendering, drawing and animation).
// The input layout is described in tests/formats/reader_fuzz_inputs.h.
#include <cstddef>
#include <cstdint>

#include "../formats/reader_fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinputs::GIFImage(data, size);
  return 0;
}
