// libFuzzer target for the Targa reader, with and without the alpha channel.
#include "imageio/targa_codec.h"
#include "imaging/ie_mask.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool noAlpha = size > 0 && (data[size - 1] & 1);
  FuzzDecode(data, size, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIEProgressRec& r) {
    std::unique_ptr<TIEMask> mask;
    DecodeTGA(s, b, p, r, paramsOnly, mask, noAlpha);
  });
  return 0;
}
