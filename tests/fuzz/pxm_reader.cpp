// libFuzzer target for the portable bitmap, greymap and pixmap reader, with
// and without the native 48-bit layout, and for its content test.
#include "imageio/pxm_codec.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool native = size > 0 && (data[size - 1] & 1);
  FuzzDecode(data, size, DecodePXM, [&](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = native; });
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  DetectPXM(s);
  return 0;
}
