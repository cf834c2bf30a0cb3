// WMF pixels against ImageMagick's rendering of the same files (its libwmf
// coder at 96 dpi, flattened on white): only edge pixels may differ.
// ImageMagick fits the extent of what is drawn to the picture, while the
// placeable header's box is the page here (as on the platform the format
// comes from); the drawings therefore cover their whole page, where both
// rules agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/rgba_pictures.h"
#include "imageio/synthetic_metafiles.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

class MetafileReferenceTest : public IOFrameTest {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("wmfref");
  }
  fs::path dir_;
};

TEST_F(MetafileReferenceTest, WmfPixelsAreCloseToImageMagicks) {
  const std::vector<std::vector<metafile::Shape>> drawings = {
      {{false, 0, 0, 200, 100, 0xFFFFFF}, {false, 10, 10, 90, 90, 0x0000FF}, {true, 110, 10, 190, 90, 0x00FF00}},
      {{true, 0, 0, 200, 100, 0x808000}, {false, 50, 25, 150, 75, 0x2040C0}, {false, 0, 90, 200, 100, 0x000000}},
  };
  std::vector<std::vector<uint8_t>> files;
  for (const auto& shapes : drawings) files.push_back(metafile::Wmf(200, 100, shapes));
  // A box at negative coordinates and a window whose y grows upwards, as
  // some drawing programs write them.
  files.push_back(metafile::Wmf(metafile::WmfPage{-100, -50, 100, 50, -100, 50, 200, -100},
                                {{false, -100, 50, 100, -50, 0xFFFFFF},
                                 {false, -90, 40, -10, -40, 0x0000FF},
                                 {true, 10, 40, 90, -40, 0x00FF00}}));
  int k = 0;
  for (const auto& bytes : files) {
    const fs::path wmf = dir_ / ("d" + std::to_string(k++) + ".wmf");
    std::ofstream(wmf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const fs::path ppm = dir_ / "im.ppm";
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -density 96 '" + wmf.string() +
                                      "' -background white -flatten -depth 8 '" + ppm.string() + "' 2>/dev/null"),
              0);
    const std::vector<rgba::Picture> ref = rgba::ReadNetpbm(ppm);
    ASSERT_EQ(ref.size(), 1u);
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.SetBackground(0x00FFFFFF);
    io.LoadFromFile(wmf);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    ASSERT_EQ(image.GetWidth(), ref[0].width);
    ASSERT_EQ(image.GetHeight(), ref[0].height);
    int far = 0;
    for (int y = 0; y < ref[0].height; ++y)
      for (int x = 0; x < ref[0].width; ++x) {
        const TIERGB c = image.GetPixelRGB24(x, y);
        const uint8_t* r = ref[0].At(x, y);
        far += std::abs(c.r - r[0]) > 48 || std::abs(c.g - r[1]) > 48 || std::abs(c.b - r[2]) > 48;
      }
    // The shapes' outlines may fall a pixel apart (antialiasing, rounding)
    // and fills take the nearest named SVG colour; insides and background agree.
    EXPECT_LT(far, ref[0].width * ref[0].height / 20) << wmf.filename();
  }
}

}  // namespace
