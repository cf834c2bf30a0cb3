// libFuzzer target for the JPEG 2000 reader: JP2 files and code streams
// through OpenJPEG and our stream callbacks and conversions. One thread:
// starting the library's workers for every input would cost more than the
// decoding of a small picture.
#include "imageio/jpeg2000_codec.h"
#include "platform/parallel.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TParallelLimit one(1);
  FuzzDecode(data, size, DecodeJ2000);
  return 0;
}
