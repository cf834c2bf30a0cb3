// Pictures saved by the editor as GIF, PNG, Targa and icons open in
// ImageMagick with the same pixels (palette formats: the palette colours the
// picture was reduced to), by the save-by-extension routine and by the main
// window's Save As.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "document_fixture.h"
#include "formats/magick_test_util.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::FillPattern;

// A picture of at most 256 colours keeps them all in a palette format.
class SavedPicturesInImageMagick : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    if (!magick::Available()) GTEST_SKIP() << "convert-im6.q16 and identify-im6.q16 are needed";
  }
  static void ExpectSame(const magick::Rgba& im, const TBitmap& picture, const std::string& what) {
    ASSERT_EQ(im.width, picture.Width()) << what;
    ASSERT_EQ(im.height, picture.Height()) << what;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        ASSERT_EQ(im.At(x, y), picture.GetPixel(x, y) | 0xFF000000u) << what << " " << x << "," << y;
  }
};

TEST_F(SavedPicturesInImageMagick, SaveByExtensionWritesWhatImageMagickReads) {
  TBitmap picture;
  FillPattern(picture, 16, 12, 201);  // 192 colours
  const struct {
    const char* name;
    int bits;
  } cases[] = {{"s.png", 24}, {"s32.png", 32}, {"s8.png", 8}, {"s.gif", 8}, {"s.tga", 24}};
  for (const auto& c : cases) {
    const fs::path file = files / c.name;
    ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, true, false, c.bits)) << c.name;
    ExpectSame(magick::Read(file), picture, c.name);
  }
  // The icon: the 16 x 12 picture in the top-left corner of a 32 x 32 image.
  const fs::path icon = files / "s.ico";
  ASSERT_TRUE(SaveBitmapByExtension(picture, icon.string(), 80, false, false, false, 24));
  const magick::Rgba im = magick::Read(icon);
  ASSERT_EQ(im.width, 32);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(im.At(x, y), picture.GetPixel(x, y) | 0xFF000000u) << x << "," << y;
  // Reduced to its (192) colours first, then extended: the new pixels take
  // white as the icon's colour table has it, the picture's colour nearest
  // to white, opaque.
  TColor nearestWhite = 0;
  int best = 1 << 30;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor c = picture.GetPixel(x, y);
      const int dr = 255 - GetRValue(c), dg = 255 - GetGValue(c), db = 255 - GetBValue(c);
      if (dr * dr + dg * dg + db * db < best) best = dr * dr + dg * dg + db * db, nearestWhite = c;
    }
  for (const auto& [x, y] : {std::pair{20, 20}, std::pair{31, 0}, std::pair{0, 31}})
    EXPECT_EQ(im.At(x, y), nearestWhite | 0xFF000000u) << "extended at " << x << "," << y;
}

// A GIF of at least 24 pixels each way saved without dithering comes from the
// input/output writer: interlaced, the transparency colour marked when asked;
// a narrower one from the GIF class, not interlaced. giftext tells them apart
// and ImageMagick reads the same pixels from both.
TEST_F(SavedPicturesInImageMagick, GifsOfEachRouteReadBackInGiftextAndImageMagick) {
  if (!testsupport::HaveTool("giftext")) GTEST_SKIP() << "giftext is needed";
  const struct {
    const char* name;
    int w, h;
    bool transparent;
    const char* interlace;
  } cases[] = {{"wide.gif", 40, 30, false, "Image is Interlaced"},
               {"key.gif", 40, 30, true, "Image is Interlaced"},
               {"narrow.gif", 20, 100, false, "Image is Non Interlaced"}};
  for (const auto& c : cases) {
    // Blocks of at most 256 colours: every one is kept.
    TBitmap picture(c.w, c.h, pf24bit);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        picture.SetPixel(x, y, RGB(uint8_t(x / 4 * 20), uint8_t(y / 4 % 12 * 20), uint8_t(201 - y / 48 * 100)));
    const fs::path file = files / c.name;
    ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 80, false, false, c.transparent, 8)) << c.name;
    std::string text;
    ASSERT_EQ(testsupport::RunCommand("giftext '" + file.string() + "'", &text), 0) << c.name;
    EXPECT_NE(text.find(c.interlace), std::string::npos) << c.name << "\n" << text;
    if (c.transparent) {
      EXPECT_NE(text.find("Transparency on: yes"), std::string::npos) << c.name << "\n" << text;
      // The colour of pixel (0, 0) is the one ImageMagick sees as clear.
      const magick::Rgba im = magick::Read(file);
      ASSERT_EQ(im.width, c.w);
      EXPECT_EQ(im.At(0, 0) >> 24, 0u) << "transparent";
      EXPECT_EQ(im.At(5, 5) >> 24, 255u) << "opaque";
    } else {
      ExpectSame(magick::Read(file), picture, c.name);
    }
  }
}

TEST_F(SavedPicturesInImageMagick, SaveAsFromTheMainWindowWritesWhatImageMagickReads) {
  OpenPattern("photo.bmp", 15, 11, 9);
  TBitmap expected;
  FillPattern(expected, 15, 11, 9);
  for (const char* name : {"a.png", "a.gif", "a.tga"}) {
    const fs::path target = files / name;
    ASSERT_TRUE(SaveWithPlatformDialog(doc, [&](TSaveDialogRequest&) { return target.string(); })) << name;
    ExpectSame(magick::Read(target), expected, name);
  }
  EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
