// libFuzzer target for the video frame loader: any bytes as a media file, its
// frame count, and its first, a middle and its last frame.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageio/media_frames.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<TMemoryStream>();
  if (size > 0) stream->WriteBuffer(data, int64_t(size));
  TIEMediaReader reader;
  if (!reader.Open(std::move(stream))) return 0;
  const int n = reader.FrameCount();
  for (int index : {0, n / 2, n - 1, n}) {
    if (index < 0 || index > 64) continue;
    TIEBitmap frame;
    if (reader.ReadFrame(index, frame) && !frame.IsEmpty()) {
      volatile uint8_t sink = frame.GetScanline(frame.GetHeight() - 1)[frame.GetRowLength() - 1];
      (void)sink;
    }
  }
  return 0;
}
