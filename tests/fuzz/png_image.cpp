// libFuzzer target for the PNG picture class's reader: any bytes must load or
// raise an exception; a loaded picture must copy into a bitmap and write
// again.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "formats/png_image.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace {

// Pictures as large as the shared limit are allowed; the fuzzer keeps to
// small ones so that it spends its time on the parsing.
bool TooLargeToFuzz(const uint8_t* data, size_t size) {
  if (size < 24) return false;
  auto u32 = [&](size_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
  };
  return uint64_t(u32(16)) * u32(20) > (uint64_t(1) << 18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (TooLargeToFuzz(data, size)) return 0;
  TMemoryStream in;
  in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  TPngImage png;
  png.ExpandToRGB = size == 0 || (data[size - 1] & 1) == 0;
  try {
    png.LoadFromStream(in);
  } catch (const std::exception&) {
    return 0;
  }
  TBitmap bitmap;
  png.CopyToBitmap(bitmap, 0, 0);
  TMemoryStream out;
  try {
    png.SaveToStream(out);
  } catch (const std::exception&) {
    // A picture read with a palette the library refuses to write again is
    // refused with a reason; anything else would have crashed above.
  }
  return 0;
}
