#include "app/core_services_setup.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/form_scaling.h"
#include "app/picture_load_save.h"
#include "browser/picture_files_prev_form.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_info_form.h"
#include "dialogs/task_wizard_form.h"
#include "webalbum/web_gallery_form.h"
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

// The browser's, the web album's and the task wizard's windows take the
// interface's look when they are built: on a 1920 x 1080 screen their texts
// are in the menu font at 10 points, their fields in the interface colour,
// and a window built at its design size grows by 2.4 x 0.88 and 1.8 x 0.88.
TEST(CoreServices, LibraryWindowsTakeTheInterfaceFontColourAndSize) {
  apptest::ClearProgramSettings();
  InstallCoreServices();
  const fs::path documents = testsupport::MakeTempDir("core_services_documents");
  CoreServices().DocumentsFolder = [documents] { return documents.string(); };
  apptest::ScreenOverride screen(1920, 1080, 96);
  const TColor keptColour = InterfaceColor;
  InterfaceColor = RGB(160, 208, 203);
  struct Built {
    std::unique_ptr<QWidget> window;
    QWidget* text;
    QWidget* field;  // none where the window has no field of its own
  };
  const struct {
    const char* name;
    std::function<Built()> make;
    QSize size;  // invalid where the window's layout picks its size
  } cases[] = {
      {"Print Options",
       [] {
         auto w = std::make_unique<TSI_PrintPrev_DLG_form>();
         QWidget *text = w->Label_Pages, *field = w->Edit_Width;
         return Built{std::move(w), text, field};
       },
       QSize()},
      {"Picture Info",
       [] {
         auto w = std::make_unique<TThumbsbrowser_InfoForm>();
         QWidget *text = w->Label_Location, *field = w->SG2;
         return Built{std::move(w), text, field};
       },
       QSize(Round(300 * 2.4 * 0.88), Round(560 * 1.8 * 0.88))},
      {"Task Wizard",
       [] {
         auto w = std::make_unique<TTaskWizardForm>();
         QWidget *text = w->Label_TaskTitle, *field = w->Memo1;
         return Built{std::move(w), text, field};
       },
       QSize(Round(560 * 2.4 * 0.88), Round(330 * 1.8 * 0.88))},
      {"web album builder",
       [] {
         auto w = std::make_unique<TWebGalleryForm>();
         QWidget* text = w->Frame->Edit_AlbumTitle;
         return Built{std::move(w), text, nullptr};
       },
       QSize()},
      {"description window",
       [] {
         auto w = std::make_unique<TWebMemoForm>();
         QWidget *text = w->OkButton, *field = w->Memo1;
         return Built{std::move(w), text, field};
       },
       QSize(Round(420 * 2.4 * 0.88), Round(300 * 1.8 * 0.88))},
  };
  const QString menuFont = QString::fromStdString(MenuFontName());
  for (const auto& c : cases) {
    const Built built = c.make();
    EXPECT_EQ(built.text->font().pointSize(), 10) << c.name;
    EXPECT_EQ(built.text->font().family(), menuFont) << c.name;
    if (built.field) {
      EXPECT_EQ(built.field->palette().color(QPalette::Base), QColor(160, 208, 203)) << c.name;
    }
    if (c.size.isValid()) {
      EXPECT_EQ(built.window->size(), c.size) << c.name;
    }
  }
  InterfaceColor = keptColour;
  InstallCoreServices();
}

// The thumbnail picker is the one window that is not adjusted: on every
// screen it keeps its 359 x 317 and its "MS Sans Serif" of 8 points, with
// the core's adjustment installed as at start-up.
TEST(CoreServices, TheThumbnailPickerKeepsItsDesignSizeAndFontOnEveryScreen) {
  apptest::ClearProgramSettings();
  InstallCoreServices();
  const struct {
    int w, h, ppi;
  } screens[] = {{800, 600, 96}, {1024, 768, 96}, {1920, 1080, 96}, {2560, 1600, 120}};
  for (const auto& c : screens) {
    apptest::ScreenOverride screen(c.w, c.h, c.ppi);
    TPictureFilesPrevform picker;
    EXPECT_EQ(picker.size(), QSize(TPictureFilesPrevform::kWidth, TPictureFilesPrevform::kHeight)) << c.w;
    for (QWidget* text : {static_cast<QWidget*>(&picker), static_cast<QWidget*>(picker.BitBtn1)}) {
      EXPECT_EQ(text->font().family().toStdString(), "MS Sans Serif") << c.w;
      EXPECT_EQ(text->font().pointSize(), 8) << c.w;
    }
    EXPECT_TRUE(picker.BitBtn1->font().bold()) << c.w;
  }
}
