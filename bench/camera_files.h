#pragma once
// A folder of camera-like JPEG files for the browser benches: four different
// photograph-like pictures, each linked under many names, so that the
// decoder's work is that of many different files while the setup stays short
// and the disk holds four files.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "peer_timing.h"

// Writes four different photograph-like JPEG files under `folder`/sources and
// links (or copies) them in turn as `count` files under `folder`/photos.
inline std::vector<std::string> WriteCameraJpegs(const std::filesystem::path& folder, int count, uint32_t seed,
                                                 int width = 4000, int height = 3000) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "sources");
  fs::create_directories(folder / "photos");
  for (int k = 0; k < 4; ++k) {
    TIEBitmap picture;
    FillPhotoLike(picture, width, height, seed + uint32_t(k));
    TImagingIO io;
    io.SetAttachedIEBitmap(&picture);
    io.Params().JPEG_QUALITY = 90;
    io.SaveToFile(folder / "sources" / ("source" + std::to_string(k) + ".jpg"));
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const fs::path name = folder / "photos" / ("photo" + std::to_string(10000 + i) + ".jpg");
    const fs::path source = folder / "sources" / ("source" + std::to_string(i % 4) + ".jpg");
    std::error_code ec;
    fs::create_hard_link(source, name, ec);
    if (ec) fs::copy_file(source, name, fs::copy_options::overwrite_existing);
    names.push_back(name.string());
  }
  return names;
}

struct TCameraFiles {
  TBenchScratch scratch;
  std::vector<std::string> names;
  TCameraFiles(const std::string& name, int count, int width, int height) : scratch(name) {
    std::filesystem::create_directories(scratch.folder / "out");
    names = WriteCameraJpegs(scratch.folder, count, 17, width, height);
  }
  std::string Folder() const { return (scratch.folder / "photos").string(); }
};

// Fastest run of `vipsthumbnail -s 120` over every file, in milliseconds; 0
// when vipsthumbnail is missing.
inline double VipsThumbnailMs(const TCameraFiles& files) {
  if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) return 0;
  std::string command = "vipsthumbnail -s 120 -o '" + (files.scratch.folder / "out").string() + "/%s.jpg'";
  for (const std::string& name : files.names) command += " '" + name + "'";
  return PeerMs(command + " >/dev/null 2>&1");
}
