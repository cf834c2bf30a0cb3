#include "app/core_services_setup.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <filesystem>

#include "app/picture_load_save.h"
#include "app/document_fixture.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/core_services.h"

namespace fs = std::filesystem;

// What a batch step or the web album saves through the table must be what the
// core's own routines read back.
TEST(CoreServices, TheTableSavesAndLoadsThroughTheCoreRoutines) {
  doctest::EnsureCodecs();
  InstallCoreServices();
  TCoreServices& s = CoreServices();
  ASSERT_TRUE(s.SaveBitmapByExtension && s.LoadPictureIntoBitmap && s.GetParkFolderName);
  const fs::path dir = testsupport::MakeTempDir("core_services");
  TBitmap b(7, 5, pf24bit);
  b.Canvas().SetPixel(3, 2, RGB(200, 10, 30));
  const std::string file = (dir / "x.bmp").string();
  ASSERT_TRUE(s.SaveBitmapByExtension(b, file, 90, false, false, false, 24));
  TBitmap back;
  s.LoadPictureIntoBitmap(back, file);
  EXPECT_EQ(back.Width(), 7);
  EXPECT_EQ(back.Height(), 5);
  EXPECT_EQ(back.Canvas().GetPixel(3, 2), RGB(200, 10, 30));
  EXPECT_FALSE(s.SaveBitmapByExtension(b, (dir / "x.unknown").string(), 90, false, false, false, 24))
      << "an extension no writer knows is refused";
}

// The windows of the libraries are scaled like every other window: on a large
// screen their texts take the larger interface font.
TEST(CoreServices, LibraryWindowsTakeTheScreensFontSize) {
  InstallCoreServices();
  const struct {
    int w, h, ppi, fontSize;
  } cases[] = {{1920, 1080, 96, 10}, {800, 600, 96, 8}, {1280, 1024, 120, 9}};
  for (const auto& c : cases) {
    apptest::ScreenOverride screen(c.w, c.h, c.ppi);
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("Folder", &window);
    layout->addWidget(label);
    CoreServices().AdjustFormToScreen(&window, 800, 600);
    EXPECT_EQ(label->font().pointSize(), c.fontSize) << c.w << " x " << c.h << " at " << c.ppi;
  }
}
