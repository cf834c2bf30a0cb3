// The cache of layer pictures between recompositions: a picture is given
// again only while its file is unchanged, and the memory budget holds.
#include "app/layer_picture_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "common/test_support.h"

namespace {

namespace fs = std::filesystem;

// Writes a layer file dated a second back or, when `fresh` (a file just
// written), a minute ahead, so that it stays just written however slowly
// the test runs on a busy machine.
void WriteLayer(const fs::path& file, int w, int h, uint8_t red, bool fresh = false) {
  TBitmap b(w, h, pf32bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.ScanLine(y)[x * 4 + 2] = red;
  b.SaveToFile(file);
  fs::last_write_time(file, fs::last_write_time(file) + (fresh ? std::chrono::seconds(60) : -std::chrono::seconds(1)));
}

TEST(LayerPictureCache, GivesTheKeptPictureOnlyWhileTheFileIsUnchanged) {
  const fs::path folder = testsupport::MakeTempDir("picturecache");
  const std::string file = (folder / "layer_a.bmp").string();
  WriteLayer(file, 4, 3, 10);
  TLayerPictureCache cache(1 << 20);
  int loads = 0;
  const auto load = [&](TBitmap& b) {
    ++loads;
    b.LoadFromFile(file);
  };
  EXPECT_EQ(cache.Picture(file, load).ScanLine(0)[2], 10);
  EXPECT_EQ(cache.Picture(file, load).ScanLine(0)[2], 10);
  EXPECT_EQ(loads, 1) << "an unchanged file is not read again";
  WriteLayer(file, 4, 3, 20);  // the same size, written anew
  EXPECT_EQ(cache.Picture(file, load).ScanLine(0)[2], 20);
  EXPECT_EQ(loads, 2);
  // A file written moments ago is read every time: a second write within
  // the same tick of the file times could not be told from it.
  WriteLayer(file, 4, 3, 30, true);
  EXPECT_EQ(cache.Picture(file, load).ScanLine(0)[2], 30);
  EXPECT_EQ(cache.Picture(file, load).ScanLine(0)[2], 30);
  EXPECT_EQ(loads, 4);
  fs::remove(file);
  EXPECT_THROW(cache.Picture(file, load), std::exception) << "a missing file is read, and fails as before";
}

TEST(LayerPictureCache, PicturesBeyondTheBudgetGoLeastRecentlyUsedFirst) {
  const fs::path folder = testsupport::MakeTempDir("picturecache");
  const std::string a = (folder / "a.bmp").string(), b = (folder / "b.bmp").string(), c = (folder / "c.bmp").string();
  for (const auto& f : {a, b, c}) WriteLayer(f, 10, 10, 1);  // 400 bytes each
  TLayerPictureCache cache(900);
  std::vector<std::string> read;
  const auto loader = [&](const std::string& f) {
    return [&read, f](TBitmap& bmp) {
      read.push_back(f);
      bmp.LoadFromFile(f);
    };
  };
  cache.Picture(a, loader(a));
  cache.Picture(b, loader(b));
  cache.Picture(a, loader(a));  // a is now the most recent
  cache.Picture(c, loader(c));  // b goes
  EXPECT_LE(cache.BytesKept(), 900);
  read.clear();
  cache.Picture(a, loader(a));
  cache.Picture(b, loader(b));
  EXPECT_EQ(read, std::vector<std::string>{b});
  // A picture larger than the whole budget is given but not kept.
  TLayerPictureCache tiny(100);
  int loads = 0;
  const auto load = [&](TBitmap& bmp) {
    ++loads;
    bmp.LoadFromFile(a);
  };
  EXPECT_EQ(tiny.Picture(a, load).Width(), 10);
  EXPECT_EQ(tiny.Picture(a, load).Width(), 10);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(tiny.BytesKept(), 0);
}

}  // namespace
