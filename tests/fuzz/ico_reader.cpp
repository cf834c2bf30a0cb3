// libFuzzer target for the icon and cursor readers: any bytes, every entry
// of the directory (up to four) as an icon and as a cursor.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageio/codec_support.h"
#include "imageio/ico_codec.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "touch_rows.h"

namespace {

void ReadOnce(const uint8_t* data, size_t size, int index, bool cursor, bool noAlpha) {
  TMemoryStream stream;
  stream.Write(data, int64_t(size));
  stream.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.ICO_IMAGEINDEX = index;
  params.CUR_IMAGEINDEX = index;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  std::unique_ptr<TIEMask> mask;
  if (cursor)
    DecodeCUR(stream, bitmap, params, noAlpha, mask, false, progress);
  else
    DecodeICO(stream, bitmap, params, noAlpha, mask, false, progress);
  IECopyMaskToAlpha(bitmap, mask.get());
  if (!aborted && !bitmap.IsEmpty()) TouchRows(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int count = size >= 6 ? (data[4] | data[5] << 8) : 0;
  for (int i = 0; i < count && i < 4; ++i) {
    ReadOnce(data, size, i, false, i & 1);
    ReadOnce(data, size, i, true, !(i & 1));
  }
  if (count == 0) ReadOnce(data, size, 0, false, false);
  return 0;
}
