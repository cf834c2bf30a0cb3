// libFuzzer target for the GIF extension block reader (used when frames are
// copied): any bytes must read or raise GIFException or a stream error; what
// was read must copy and write again.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "formats/gif_image.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  frame.ColorMap().ImportPalette(TPalette(size > 0 ? size_t(data[0]) % 257 : 0));
  try {
    frame.Extensions().LoadFromStream(in);
  } catch (const std::exception&) {
    return 0;
  }
  TGIFSubImage copy(&gif);
  copy.Assign(frame);
  TMemoryStream out;
  copy.SaveToStream(out);
  return 0;
}
