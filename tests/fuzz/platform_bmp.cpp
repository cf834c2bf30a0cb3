// The platform bitmap's own BMP reader on arbitrary bytes: it must load a
// picture or throw EInvalidGraphic, and a loaded picture must write back.
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
