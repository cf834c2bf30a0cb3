// The program's own save window checked with ImageMagick's identify (every
// format at its chosen depth) and exiftool (a JPEG source's EXIF and IPTC
// kept in a saved JPEG, and nowhere else).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "app/document_dialogs.h"
#include "dialogs/radio_group.h"
#include "dialogs/save_picture_dialog.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::EditorWindowTest;

class SaveReferenceTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    for (const char* tool : {"identify-im6.q16", "exiftool", "convert-im6.q16"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  TSavePictureDialog* OpenDialog() {
    form->Settings.SaveDialogStyle = 1;
    EXPECT_TRUE(form->Commands->Run("Salvasufile1"));
    TSavePictureDialog* d = form->DocDialogs->Form5.data();
    if (d) {
      d->SetFolder(files.string());
    }
    return d;
  }
  std::string Identify(const fs::path& file, const std::string& format) {
    return testsupport::CommandOutput("identify-im6.q16 -format '" + format + "' '" + file.string() + "' 2>&1");
  }
  std::string Tag(const fs::path& file, const std::string& tag) {
    return testsupport::CommandOutput("exiftool -s3 -" + tag + " '" + file.string() + "'");
  }
  void Save(TSavePictureDialog& d, int format, const std::string& name) {
    d.ComboBox_FileExtensions->setCurrentIndex(format);
    d.Edit1->setText(QString::fromStdString(name));
    ASSERT_TRUE(d.SaveFile()) << name;
  }
};

TEST_F(SaveReferenceTest, IdentifyOpensEveryFormatAtTheChosenDepth) {
  Open("depth.bmp", 48, 36);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  struct Case {
    int format;
    int option;  // the format's radio row (BMP depth, PNG or ICO colours), or GIF bits
    const char* name;
    const char* expected;  // identify: width height depth-or-type
  };
  const Case cases[] = {
      {sfBMP, 0, "b32.bmp", "48 36 8 TrueColor"},      {sfBMP, 1, "b24.bmp", "48 36 8 TrueColor"},
      {sfBMP, 3, "b8.bmp", "48 36 8 Palette"},         {sfPNG, 0, "p24.png", "48 36 8 TrueColor"},
      {sfPNG, 1, "p8.png", "48 36 8 Palette"},         {sfGIF, 8, "g8.gif", "48 36 8 Palette"},
      {sfJPG, 0, "j.jpg", "48 36 8 TrueColor"},        {sfTIF, 0, "t.tif", "48 36 8 TrueColor"},
      {sfPCX, 0, "x.pcx", "48 36 8 TrueColor"},
  };
  for (const Case& c : cases) {
    if (c.format == sfBMP) d->RadioGroup_BMP->SetItemIndex(c.option);
    if (c.format == sfPNG) d->RadioGroup_PNG->SetItemIndex(c.option);
    Save(*d, c.format, c.name);
    EXPECT_EQ(Identify(files / c.name, "%w %h %z %[type]"), c.expected) << c.name;
  }
  // 16-bit BMP: identify reads it (5-6-5 or 5-5-5) at full size.
  d->RadioGroup_BMP->SetItemIndex(2);
  Save(*d, sfBMP, "b16.bmp");
  EXPECT_EQ(Identify(files / "b16.bmp", "%w %h"), "48 36");
  // 32-bit BMP: written as the bitmap is, its fourth bytes 0; a reader sees
  // an opaque picture.
  EXPECT_EQ(Identify(files / "b32.bmp", "%[opaque]"), "true");
  // Icons at the chosen size.
  d->ComboBox_ICOSize->setCurrentIndex(2);
  Save(*d, sfICO, "i48.ico");
  EXPECT_EQ(Identify(files / "i48.ico", "%w %h"), "48 48");
  d->close();
}

TEST_F(SaveReferenceTest, AJpegSourceKeepsItsExifAndIptcOnlyInASavedJpeg) {
  const fs::path camera = files / "camera.jpg";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 64x48 gradient:red-blue '" + camera.string() + "'"), 0);
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=Kelvara -IPTC:Keywords=harbour '" +
                                    camera.string() + "'"),
            0);
  std::vector<std::string> list = {camera.string()};
  form->OpenFileList(list);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  Save(*d, sfJPG, "kept");
  EXPECT_EQ(Tag(files / "kept.jpg", "Make"), "Kelvara");
  EXPECT_EQ(Tag(files / "kept.jpg", "Keywords"), "harbour");
  EXPECT_EQ(Tag(files / "kept.jpg", "Software"), "Vardo Redivivaroz v. 5.2.1");
  Save(*d, sfPNG, "none");
  EXPECT_EQ(Tag(files / "none.png", "Make"), "");
  d->close();
  // A PNG source gives a JPEG without any.
  const fs::path png = files / "source.png";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 32x32 xc:green '" + png.string() + "'"), 0);
  list = {png.string()};
  form->OpenFileList(list);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  Save(*d, sfJPG, "fromPng");
  EXPECT_EQ(Tag(files / "fromPng.jpg", "Make"), "");
  EXPECT_EQ(Tag(files / "fromPng.jpg", "Keywords"), "");
  d->close();
}

}  // namespace
