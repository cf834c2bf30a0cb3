#pragma once
// Fixtures of the layer, compositing, view and undo tests: a run folder of
// its own for each test, a loaded document with a small background, and
// small pictures built in code.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <string>

#include "app/document_state.h"
#include "app/image_layers.h"
#include "app/program_folders.h"
#include "platform/bitmap.h"

namespace layertest {

// A 24-bit picture of one colour (red, green, blue).
inline void Fill24(TBitmap& b, int w, int h, int r, int g, int bl) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r);
  }
  b.Changed();
}

// A 32-bit layer picture of one colour and transparency byte.
inline void Fill32(TBitmap& b, int w, int h, int r, int g, int bl, int t) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 4) p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(t);
  }
  b.Changed();
}

// A 24-bit picture whose every pixel is distinct: (x, y, seed).
inline void Pattern24(TBitmap& b, int w, int h, int seed) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) p[0] = uint8_t(x * 7 + seed), p[1] = uint8_t(y * 13 + seed), p[2] = uint8_t(seed);
  }
  b.Changed();
}

// Red, green, blue of a 24- or 32-bit pixel.
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline Rgb PixelAt(const TBitmap& b, int x, int y) {
  const int bpp = b.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* p = b.ScanLine(y) + size_t(x) * bpp;
  return {p[2], p[1], p[0]};
}
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Same size, format and pixel bytes (the bytes of each row that are pixels).
inline ::testing::AssertionResult SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return ::testing::AssertionFailure() << "sizes " << a.Width() << "x" << a.Height() << " and " << b.Width() << "x"
                                         << b.Height();
  if (a.PixelFormat() != b.PixelFormat()) return ::testing::AssertionFailure() << "pixel formats differ";
  const size_t row = size_t(a.Width()) * (a.PixelFormat() == pf32bit ? 4 : 3);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), row) != 0) return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

// A run folder of its own and a loaded document with a w x h background.
class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder_ = std::filesystem::temp_directory_path() / ("layers_run" + std::to_string(++counter));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    savedRunFolder_ = InstanceTempFolder;
    InstanceTempFolder = folder_.string() + "/";
    state.ResetForNewProject();
    Fill24(*state.Background, 8, 6, 10, 20, 30);
    state.TakeBackgroundSize();
  }
  void TearDown() override {
    InstanceTempFolder = savedRunFolder_;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Run(const std::string& name) const { return (folder_ / name).string(); }

  TDocumentState state;
  std::filesystem::path folder_;

 private:
  std::string savedRunFolder_;
};

}  // namespace layertest
