// libFuzzer target for the wireless bitmap reader.
#include "imageio/wbmp_codec.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecode(data, size, DecodeWBMP);
  return 0;
}
