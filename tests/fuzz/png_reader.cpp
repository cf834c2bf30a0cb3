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

// Width x height of the header chunk, 0 when the bytes are too short to say.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  auto be32 = [&](size_t p) { return uint32_t(data[p]) << 24 | data[p + 1] << 16 | data[p + 2] << 8 | data[p + 3]; };
  return uint64_t(be32(16)) * uint64_t(be32(20));
}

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
  // The reader takes pictures up to the shared limit; the fuzzer keeps to
  // small ones so that it spends its time on the parsing.
  if (DeclaredPixels(data, size) > (uint64_t(1) << 20)) return 0;
  const bool native = size > 0 && (data[size - 1] & 1);
  ReadOnce(data, size, native, false);
  ReadOnce(data, size, !native, true);
  return 0;
}
