// The platform bitmap's own BMP reader on arbitrary bytes: it must load a
// picture or throw EInvalidGraphic, and a loaded picture must write back.
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

int64_t Get(const uint8_t* p, int bytes) {
  int64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return bytes == 4 ? int64_t(int32_t(v)) : v;
}

// Run-length pictures may be as large as the shared limit from a few bytes
// of data; the fuzzer skips pictures above a few million pixels so that it
// spends its time on the decoder rather than on clearing memory.
bool TooLargeToFuzz(const uint8_t* data, size_t size) {
  if (size < 26) return false;
  const bool core = Get(data + 14, 4) == 12;
  const int64_t w = core ? Get(data + 18, 2) : Get(data + 18, 4), h = core ? Get(data + 20, 2) : Get(data + 22, 4);
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > (int64_t(1) << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (TooLargeToFuzz(data, size)) return 0;
  TMemoryStream in;
  in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  TBitmap b;
  try {
    b.LoadFromStream(in);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  for (int y = 0; y < b.Height(); y += 1 + b.Height() / 8)
    for (int x = 0; x < b.Width(); x += 1 + b.Width() / 8) (void)b.GetPixel(x, y);
  TMemoryStream out;
  b.SaveToStream(out);
  return 0;
}
