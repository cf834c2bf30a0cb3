// Return and Escape in the editor's windows: Return runs the window's OK
// (or Create, Save...) and Escape its Cancel or Close, whether the window is
// a dialog or a plain tool window, and wherever the keyboard is in it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/calendar_form.h"
#include "app/document_dialogs.h"
#include "app/group_layers_dialog.h"
#include "app/value_queries.h"
#include "batch/batch_size_dialogs.h"
#include "dialogs/choose_directory_form.h"
#include "dialogs/new_layer_form.h"
#include "dialogs/new_picture_dialog.h"
#include "dialogs/print_picture_dialog.h"
#include "dialogs/regulations_dialog.h"
#include "dialogs/resize_dialog.h"
#include "dialogs/save_picture_dialog.h"
#include "dialogs/transform_selection_dialog.h"
#include "webalbum/web_gallery_form.h"
#include "shell_fixture.h"

namespace {

class WindowKeysTest : public shelltest::EditorWindowTest {
 protected:
  // Wraps a menu command and fails the case with the command's name when `Commands->Run` returns
  // false.
  void Run(const char* item) { EXPECT_TRUE(form->Commands->Run(item)) << item; }
  template <class T>
  T* Shown() {
    // Only children of the main form are searched. The first visible one of type T wins, and
    // nullptr means none is shown, which the opener's caller reports as "did not open".
    for (T* w : form->findChildren<T*>())
      if (w->isVisible()) return w;
    return nullptr;
  }
  void SelectArea() {
    // Marks a 15 x 10 block, x 5 to 19 and y 5 to 14, in the mask and clears every other mask
    // cell. The picture must be at least 20 x 15 for the block to fit.
    tmaskarray& m = State().SelectionMask;
    for (int x = 0; x < m.Width(); ++x)
      for (int y = 0; y < m.Height(); ++y) m[x][y] = x >= 5 && x < 20 && y >= 5 && y < 15;
    // The mask goes into the selection file before the selection is enabled and the picture
    // refreshed. The Transform Selection opener calls this before running its command.
    form->Selection.WriteSelectionFile(0);
    form->Selection.EnableSelection();
    form->Document.RefreshPicture();
  }
};

// Qt marks a shortcut letter with '&'. Removing it lets "&OK" compare equal to "OK" in the
// expected captions.
std::string Caption(const QAbstractButton* b) { return b->text().remove('&').toStdString(); }

TEST_F(WindowKeysTest, ReturnAndEscapeRunTheButtonsAUserExpects) {
  Open("keys.bmp", 40, 30);
  ASSERT_TRUE(AddHalfTransparentLayer("a"));
  ASSERT_TRUE(AddHalfTransparentLayer("b"));
  form->Settings.SaveDialogStyle = 1;  // the program's own save window
  using Opener = std::function<QWidget*()>;
  // Each row opens one window, gives one control the keyboard and presses one key. It then expects
  // exactly the named button's clicked signal, or none when `pressed` is empty.
  struct Case {
    const char* window;
    Opener open;
    const char* focus;  // the object name of the control with the keyboard; "" for the window's own choice
    int key;
    const char* pressed;  // the caption of the button that runs; "" for none
    // Runs after the window opens and before the buttons are watched, so clicks it makes are not
    // counted as the key's.
    std::function<void(QWidget*)> before = nullptr;
  };
  // A window that a menu command opens, found once the command has run.
  const auto command = [this](const char* item, std::function<QWidget*()> find) -> Opener {
    // Runs the command afresh each time it is called, so every case gets a newly opened window
    // rather than one left over from the case before.
    return [this, item, find] {
      Run(item);
      return find();
    };
  };
  const Opener newLayer = command("BlankLayer1", [this] { return Shown<Tnewlayerform>(); });
  // Both resize commands find the same window, `DocDialogs->Form28`. Only the command that opened
  // it tells the two groups of cases apart.
  const Opener resize = command("Modifica1", [this] { return form->DocDialogs->Form28.data(); });
  const Opener canvas = command("ResizeCanvas1", [this] { return form->DocDialogs->Form28.data(); });
  const Opener group = command("grouplayers1", [this] { return Shown<TGroupLayersDlg>(); });
  const Opener newPicture = command("NewPicture1", [this] { return form->DocDialogs->Form19.data(); });
  const Opener save = command("Salvasufile1", [this] { return form->DocDialogs->Form5.data(); });
  // The selection is drawn before the command runs, and the command's own finder is built once
  // inside the capture.
  const Opener transform = [this, select = command("Ridefinisci1", [this] { return form->Form9.data(); })] {
    SelectArea();
    return select();
  };
  const Opener curves = command("Curves1", [this] { return form->Form20.data(); });
  const Opener print = command("PrintFile1", [this] { return Shown<TPrintPictureDialog>(); });
  // Modal windows, made as their callers make them and shown without
  // waiting for them.
  const auto made = [this](auto make) -> Opener {
    // The window is built with the main form as parent and closing it deletes it. `show()` instead
    // of `exec()` keeps the test in control while the window waits.
    return [this, make]() -> QWidget* {
      QWidget* w = make(form.get());
      w->setAttribute(Qt::WA_DeleteOnClose);
      w->show();
      return w;
    };
  };
  const Opener valueQuery = made([](QWidget* owner) { return new TModalform1(owner); });
  const Opener batchResize = made([](QWidget* owner) { return new TBatchResizeDLG(owner); });
  const Opener memo = made([](QWidget* owner) { return new TWebMemoForm(owner); });
  const Opener folders = made([](QWidget* owner) { return new Tchoosedirectoryform(owner); });
  // The calendar takes a factor and a callback. The callback here ignores the bitmap it is given.
  const Opener calendar = made([](QWidget* owner) { return new TCalendarform(1.0, [](const TBitmap&) {}, owner); });
  // Clicks Apply in the Curves window before the key. Because `before` runs before the buttons are
  // connected, this click never lands in `pressed`.
  const auto applyFirst = [](QWidget* w) { static_cast<TRegulationsDialog*>(w)->btnApply->click(); };

  // An empty `focus` leaves the keyboard where the window puts it, and an empty `pressed` expects
  // the key to click no button at all.
  const Case cases[] = {
      {"New Layer", newLayer, "SpinEdit1", Qt::Key_Return, "Create"},
      {"New Layer", newLayer, "BitBtn2", Qt::Key_Return, "Create"},
      {"New Layer", newLayer, "SpinEdit2", Qt::Key_Escape, "Close"},
      {"Resize.. (size)", resize, "Edit1", Qt::Key_Return, "Apply"},
      {"Resize.. (size)", resize, "Combo_Resample", Qt::Key_Enter, "Apply"},
      {"Resize.. (size)", resize, "Edit1", Qt::Key_Escape, "Cancel"},
      {"Resize.. (canvas)", canvas, "Edit2", Qt::Key_Return, "Apply"},
      {"Resize.. (canvas)", canvas, "button_editPrintsize", Qt::Key_Return, "Apply"},
      {"Resize.. (canvas)", canvas, "Edit2", Qt::Key_Escape, "Cancel"},
      {"Group Layers", group, "IncludeBtn", Qt::Key_Return, "OK"},
      {"Group Layers", group, "SrcList", Qt::Key_Return, "OK"},
      {"Group Layers", group, "IncludeBtn", Qt::Key_Escape, ""},  // closes, moving nothing
      {"New Picture", newPicture, "Width_SpinEdit", Qt::Key_Return, "OK"},
      {"New Picture", newPicture, "Width_SpinEdit", Qt::Key_Escape, "Cancel"},
      {"Save Picture", save, "Edit1", Qt::Key_Escape, "Close"},
      {"Save Picture", save, "Edit1", Qt::Key_Return, "Save"},
      {"Transform Selection", transform, "", Qt::Key_Return, "OK"},
      {"Curves", curves, "btnApply", Qt::Key_Return, ""},  // "Ok" waits for a first "Apply"
      {"Curves", curves, "btnApply", Qt::Key_Return, "Ok", applyFirst},
      {"Curves", curves, "btnApply", Qt::Key_Escape, "Cancel"},
      {"Print Picture", print, "", Qt::Key_Escape, "Exit"},
      {"Print Picture", print, "", Qt::Key_Return, ""},  // typing a place must not print
      {"value query", valueQuery, "SpinEdit1", Qt::Key_Return, "Ok"},
      {"value query", valueQuery, "SpinEdit1", Qt::Key_Escape, "Cancel"},
      {"batch Resize", batchResize, "", Qt::Key_Return, "OK"},
      {"batch Resize", batchResize, "", Qt::Key_Escape, ""},  // no Cancel: Escape closes the window
      {"web album Memo", memo, "Memo1", Qt::Key_Return, ""},  // a new line
      {"web album Memo", memo, "Memo1", Qt::Key_Escape, "Cancel"},
      {"Choose directory", folders, "DirectoryListBox1", Qt::Key_Return, "Ok"},
      {"Choose directory", folders, "DirectoryListBox1", Qt::Key_Escape, "Cancel"},
      {"Calendar", calendar, "", Qt::Key_Return, "Create object"},
      {"Calendar", calendar, "", Qt::Key_Escape, "Cancel"},
  };
  for (const Case& c : cases) {
    // A prefix for every failure message, for example "New Layer, SpinEdit1, Return: ".
    const std::string what = std::string(c.window) + ", " + (c.focus[0] ? c.focus : "as opened") + ", " +
                             QTest::toString(QKeySequence(c.key)) + ": ";
    // A `QPointer` turns null if the key press leads to the window being deleted, so the checks
    // below test it before use.
    QPointer<QWidget> window = c.open();
    ASSERT_FALSE(window.isNull()) << what << "did not open";
    ASSERT_TRUE(window->isVisible()) << what << "not shown";
    if (c.before) c.before(window);
    std::vector<std::string> pressed;
    // Only buttons whose top-level window is this one are recorded. Buttons in other windows
    // parented under it are left out.
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
      if (b->window() == window)
        QObject::connect(b, &QAbstractButton::clicked, [&pressed, b] { pressed.push_back(Caption(b)); });
    window->activateWindow();
    // The named control is looked up by object name. Otherwise the window's own focus widget is
    // used, and the window itself when it has none.
    QWidget* focus = c.focus[0] ? window->findChild<QWidget*>(c.focus) : window->focusWidget();
    if (!focus) focus = window;
    ASSERT_TRUE(focus) << what << "no such control";
    focus->setFocus();
    // The key press and release go straight to the chosen control.
    QTest::keyClick(focus, Qt::Key(c.key));
    const std::vector<std::string> expected = c.pressed[0] ? std::vector<std::string>{c.pressed}
                                                           : std::vector<std::string>{};
    EXPECT_EQ(pressed, expected) << what << "the wrong button ran";
    // A row that expects Escape to press no button still expects the window to close.
    if (c.key == Qt::Key_Escape && !c.pressed[0] && window) {
      EXPECT_FALSE(window->isVisible()) << what << "Escape left the dialog open";
    }
    // Anything still open is shut so the next case starts with no leftover window: dialogs through
    // `reject()`, plain windows through `close()`.
    if (window && window->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(window.data()))
        d->reject();
      else
        window->close();
    }
    // Deletes the windows scheduled for deletion by closing now, before the next case opens its
    // own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
