// The Picture Info window on a file whose EXIF block exiftool wrote: short
// texts (stored inside their directory entry, with their terminating zero)
// show without it, and the camera values fill their rows.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>
#include <filesystem>

#include "browser/picture_load_thread.h"
#include "browser/thumbs_info_form.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"

namespace fs = std::filesystem;
using namespace browsertest;

TEST(InfoFormReference, ExiftoolTextsAndValuesFillTheGrid) {
  if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("inforef");
  const fs::path file = dir / "camera.jpg";
  auto picture = Quadrants(64, 48);
  ASSERT_TRUE(WriteJpeg(file, *picture));
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=Kelvara -Model=K1 -FocalLength=35 "
                                    "-ISO=200 -XPAuthor=Ana '" + file.string() + "'"),
            0);
  {
    TThumbsbrowser_InfoForm form;
    form.ShowInfo(0, file.string(), 7);
    ASSERT_TRUE(form.HasExif());
    EXPECT_EQ(form.SG2->item(0, 0)->text().toStdString(), "Ana");
    EXPECT_EQ(form.SG2->item(5, 0)->text().toStdString(), "Kelvara");
    EXPECT_EQ(form.SG2->item(6, 0)->text().toStdString(), "K1") << "no terminating zero shown";
    EXPECT_EQ(form.SG2->item(8, 0)->text().toStdString(), "35 mm");
    EXPECT_EQ(form.SG2->item(12, 0)->text().toStdString(), "200");
  }
  TThumbsBrowser_LoadPicThread::WaitForAll();
}

// Renaming a JPEG that had no EXIF writes it an EXIF block that exiftool
// reads without a warning.
TEST(InfoFormReference, TheExifBlockSaveGivesAJpegWithoutExifPassesExiftool) {
  if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("inforef");
  auto picture = Quadrants(64, 48);
  ASSERT_TRUE(WriteJpeg(dir / "plain.jpg", *picture));
  {
    TThumbsbrowser_InfoForm form;
    form.ShowInfo(0, (dir / "plain.jpg").string(), 7);
    ASSERT_FALSE(form.HasExif());
    form.Edit_FileName->setText("named.jpg");
    form.Button_saveClick();
    ASSERT_EQ(form.Path(), (dir / "named.jpg").string());
  }
  TThumbsBrowser_LoadPicThread::WaitForAll();
  const std::string read = testsupport::CommandOutput("exiftool -warning -a -G1 -s '" +
                                                      (dir / "named.jpg").string() + "'");
  EXPECT_EQ(read.find("Warning"), std::string::npos) << read;
  const std::string tags = testsupport::CommandOutput("exiftool -a -G1 -s '" + (dir / "named.jpg").string() + "'");
  EXPECT_NE(tags.find("[IFD0]"), std::string::npos) << tags;
}
