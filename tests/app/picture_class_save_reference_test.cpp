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
  } cases[] = {{"s.png", 24}, {"s16.png", 16}, {"s8.png", 8}, {"s.gif", 8}, {"s.tga", 24}};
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
  EXPECT_EQ(im.At(20, 20), 0xFFFFFFFFu) << "extended with opaque white";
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
