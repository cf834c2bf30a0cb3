// libFuzzer target for the camera-raw reader: any bytes through the content
// test, the parameter read and the full decode.
#include <cstddef>
#include <cstdint>

#include "imageio/camera_raw.h"
#include "imageio/imageio_init.h"
#include "small_codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = (IEInitialize(), true);
  (void)initialized;
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  DetectCameraRaw(s);
  FuzzDecode(data, size, DecodeCameraRaw);
  return 0;
}
