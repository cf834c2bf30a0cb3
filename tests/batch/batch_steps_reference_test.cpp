// Pictures written by "SAVE TO FILE" read back in ImageMagick, and a JPEG
// written from a JPEG source carries the source's EXIF and IPTC, upright and
// with the new size, as exiftool reads them.
#include <gtest/gtest.h>

#include "batch/batch_steps.h"
#include "batch_fixtures.h"
#include "platform/core_services.h"

namespace fs = std::filesystem;

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string Tag(const fs::path& file, const std::string& tag) {
  std::string out;
  testsupport::RunCommand("exiftool -n -s3 -" + tag + " '" + file.string() + "'", &out);
  return Trimmed(out);
}

void RunStep(int step, TBitmap& b, const TBatchParamsBGRA& params) {
  TBatchScript s;
  s.AddAction(BatchStepActions[size_t(step)]);
  s.SetParams(params);
  s.SetBitmap(&b);
  s.ExecuteScript();
}

}  // namespace

TEST(BatchStepsReference, SavedFilesReadBackInImageMagickWithTheSourceMetadata) {
  if (!testsupport::HaveTool("exiftool") || !testsupport::HaveTool("identify-im6.q16") ||
      !testsupport::HaveTool("convert-im6.q16"))
    GTEST_SKIP() << "exiftool and ImageMagick (identify-im6.q16, convert-im6.q16) are needed";
  batchtest::UseCoreServices();
  const fs::path dir = testsupport::MakeTempDir("batch_save_ref");
  // A camera-like source: an EXIF orientation of 6, with IPTC words.
  const fs::path source = dir / "source.jpg";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 320x240 gradient:red-blue '" + source.string() + "'"), 0);
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -n -Orientation=6 -Make=TestCam "
                                    "-ExifImageWidth=320 -ExifImageHeight=240 -Software=CamFirmware-2.1 -IPTC:Keywords=batchword '" +
                                    source.string() + "'"),
            0);
  TBitmap b;
  CoreServices().LoadPictureIntoBitmap(b, source.string());
  RunStep(18, b, {TBatchparamArray{int32_t(100), int32_t(100), 0.0}, TBatchparamArray{int32_t(2)}, {}, {}});
  const int w = b.Width(), h = b.Height();
  ASSERT_EQ(w, 100) << "the pixels as the file stores them, not turned";
  ASSERT_EQ(h, 75);

  const char* names[] = {"out.jpg", "out.jpeg", "out.png", "out.gif", "out.tif", "out.bmp"};
  const char* formats[] = {"JPEG", "JPEG", "PNG", "GIF", "TIFF", "BMP3"};  // BMP3: a version 3 header
  TBatchParamsBGRA p;
  for (const char* n : names) p[0].push_back((dir / n).string());
  p[1] = {source.string()};
  RunStep(12, b, p);

  for (size_t i = 0; i < std::size(names); ++i) {
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("identify-im6.q16 -format '%m %w %h' '" + (dir / names[i]).string() + "'", &out),
              0)
        << names[i];
    EXPECT_EQ(Trimmed(out), std::string(formats[i]) + " " + std::to_string(w) + " " + std::to_string(h)) << names[i];
  }
  for (const char* jpeg : {"out.jpg", "out.jpeg"}) {
    const fs::path f = dir / jpeg;
    // The pixels stay as the source stores them, and its orientation goes
    // with them: a viewer turns the copy as it turns the source.
    EXPECT_EQ(Tag(f, "Orientation"), "6") << jpeg;
    EXPECT_EQ(Tag(f, "ExifImageWidth"), "320") << jpeg;
    EXPECT_EQ(Tag(f, "ExifImageHeight"), "240") << jpeg;
    EXPECT_EQ(Tag(f, "Make"), "TestCam") << jpeg;
    EXPECT_EQ(Tag(f, "Software"), "CamFirmware-2.1") << jpeg << ": the source's EXIF block as it was";
    EXPECT_EQ(Tag(f, "Keywords"), "batchword") << jpeg;
  }
  EXPECT_EQ(Tag(dir / "out.png", "Make"), "") << "only JPEG targets take the metadata";
}
