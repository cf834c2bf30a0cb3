// libFuzzer target for the Canon CIFF heap reader: any bytes as a CRW file.
#include <cstddef>
#include <cstdint>

#include "imageio/camera_raw.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = (IEInitialize(), true);
  (void)initialized;
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  TIOParamsVals params;
  ReadCRWInfo(s, params);
  return 0;
}
