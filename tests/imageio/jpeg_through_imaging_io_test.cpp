// The JPEG codec reached the way the editor reaches it: through TImagingIO,
// by extension, by content and with EXIF written into the saved file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

// A smooth 32 x 24 picture: flat areas survive JPEG with small errors.
void PaintSmooth(TIEBitmap& b) {
  b.Allocate(32, 24, ieRGB24);
  for (int y = 0; y < 24; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < 32; ++x) {
      row[3 * x + 0] = uint8_t(40 + 4 * x);   // blue
      row[3 * x + 1] = uint8_t(200 - 3 * y);  // green
      row[3 * x + 2] = 128;                   // red
    }
  }
}

int MaxDifference(TIEBitmap& a, TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    const uint8_t* ra = a.GetScanline(y);
    const uint8_t* rb = b.GetScanline(y);
    for (int i = 0; i < 3 * a.GetWidth(); ++i) worst = std::max(worst, std::abs(int(ra[i]) - int(rb[i])));
  }
  return worst;
}

}  // namespace

TEST_F(IOFrameTest, JpegSavesByExtensionAndOpensByContent) {
  const fs::path dir = testsupport::MakeTempDir("jpegio");
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  writer.Params().JPEG_QUALITY = 95;
  writer.SaveToFile(dir / "picture.jpeg");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;

  // A misleading extension: the content decides.
  fs::rename(dir / "picture.jpeg", dir / "picture.bmp");
  TImagingIO reader;
  reader.LoadFromFileDetected(dir / "picture.bmp");
  ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_EQ(reader.Params().FILETYPE, ioJPEG);
  ASSERT_EQ(reader.IEBitmap()->GetWidth(), 32);
  ASSERT_EQ(reader.IEBitmap()->GetHeight(), 24);
  EXPECT_LE(MaxDifference(*writer.IEBitmap(), *reader.IEBitmap()), 12);
}

TEST_F(IOFrameTest, ExifInjectedIntoASavedJpegReadsBack) {
  const fs::path dir = testsupport::MakeTempDir("jpegexif");
  TImagingIO writer;
  PaintSmooth(*writer.IEBitmap());
  writer.SaveToFile(dir / "p.jpg");
  ASSERT_FALSE(writer.Aborting) << writer.AbortReason;

  writer.Params().EXIF_HASEXIF = true;
  writer.Params().EXIF_MAKE = "Maker";
  writer.Params().EXIF_MODEL = "Model 7";
  ASSERT_TRUE(writer.InjectJpegEXIF(dir / "p.jpg")) << writer.AbortReason;

  TImagingIO reader;
  reader.ReadParamsFromFile(dir / "p.jpg");
  EXPECT_EQ(reader.Params().FILETYPE, ioJPEG);
  EXPECT_TRUE(reader.Params().EXIF_HASEXIF);
  EXPECT_EQ(reader.Params().EXIF_MAKE, "Maker");
  EXPECT_EQ(reader.Params().EXIF_MODEL, "Model 7");
}

TEST_F(IOFrameTest, InjectingIntoAFileThatIsNotJpegFailsAndLeavesIt) {
  const fs::path dir = testsupport::MakeTempDir("jpegnot");
  {
    std::FILE* f = std::fopen((dir / "x.jpg").c_str(), "wb");
    std::fputs("plain text, no picture", f);
    std::fclose(f);
  }
  TImagingIO io;
  io.Params().EXIF_HASEXIF = true;
  EXPECT_FALSE(io.InjectJpegEXIF(dir / "x.jpg"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(fs::file_size(dir / "x.jpg"), 22u);
}
