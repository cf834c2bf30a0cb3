// The gradient-picture reader of the format registry on arbitrary bytes in
// the file it is named: it either throws one of its read errors or finishes,
// and in both cases leaves a 100 x 50 24-bit picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/gradient_picture_format.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("gdt-fuzz-" + std::to_string(getpid()) + ".gdt");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  TMemoryStream stream;
  TIEBitmap image;
  image.Allocate(2, 2, ieRGB24);
  TIOParamsVals params;
  params.FILENAME = file.string();
  TIEProgressRec progress;
  try {
    ReadGradientPicture(stream, image, params, false, progress);
  } catch (const EReadError&) {
  } catch (const EConvertError&) {
  }
  if (image.GetWidth() != 100 || image.GetHeight() != 50 || image.GetPixelFormat() != ieRGB24) std::abort();
  return 0;
}
