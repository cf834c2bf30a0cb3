// libFuzzer target for the PCX reader and the DCX container: any bytes as one
// PCX picture and as a DCX file (the page chosen by the last byte).
#include "imageio/dcx_codec.h"
#include "imageio/pcx_codec.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecode(data, size, ReadPCXStream);
  FuzzDecode(data, size, DecodeDCX, [&](TIOParamsVals& p) { p.DCX_IMAGEINDEX = size ? data[size - 1] % 4 : 0; });
  return 0;
}
