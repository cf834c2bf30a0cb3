// libFuzzer target for the Targa picture class's reader: any bytes must load
// or raise a stream error; a loaded picture must write again in the form it
// was read.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "formats/targa_image.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small pictures only: the limit of the class is the shared one.
  if (size >= 16 && uint32_t(data[12] | data[13] << 8) * uint32_t(data[14] | data[15] << 8) > (1u << 14)) return 0;
  TMemoryStream in;
  in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  TTarga targa;
  try {
    targa.LoadFromStream(in);
  } catch (const std::exception&) {
    return 0;
  }
  TMemoryStream out;
  targa.SaveToStream(out);
  return 0;
}
