// The gradient-picture reader of the format registry on arbitrary bytes: it
// either throws one of its read errors, leaving the picture as it was, or
// gives a 100 x 50 24-bit picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/gradient_picture_format.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size) stream.WriteBuffer(data, int64_t(size));
  stream.SetPosition(0);
  TIEBitmap image;
  image.Allocate(2, 2, ieRGB24);
  TIOParamsVals params;
  TIEProgressRec progress;
  try {
    ReadGradientPicture(stream, image, params, false, progress);
  } catch (const EReadError&) {
    if (image.GetWidth() != 2) std::abort();
    return 0;
  } catch (const EConvertError&) {
    if (image.GetWidth() != 2) std::abort();
    return 0;
  }
  if (image.GetWidth() != 100 || image.GetHeight() != 50 || image.GetPixelFormat() != ieRGB24) std::abort();
  return 0;
}
