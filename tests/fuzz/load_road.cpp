// libFuzzer target for the editor's whole road of opening a picture file:
// content detection, the codec, colour management with the file's profile,
// the upright turn and the conversion to the 24-bit editing picture
// (OpenPictureFile), and the parameter read the save dialog makes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "app/picture_load_save.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "platform/bitmap.h"

namespace {

const std::string& InputFile() {
  static const std::string name = "/tmp/fuzz_load_road_" + std::to_string(getpid()) + ".pic";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!IEInitialized()) IEInitialize();
  FILE* f = std::fopen(InputFile().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  TImagingIO params;
  params.ReadParamsFromFile(InputFile());
  // Pictures may be as large as the shared limit; the fuzzer keeps to small
  // ones so that it spends its time on the parsing.
  if (int64_t(params.Params().WIDTH) * params.Params().HEIGHT > (int64_t(1) << 18)) return 0;
  try {
    TBitmap picture;
    TPictureFileInfo info;
    OpenPictureFile(picture, 0, InputFile(), info);
  } catch (const std::exception&) {
    // A refusal with its reason: what the editor shows.
  }
  return 0;
}
