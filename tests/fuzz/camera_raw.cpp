// libFuzzer target for the camera-raw reader: any bytes through the content
// test, the parameter read and the full decode.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentries::CameraRaw(data, size);
  return 0;
}
