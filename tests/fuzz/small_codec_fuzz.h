#pragma once
// Shared steps of the fuzz targets of the single-picture codecs: the
// parameters are read first, then the picture is decoded with the program's
// own limits (a small input that costs much memory or time is what the
// fuzzer's -rss_limit_mb and -timeout are there to catch); every row of a
// decoded picture is then read.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "touch_rows.h"

using TFuzzReader = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, bool paramsOnly, TIEProgressRec&)>;

inline void FuzzDecode(const uint8_t* data, size_t size, const TFuzzReader& read,
                       const std::function<void(TIOParamsVals&)>& setup = {}) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, int64_t(size));
  TIOParamsVals params;
  if (setup) setup(params);
  TIEBitmap bitmap;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  stream.SetPosition(0);
  read(stream, bitmap, params, true, progress);
  if (aborted) return;
  stream.SetPosition(0);
  read(stream, bitmap, params, false, progress);
  if (aborted || bitmap.IsEmpty()) return;
  TouchRows(bitmap);
}
