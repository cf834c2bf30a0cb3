// libFuzzer target for the TIFF reader: any bytes as a TIFF, first page and
// second page, natively or as 24-bit colour, and what was read written again.
#include <cstddef>
#include <cstdint>

#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/tiff_reader.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "touch_rows.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, int page, bool native) {
  TIEMemStream stream(data, int64_t(size));
  TIOParamsVals params;
  params.TIFF_IMAGEINDEX = page;
  params.ISNATIVEPIXELFORMAT = native;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  int pages = 0;
  // Pictures the reader accepts may be as large as the shared limit; the
  // fuzzer keeps to small ones so that it spends its time on the parsing.
  TIEBitmap bitmap;
  DecodeTIFF(&bitmap, stream, pages, false, false, true, true, progress, &params);
  if (aborted || int64_t(params.WIDTH) * params.HEIGHT > (int64_t(1) << 18)) return;
  stream.SetPosition(0);
  DecodeTIFF(&bitmap, stream, pages, false, false, true, false, progress, &params);
  if (aborted || bitmap.IsEmpty()) return;
  TouchRows(bitmap);
  TMemoryStream out;
  bool writeAborted = false;
  TIEProgressRec writeProgress;
  writeProgress.Aborting = &writeAborted;
  EncodeTIFF(out, false, &bitmap, writeProgress, params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = (IEInitialize(), true);
  (void)initialized;
  const bool native = size > 0 && (data[size - 1] & 1);
  ReadOnce(data, size, 0, native);
  ReadOnce(data, size, 1, !native);
  return 0;
}
