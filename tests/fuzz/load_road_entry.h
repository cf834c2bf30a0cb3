#pragma once
// What the libFuzzer target of the editor's road of opening a picture file
// does with one input, shared with the test that replays its kept inputs:
// the bytes become a file, which goes through content detection, the codec,
// colour management with the file's profile, the upright turn and the
// conversion to the 24-bit editing picture (OpenPictureFile), and the
// parameter read the save dialog makes. Pictures may be as large as the
// program's own limit: libFuzzer's memory and time limits catch a small
// input that costs much.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/picture_load_save.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "platform/bitmap.h"

namespace fuzzentries {

inline void LoadRoad(const uint8_t* data, size_t size) {
  if (!IEInitialized()) IEInitialize();
  static const std::string file =
      (std::filesystem::temp_directory_path() / ("fuzz_load_road_" + std::to_string(getpid()) + ".pic")).string();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  TImagingIO params;
  params.ReadParamsFromFile(file);
  try {
    TBitmap picture;
    TPictureFileInfo info;
    OpenPictureFile(picture, 0, file, info);
  } catch (const std::exception&) {
    // A refusal with its reason: what the editor shows.
  }
  std::remove(file.c_str());
}

}  // namespace fuzzentries
