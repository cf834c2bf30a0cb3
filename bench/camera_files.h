#pragma once
// Camera-like JPEG files for the benches that read many pictures: four
// different photograph-like pictures of 4000 x 3000, copied in turn, so that
// the decoder's work is that of `count` different files and the setup short.
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "peer_timing.h"

inline std::vector<std::string> WriteCameraJpegs(const std::filesystem::path& folder, int count, uint32_t seed) {
  namespace fs = std::filesystem;
  for (int k = 0; k < 4; ++k) {
    TIEBitmap picture;
    FillPhotoLike(picture, 4000, 3000, seed + uint32_t(k));
    TImagingIO io;
    io.SetAttachedIEBitmap(&picture);
    io.Params().JPEG_QUALITY = 90;
    io.SaveToFile(folder / ("source" + std::to_string(k) + ".jpg"));
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const fs::path name = folder / ("photo" + std::to_string(1000 + i) + ".jpg");
    fs::copy_file(folder / ("source" + std::to_string(i % 4) + ".jpg"), name, fs::copy_options::overwrite_existing);
    names.push_back(name.string());
  }
  return names;
}
