// The open-picture dialog: its preview pane follows the file under the
// cursor, chosen files come back with their full names, a typed web address
// comes back as typed, and Cancel gives nothing even with a file selected.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <filesystem>

#include "app/open_picture_dialog.h"
#include "app/program_folders.h"
#include "common/test_support.h"
#include "document_fixture.h"

namespace {

namespace fs = std::filesystem;

class OpenPictureDialogTest : public ::testing::Test {
 protected:
  // Image codecs are set up before any dialog reads a TIFF, and each test gets a fresh temporary
  // folder that TearDown deletes.
  void SetUp() override {
    doctest::EnsureCodecs();
    dir = testsupport::MakeTempDir("opendlg");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(OpenPictureDialogTest, ThePreviewShowsThePictureAndItsPages) {
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  dialog.ShowPreview(QString::fromStdString((testsupport::DataDir() / "tiff_reader" / "two_pages.tif").string()));
  // The two-page TIFF is shown at its own size of 24 x 12, with a page count of 2.
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "24 x 12\nPages: 2");
  const QPixmap shown = dialog.PreviewPicture()->pixmap();
  EXPECT_EQ(shown.size(), QSize(24, 12)) << "a small picture is not blown up";

  const fs::path wide = doctest::WritePatternBmp(dir / "wide.bmp", 800, 100, 1);
  dialog.ShowPreview(QString::fromStdString(wide.string()));
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "800 x 100\nPages: 1");
  // The 800 x 100 picture is scaled to the pane's side and keeps its 8:1 shape, which gives a
  // height of 25.
  EXPECT_EQ(dialog.PreviewPicture()->pixmap().size(), QSize(TOpenPictureDialog::kPreviewSide, 25))
      << "a large one fits the pane";

  // A folder clears both the info text and the picture.
  dialog.ShowPreview(QString::fromStdString(dir.string()));
  EXPECT_TRUE(dialog.PreviewInfo()->text().isEmpty()) << "a folder has no preview";
  EXPECT_TRUE(dialog.PreviewPicture()->pixmap().isNull());
}

TEST_F(OpenPictureDialogTest, ChosenFilesAddressesAndCancel) {
  const fs::path a = doctest::WritePatternBmp(dir / "a.bmp", 4, 4, 1);
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    // The file-name field is found by object name; if it were missing, the typed-address case
    // could not run.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("  http://pictures.example/b.jpg ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The surrounding spaces are trimmed, and the address is not turned into a path in the folder.
    EXPECT_EQ(dialog.ChosenFiles(), std::vector<std::string>{"http://pictures.example/b.jpg"});
  }
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    dialog.selectFile(QString::fromStdString(a.string()));
    dialog.accept();
    // A selected file comes back with its full path.
    EXPECT_EQ(dialog.ChosenFiles(), std::vector<std::string>{a.string()});
  }
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    dialog.selectFile(QString::fromStdString(a.string()));
    // Reject clears the result even though a file is selected.
    dialog.reject();
    EXPECT_TRUE(dialog.ChosenFiles().empty());
  }
}

}  // namespace
