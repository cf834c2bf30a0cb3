// OnIOPreview of the load/save component reaches a caller with the program's
// own save-options window: built, with its pages, and not yet shown, so that
// what the caller changes is what the user sees.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTabWidget>

#include "dialogs/save_options_dialog.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "platform/bitmap.h"

namespace {

class SaveOptionsPreviewEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitialize();
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(40, 30);
    io.SetAttachedBitmap(&picture);
    InstallSaveOptionsDialog();
  }
  void TearDown() override {
    SetSaveOptionsDialogHook(nullptr);
    SetSaveOptionsDialog(nullptr);
    io.SetAttachedBitmap(nullptr);
    IEFinalize();
  }
  TBitmap picture;
  TImagingIO io;
};

}  // namespace

TEST_F(SaveOptionsPreviewEvent, TheCallerGetsTheBuiltWindowBeforeItShows) {
  const TIOSaveOptionsDialog* shown = nullptr;
  QString captionShown;
  SetSaveOptionsDialogHook([&](TIOSaveOptionsDialog& d) {
    shown = &d;
    captionShown = d.windowTitle();
    return int(QDialog::Accepted);
  });
  QDialog* previewed = nullptr;
  bool shownBefore = true, visible = true;
  int pages = -1;
  io.OnIOPreview = [&](TImagingIO* sender, QDialog* form) {
    EXPECT_EQ(sender, &io);
    previewed = form;
    shownBefore = shown != nullptr;
    visible = form->isVisible();
    if (auto* d = qobject_cast<TIOSaveOptionsDialog*>(form)) pages = d->Pages->count();
    form->setWindowTitle("Save the holiday photo");
  };
  ASSERT_TRUE(io.DoPreviews(iepJPEG));
  ASSERT_NE(previewed, nullptr);
  EXPECT_EQ(previewed, static_cast<const QDialog*>(shown)) << "the window the user is shown";
  EXPECT_FALSE(shownBefore);
  EXPECT_FALSE(visible);
  EXPECT_EQ(pages, 1) << "built with the JPEG page";
  EXPECT_EQ(captionShown, "Save the holiday photo");
}
