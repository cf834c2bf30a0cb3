// The Filters menu of the main window and the dialog protocol on the real
// document (offscreen): every item opens the Filters/Effects dialog at its
// effect, the main windows are off while it shows, "Ok" after "Apply" writes
// one undo step into the background or the current layer, "Cancel" writes
// nothing, and the Gradients window comes from the dialogs' library.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>

#include "app/dialog_support.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "dialogs/filters_dialog.h"
#include "dialogs/gradients_window.h"
#include "shell_fixture.h"

namespace {

// Fixture for the Filters/Effects dialog: Form23 is the main window's hold on the open dialog, and
// it reads as null once the dialog's deferred delete has run.
class FiltersMenuTest : public shelltest::EditorWindowTest {
 protected:
  // A test that stops with the dialog still open closes it through its Cancel handler, after
  // clearing any pending applies, so no dialog outlives its test.
  void TearDown() override {
    if (form && form->Form23) {
      form->Form23->PendingApplyCount = 0;
      form->Form23->BitBtn1Click();
    }
    // Runs the deferred deletes so the closed dialog is gone before the base fixture tears the
    // window down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shelltest::EditorWindowTest::TearDown();
  }
  TFiltersDialog& Dialog() {
    // Expects a dialog to be open; callers use it right after the command that should open one.
    EXPECT_FALSE(form->Form23.isNull());
    return *form->Form23;
  }
  void CloseDialog() {
    // Closing only schedules the dialog's deletion; sending the posted DeferredDelete events makes
    // it happen now, so the null check sees the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->Form23.isNull());
  }
  // Address of pixel (x, y): four bytes a pixel for 32-bit bitmaps, three otherwise, so (7, 3) in
  // a 24-bit row starts at byte 21; index 2 is red.
  const uint8_t* Pixel(const TBitmap& b, int x, int y) { return b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3); }
};

// Each command of the Filter family must open the dialog with its code in both the code box and
// the tree, switch off the menu bar, the Tools window and Form22 until Cancel, and leave no undo
// step.
TEST_F(FiltersMenuTest, EveryFiltersItemOpensTheDialogAtItsEffect) {
  Open("menu.bmp", 40, 30);
  int items = 0;
  for (const TCommandItem& item : MainCommandTable()) {
    if (item.Family != TCommandFamily::Filter) continue;
    ++items;
    ASSERT_TRUE(form->Commands->Run(item.Name)) << item.Name;
    TFiltersDialog& d = Dialog();
    EXPECT_EQ(d.Edit11->text().toInt(), item.Code) << item.Name;
    ASSERT_NE(d.TreeView1->currentItem(), nullptr) << item.Name;
    EXPECT_EQ(d.TreeView1->currentItem()->data(0, Qt::UserRole).toInt(), item.Code) << item.Name;
    EXPECT_FALSE(form->menuBar()->isEnabled()) << "the main window is off while " << item.Name << " shows";
    EXPECT_FALSE(form->RollUp->isEnabled());
    EXPECT_FALSE(form->Form22->isEnabled());
    // While a dialog shows, another filter command returns false instead of opening a second one.
    EXPECT_FALSE(form->Commands->Run("Sharpen1")) << "no second dialog from the menus";
    d.BitBtn1Click();
    CloseDialog();
    EXPECT_TRUE(form->menuBar()->isEnabled());
    EXPECT_TRUE(form->RollUp->isEnabled());
    EXPECT_TRUE(form->Form22->isEnabled());
  }
  // Keeps the loop from passing by running over an empty or shrunk command table.
  EXPECT_GE(items, 50);
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

TEST_F(FiltersMenuTest, EachItemOpensTheEffectOfItsCode) {
  Open("names.bmp", 40, 30);
  const struct {
    const char* item;
    const char* name;
  } cases[] = {{"Blur1", "Erosion"}, {"Soft1", "Soft"}, {"BlueFilter1", "Blue Filter"},
               {"GreenFilter1", "Green Filter"}, {"RedFilter1", "Red Filter"}, {"Erode1", "Erosion"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(form->Commands->Run(c.item));
    EXPECT_EQ(Dialog().Label2->text().toStdString(), c.name) << c.item;
    Dialog().BitBtn1Click();
    CloseDialog();
  }
}

TEST_F(FiltersMenuTest, OkAfterApplyChangesTheBackgroundWithOneUndoStep) {
  Open("ok.bmp", 40, 30);
  // The pattern picture has red = x and green = y, so "Invert R" turns red 7 at (7, 3) into 248
  // and leaves green 3.
  ASSERT_TRUE(form->Commands->Run("ColorChannels1"));  // "Invert R"
  TFiltersDialog& d = Dialog();
  d.btnApply->click();
  // Apply, then Ok (BitBtn2), commits the change as a single undo step.
  d.BitBtn2->click();
  CloseDialog();
  const TBitmap& bg = *State().Background;
  EXPECT_EQ(Pixel(bg, 7, 3)[2], 255 - 7);
  EXPECT_EQ(Pixel(bg, 7, 3)[1], 3);
  EXPECT_TRUE(form->Document.Ring.CanUndo());
  EXPECT_FALSE(State().PictureSaved);
  form->Document.Undo();
  // Waiting for the writers lets the undo's work finish before the background is read back.
  form->Document.WaitForWriters();
  EXPECT_EQ(Pixel(*State().Background, 7, 3)[2], 7) << "the undo step holds the picture before";
}

TEST_F(FiltersMenuTest, CancelWritesNothing) {
  Open("cancel.bmp", 40, 30);
  ASSERT_TRUE(form->Commands->Run("ColorChannels1"));
  // Cancel without Apply: red at (7, 3) stays 7, the ring stays empty and the picture still counts
  // as saved.
  Dialog().BitBtn1->click();
  CloseDialog();
  EXPECT_EQ(Pixel(*State().Background, 7, 3)[2], 7);
  EXPECT_FALSE(form->Document.Ring.CanUndo());
  EXPECT_TRUE(State().PictureSaved);
}

TEST_F(FiltersMenuTest, TheCurrentLayerChangesThroughTheSelectionOfItsColourOnly) {
  Open("layer.bmp", 60, 40);
  ASSERT_TRUE(AddHalfTransparentLayer("fx"));
  ASSERT_EQ(State().CurrentImageLayer, 1);
  ASSERT_TRUE(form->Commands->Run("ColorChannels1"));
  TFiltersDialog& d = Dialog();
  // With the layer current, the dialog works on the layer's 20-pixel width rather than the
  // 60-pixel picture.
  EXPECT_EQ(d.Pictures.FullWidth, 20);
  d.btnApply->click();
  d.BitBtn2->click();
  CloseDialog();
  TBitmap after;
  form->Document.Layers.LoadLayerBitmap(false, 1, after);
  // Red 30 inverts to 225 where the transparency byte is 0, x = 15 keeps its byte 200, and the
  // newest undo slot records layer 1.
  EXPECT_EQ(Pixel(after, 3, 3)[2], 255 - 30);
  EXPECT_EQ(Pixel(after, 3, 3)[3], 0);
  EXPECT_EQ(Pixel(after, 15, 3)[3], 200) << "the transparency stays";
  EXPECT_EQ(Pixel(*State().Background, 3, 3)[2], 3) << "the background stays";
  EXPECT_EQ(State().UndoSlots[size_t(State().UndoPosition)].LayerIndex, 1);
}

// Switching the main windows back on after a dialog gives back what was on
// before: without a picture the bars and the picture menus stay off, with
// one (also one made while the dialog held the windows) they are on.
TEST_F(FiltersMenuTest, TheMainWindowsComeBackAsTheyWereBeforeTheDialog) {
  // Makes the dialog host if the window has none, so the test can switch the main windows off and
  // on directly.
  if (!form->DialogHost) form->DialogHost = new TMainDialogHost(*form);
  const struct {
    const char* what;
    bool pictureBefore;
    bool pictureOpenedWhileHeld;
  } cases[] = {{"no picture", false, false},
               {"a picture", true, false},
               {"a picture opened while held", false, true}};
  for (const auto& c : cases) {
    if (c.pictureBefore) Open("before.bmp", 40, 30);
    // Each case switches the windows off, may open a picture while they are held, then switches
    // them on: the bars and the Edit, Filters and Layer menus follow whether a picture is open
    // now, while File, Help and OpenFile1 stay on.
    form->DialogHost->DisableMainWindows();
    EXPECT_FALSE(form->menuBar()->isEnabled()) << c.what;
    if (c.pictureOpenedWhileHeld) Open("held.bmp", 40, 30);
    form->DialogHost->EnableMainWindows();
    const bool picture = c.pictureBefore || c.pictureOpenedWhileHeld;
    EXPECT_TRUE(form->menuBar()->isEnabled()) << c.what;
    for (QToolBar* bar : {form->toolbar1, form->ToolBar3, form->SpeedBar1})
      EXPECT_EQ(bar->isEnabled(), picture) << c.what << ": " << bar->objectName().toStdString();
    for (const char* menu : {"Edit", "Filters", "Layer"})
      EXPECT_EQ(form->Commands->Menu(menu)->menuAction()->isEnabled(), picture) << c.what << ": " << menu;
    for (const char* menu : {"File", "Help"})
      EXPECT_TRUE(form->Commands->Menu(menu)->menuAction()->isEnabled()) << c.what << ": " << menu;
    EXPECT_TRUE(form->Commands->Action("OpenFile1")->isEnabled()) << c.what;
    // Pending writes finish and every picture closes, so the next case starts with none.
    form->Document.WaitForWriters();
    form->CloseAll1Click();
  }
}

// The Gradients window gets a stop in the current colour, and while the Filters dialog shows for
// the multicolour gradient it is the window's Listener; Cancel clears it and hides the window.
TEST_F(FiltersMenuTest, TheGradientsWindowIsTheDialogsOwn) {
  Open("grad.bmp", 40, 30);
  ASSERT_NE(form->gradientform, nullptr);
  ASSERT_TRUE(form->Commands->Run("MenuGradienti1"));
  EXPECT_TRUE(form->gradientform->isVisible());
  State().CurrentColor = RGB(1, 2, 3);
  const int before = form->gradientform->FStopCount();
  ASSERT_TRUE(form->Commands->Run("AddCurrentcolortoGradient1"));
  EXPECT_EQ(form->gradientform->FStopCount(), before + 1);
  EXPECT_EQ(TripleToColor(form->gradientform->FGradient.Colors.back()), RGB(1, 2, 3));
  ASSERT_TRUE(form->Commands->Run("MulticolorGradient1"));
  // Form23.data() gives the raw dialog pointer the Listener is compared with.
  EXPECT_EQ(form->gradientform->Listener, form->Form23.data());
  Dialog().BitBtn1Click();
  CloseDialog();
  EXPECT_EQ(form->gradientform->Listener, nullptr);
  EXPECT_FALSE(form->gradientform->isVisible());
}

}  // namespace
