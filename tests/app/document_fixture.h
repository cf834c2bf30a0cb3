#pragma once
// The fixture of the document tests: a run folder of its own, a clean
// settings key, a message hook, and small picture files made in code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/program_folders.h"
#include "app/projects.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "imageio/bmp_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "platform/bitmap.h"

namespace doctest {

namespace fs = std::filesystem;

// The input/output with the codecs the editor's roads use (the codec list
// registers them too once each has joined it; registering twice is harmless).
inline void EnsureCodecs() {
  if (!IEInitialized()) IEInitialize();
  IERegisterBMPCodec();
  IERegisterJpegCodec();
}

// A 24-bit picture whose every pixel tells its place: red = x, green = y,
// blue = `tag`, so that two pictures of one size still differ.
inline void FillPattern(TBitmap& b, int w, int h, uint8_t tag) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = tag;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
    }
  }
  b.Changed();
}

// Writes the pattern as a BMP file with the given resolution in pixels per
// metre (0: none).
inline fs::path WritePatternBmp(const fs::path& file, int w, int h, uint8_t tag, uint32_t xppm = 2835,
                                uint32_t yppm = 3780) {
  TBitmap b;
  FillPattern(b, w, h, tag);
  b.SaveToFile(file);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(38);
  f.write(reinterpret_cast<const char*>(&xppm), 4);
  f.write(reinterpret_cast<const char*>(&yppm), 4);
  return file;
}

// Writes the pattern as a camera's JPEG: `metadata` fills its EXIF (and
// IPTC) fields; the EXIF block is written.
inline fs::path WritePatternJpeg(const fs::path& file, int w, int h, uint8_t tag,
                                 const std::function<void(TIOParamsVals&)>& metadata) {
  TBitmap b;
  FillPattern(b, w, h, tag);
  TImagingIO io;
  io.SetAttachedBitmap(&b);
  io.Params().EXIF_HASEXIF = true;
  metadata(io.Params());
  io.SaveJpegFile(file);
  EXPECT_FALSE(io.Aborting) << io.AbortReason;
  return file;
}

// True when both bitmaps have the same size and the same 24-bit pixels.
inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

inline std::string ReadFileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doctest::EnsureCodecs();
    apptest::ClearProgramSettings();
    savedRun_ = InstanceTempFolder;
    run = testsupport::MakeTempDir("run");
    InstanceTempFolder = run.string() + "/";
    files = testsupport::MakeTempDir("pictures");
    PictureFileName.clear();
    SourcePictureFile.clear();
  }
  void TearDown() override {
    doc.WaitForWriters();
    InstanceTempFolder = savedRun_;
  }

  // Opens a pattern picture as a new project; returns its file.
  fs::path OpenPattern(const std::string& name, int w, int h, uint8_t tag) {
    const fs::path file = WritePatternBmp(files / name, w, h, tag);
    std::vector<std::string> list = {file.string()};
    doc.OpenFileList(list);
    return file;
  }

  fs::path run;
  fs::path files;
  apptest::MessageRecorder messages;
  TDocument doc;

 private:
  std::string savedRun_;
};

}  // namespace doctest
