// libFuzzer target for the PNG reader: any bytes, with and without the native
// 8-bit layouts, pixels and parameters only.
#include <cstddef>
#include <cstdint>

#include "imageio/io_params.h"
#include "imageio/png_codec.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "touch_rows.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, bool native, bool paramsOnly) {
  TMemoryStream stream;
  stream.Write(data, int64_t(size));
  stream.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.ISNATIVEPIXELFORMAT = native;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  DecodePNG(stream, bitmap, params, paramsOnly, progress);
  if (!aborted && !bitmap.IsEmpty()) TouchRows(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool native = size > 0 && (data[size - 1] & 1);
  ReadOnce(data, size, native, false);
  ReadOnce(data, size, !native, true);
  return 0;
}
