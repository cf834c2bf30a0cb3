// libFuzzer target: the run-length decoders and the Targa encoder.
// The input layout is described in tests/formats/reader_fuzz_inputs.h.
#include <cstddef>
#include <cstdint>

#include "../formats/reader_fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A write past the target is a finding like a crash.
  if (!fuzzinputs::RunLength(data, size)) __builtin_trap();
  return 0;
}
