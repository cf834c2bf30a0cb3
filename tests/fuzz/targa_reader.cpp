// libFuzzer target for the Targa reader, with and without the alpha channel.
#include "imageio/targa_codec.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool noAlpha = size > 0 && (data[size - 1] & 1);
  FuzzDecode(data, size, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIEProgressRec& r) {
    DecodeTGA(s, b, p, r, paramsOnly, noAlpha);
  });
  return 0;
}
