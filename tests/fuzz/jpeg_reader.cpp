// libFuzzer target: the JPEG reader on arbitrary bytes (pixels, metadata, EXIF).
#include <cstddef>
#include <cstdint>

#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  TIOParamsVals p;
  p.JPEG_SCALE = size > 0 ? uint8_t(1 + data[0] % 4) : 1;  // exercise the scaled decoders
  TIEBitmap b;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  // As the file loaders read: a file whose data ends early may be read again
  // as the rows its data reaches.
  DecodeJpeg(s, nullptr, b, p, rec, true, false, true, false, false, true);
  return 0;
}
