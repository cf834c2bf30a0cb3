// libFuzzer target for the BMP reader: any bytes, as a file and as a bare DIB,
// with and without the native palette layout.
#include <cstddef>
#include <cstdint>

#include "imageio/bmp_codec.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

// Width x height of the info header, or 0 when the bytes are too short to say.
int64_t DeclaredPixels(const uint8_t* data, size_t size, size_t at) {
  if (size < at + 12) return 0;
  const uint32_t headerSize = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
  if (headerSize == 12) return int64_t(data[at + 4] | data[at + 5] << 8) * int64_t(data[at + 6] | data[at + 7] << 8);
  auto s32 = [&](size_t p) {
    return int32_t(data[p] | data[p + 1] << 8 | data[p + 2] << 16 | uint32_t(data[p + 3]) << 24);
  };
  const int64_t w = s32(at + 4), h = s32(at + 8);
  return (w < 0 ? -w : w) * (h < 0 ? -h : h);
}

void ReadOnce(const uint8_t* data, size_t size, bool noFileHeader, bool native) {
  // Pictures the reader accepts may be as large as the shared limit; the
  // fuzzer keeps to small ones so that it spends its time on the parsing.
  if (DeclaredPixels(data, size, noFileHeader ? 0 : 14) > (int64_t(1) << 20)) return;
  TMemoryStream stream;
  stream.Write(data, int64_t(size));
  stream.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.ISNATIVEPIXELFORMAT = native;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  DecodeBMP(stream, bitmap, 0, false, noFileHeader, false, progress, params);
  // Touch every row, so that a row the reader left unfilled shows up under
  // the sanitizers' eyes.
  if (!aborted && !bitmap.IsEmpty()) {
    unsigned sum = 0;
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      for (int i = 0; i < bitmap.GetRowLength(); i += 7) sum += row[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool native = size > 0 && (data[size - 1] & 1);
  ReadOnce(data, size, false, native);
  ReadOnce(data, size, true, !native);
  return 0;
}
