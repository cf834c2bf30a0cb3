// libFuzzer target for the BMP reader: any bytes, as a file and as a bare DIB,
// with and without the native palette layout.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageio/bmp_codec.h"
#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "touch_rows.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, bool noFileHeader, bool native) {
  // The program's own limits hold: -rss_limit_mb and -timeout catch a small
  // input that costs much.
  TMemoryStream stream;
  stream.Write(data, int64_t(size));
  stream.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.ISNATIVEPIXELFORMAT = native;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  std::unique_ptr<TIEMask> mask;
  DecodeBMP(stream, bitmap, 0, false, mask, noFileHeader, false, progress, params);
  IECopyMaskToAlpha(bitmap, mask.get());
  if (!aborted && !bitmap.IsEmpty()) TouchRows(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool native = size > 0 && (data[size - 1] & 1);
  ReadOnce(data, size, false, native);
  ReadOnce(data, size, true, !native);
  return 0;
}
