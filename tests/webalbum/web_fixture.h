#pragma once
// Albums made in code: source pictures written through the core's savers,
// a gallery whose hooks record what it would show, and small readers of
// what a build wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core_services_setup.h"
#include "common/test_support.h"
#include "imageio/bmp_codec.h"
#include "imageio/gif_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/jpeg_codec.h"
#include "imageio/png_codec.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/core_services.h"
#include "webalbum/web_gallery.h"
#include "webalbum/web_text.h"

namespace webtest {

namespace fs = std::filesystem;

inline void EnsureServices() {
  if (!IEInitialized()) IEInitialize();
  IERegisterBMPCodec();
  IERegisterJpegCodec();
  IERegisterPNGCodec();
  IERegisterGIFCodec();
  InstallCoreServices();
}

// A 24-bit picture of smooth colours, so that resampling and JPEG give
// pictures a reader can tell apart; `tag` shifts the colours.
inline void FillPicture(TBitmap& b, int w, int h, int tag = 0) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = uint8_t(tag * 40 + 60);
      p[1] = uint8_t(y * 255 / std::max(1, h - 1));
      p[2] = uint8_t(x * 255 / std::max(1, w - 1));
    }
  }
  b.Changed();
}

// Writes a picture file through the core's saver (format by extension).
inline std::string WritePicture(const fs::path& file, int w, int h, int tag = 0) {
  TBitmap b;
  FillPicture(b, w, h, tag);
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(CoreServices().SaveBitmapByExtension(b, file.string(), 90, false, false, false, 24)) << file;
  return file.string();
}

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int PictureWidth(const std::string& file, int* height = nullptr) {
  TBitmap b;
  CoreServices().LoadPictureIntoBitmap(b, file);
  if (height) *height = b.Height();
  return b.Width();
}

// A gallery over a fresh target folder, with the icons and slide-show engine
// of the source tree and hooks that answer questions and record messages.
struct TGalleryFixture {
  fs::path Root;
  TWebGallery Gallery;
  std::vector<std::string> Messages;
  std::vector<std::string> Questions;
  bool Answer = true;
  std::string Opened;

  explicit TGalleryFixture(const std::string& name = "album") {
    EnsureServices();
    Root = testsupport::MakeTempDir(name);
    Gallery.RepositoryFolder = VARDO_WEB_REPOSITORY;
    Gallery.StagingFolder = (Root / "staging").string();
    fs::create_directories(Gallery.StagingFolder);
    Gallery.SetTargetFolder((Root / "albums").string());
    Gallery.Hooks.Confirm = [this](const std::string& q) {
      Questions.push_back(q);
      return Answer;
    };
    Gallery.Hooks.ShowMessage = [this](const std::string& text, bool) { Messages.push_back(text); };
    Gallery.Hooks.OpenAlbum = [this](const std::string& index) { Opened = index; };
  }

  // Adds a picture file of the given size in the sources folder.
  TWebPicItem& Add(const std::string& name, int w, int h, int tag = 0) {
    const std::string file = WritePicture(Root / "sources" / name, w, h, tag);
    Gallery.PicList().push_back(NewPictureItem(file, Gallery.StagingFolder));
    return Gallery.PicList().back();
  }

  std::string Album() const { return Gallery.Settings().Album.AlbumFolder; }

  // A copy of the icons and slide-show engine that the test may change,
  // used by the builds from now on.
  fs::path CopyRepository() {
    const fs::path repository = Root / "repository";
    fs::copy(VARDO_WEB_REPOSITORY, repository, fs::copy_options::recursive);
    Gallery.RepositoryFolder = repository.string() + "/";
    return repository;
  }
};

}  // namespace webtest
