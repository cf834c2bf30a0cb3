// A JPEG opened, edited as a project and saved again keeps the EXIF and IPTC
// of its source, checked with exiftool and made with ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/picture_open_save.h"
#include "document_fixture.h"
#include "imageio/imaging_io.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class JpegRoundTripTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    if (!testsupport::HaveTool("exiftool") || !testsupport::HaveTool("convert-im6.q16"))
      GTEST_SKIP() << "exiftool and convert-im6.q16 are needed";
  }
  std::string Tag(const fs::path& file, const std::string& tag) {
    std::string out;
    testsupport::RunCommand("exiftool -s3 -" + tag + " '" + file.string() + "'", &out);
    return Trimmed(out);
  }
};

TEST_F(JpegRoundTripTest, AJpegOpensAsAProjectAndSavesWithItsExifAndIptc) {
  const fs::path source = files / "camera.jpg";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 64x48 gradient:red-blue '" + source.string() + "'"), 0);
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=Kelvara -Orientation#=6 "
                                    "-IPTC:Keywords=harbour -IPTC:City=Trieste '" + source.string() + "'"),
            0);

  std::vector<std::string> list = {source.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  ASSERT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(doc.State.PictureWidth, 64);
  EXPECT_EQ(doc.State.PictureHeight, 48);
  doc.WaitInitialSave();
  EXPECT_TRUE(fs::exists(run / "$initial.bmp"));

  const fs::path saved = files / "edited.jpg";
  ASSERT_TRUE(SaveWithPlatformDialog(doc, [&](TSaveDialogRequest& r) {
    EXPECT_EQ(r.FilterIndex, 2);
    EXPECT_EQ(r.FileName, "camera.jpg");
    return saved.string();
  }));
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(Tag(saved, "Software"), "Vardo Redivivaroz v. 5.2.1") << "exiftool shows the text without its blank";
  // exiftool trims trailing blanks when it prints; the file holds the text whole.
  const std::string bytes = doctest::ReadFileText(saved);
  EXPECT_NE(bytes.find(std::string("Vardo Redivivaroz v. 5.2.1 \0", 28)), std::string::npos)
      << "the trailing blank is written";
  EXPECT_EQ(Tag(saved, "Make"), "Kelvara");
  EXPECT_EQ(Tag(saved, "Keywords"), "harbour");
  EXPECT_EQ(Tag(saved, "City"), "Trieste");
  EXPECT_EQ(Tag(saved, "Orientation#"), "1") << "the saved pixels are shown as they are";
  EXPECT_EQ(Tag(saved, "ExifImageWidth"), "64");
  EXPECT_EQ(Tag(saved, "ExifImageHeight"), "48");
  EXPECT_EQ(SourcePictureFile, saved.string()) << "the next metadata copy reads the saved file";
}

}  // namespace
