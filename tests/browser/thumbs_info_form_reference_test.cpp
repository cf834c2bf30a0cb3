// The Picture Info window on a file whose EXIF block exiftool wrote: short
// texts (stored inside their directory entry, with their terminating zero)
// show without it, and the camera values fill their rows.
#include <gtest/gtest.h>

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
