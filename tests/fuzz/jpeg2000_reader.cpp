// libFuzzer target for the JPEG 2000 reader: JP2 files and code streams
// through OpenJPEG and our stream callbacks and conversions.
#include "imageio/jpeg2000_codec.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecode(data, size, DecodeJ2000);
  return 0;
}
