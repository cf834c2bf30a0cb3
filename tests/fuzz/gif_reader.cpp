// libFuzzer target for the GIF reader: any bytes, as one frame (first and
// second) and composed as the load/save component reads animations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageio/codec_support.h"
#include "imageio/gif_codec.h"
#include "imageio/gif_lzw.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "touch_rows.h"

namespace {

// Each call reads from a fresh memory stream, so no stream position carries over between reads;
// index picks the frame, and composed reads through ReadGIFStream instead of DecodeGIF.
void ReadOnce(const uint8_t* data, size_t size, int index, bool native, bool composed) {
  TMemoryStream stream;
  stream.Write(data, int64_t(size));
  stream.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.GIF_LZWDECOMPRESS = GIFLZWDecompress;
  params.GIF_IMAGEINDEX = index;
  params.ISNATIVEPIXELFORMAT = native;
  bool aborted = false;
  TIEProgressRec progress;
  // The reader reports an abort through this flag; rows are touched only when it stays false.
  progress.Aborting = &aborted;
  int frames = 0;
  if (composed)
    ReadGIFStream(stream, bitmap, params, false, progress);
  else
  {
    // DecodeGIF fills this mask, which is then copied into the bitmap's alpha.
    std::unique_ptr<TIEMask> mask;
    DecodeGIF(stream, bitmap, frames, false, mask, false, progress, params);
    IECopyMaskToAlpha(bitmap, mask.get());
  }
  if (!aborted && !bitmap.IsEmpty()) TouchRows(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The low bit of the last byte picks the layout, and frame 1 gets the opposite, so each input
  // tries both: a last byte of 0x03 reads frames 0 and 2 native and frame 1 not.
  const bool native = size > 0 && (data[size - 1] & 1);
  ReadOnce(data, size, 0, native, false);
  ReadOnce(data, size, 1, !native, false);
  ReadOnce(data, size, 2, native, true);
  return 0;
}
