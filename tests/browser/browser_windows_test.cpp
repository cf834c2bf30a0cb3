// The browser's own windows: Print Options and Picture Info are scaled to the
// screen and take the interface's look when built; the thumbnail picker ends
// only by a pick or its "Close" button.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "browser/picture_files_prev_form.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_info_form.h"
#include "common/adjust_recorder.h"

namespace {

TEST(BrowserWindows, AreAdjustedToTheScreenAt800x600WhenCreated) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  } windows[] = {
      {"Print Options", [] { return std::make_unique<TSI_PrintPrev_DLG_form>(); }},
      {"Picture Info", [] { return std::make_unique<TThumbsbrowser_InfoForm>(); }},
  };
  testsupport::AdjustRecorder adjusted;
  for (const auto& [name, make] : windows) {
    adjusted.Clear();
    const std::unique_ptr<QWidget> window = make();
    adjusted.ExpectOnceAt800x600(window.get(), name);
  }
}

// The picker ends only by a pick or its "Close" button: the keys that end a
// dialog leave it open.
TEST(PickerWindow, KeysLeaveItOpenAndCloseEndsIt) {
  auto* picker = new TPictureFilesPrevform(nullptr);
  QPointer<TPictureFilesPrevform> alive(picker);
  PictureFilesPrevform = picker;
  picker->show();
  const struct {
    const char* name;
    int key;
  } keys[] = {{"Escape", Qt::Key_Escape}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
  for (const auto& [name, key] : keys) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &press);
    QCoreApplication::processEvents();
    ASSERT_TRUE(alive) << name << " released the picker";
    EXPECT_TRUE(picker->isVisible()) << name << " closed the picker";
    EXPECT_EQ(PictureFilesPrevform, picker) << name;
  }
  picker->BitBtn1->click();
  EXPECT_EQ(PictureFilesPrevform, nullptr) << "\"Close\" ends the picker";
  EXPECT_FALSE(alive && alive->isVisible());
  delete alive.data();
}

}  // namespace
