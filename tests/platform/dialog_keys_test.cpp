// Return and Escape press the marked buttons of a window, plain or dialog,
// and leave the keys to the controls that have a use for them.
#include "platform/ui/dialog_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A window with a line, a multi-line text, a list and three buttons, each
// click noted by its caption.
struct TKeysWindow {
  // A dialog is a QDialog, with its own Escape and default-button handling; otherwise it is a
  // parentless tool window. Every widget is a child of window, which deletes them along with
  // itself, so the raw pointers below do not own anything.
  explicit TKeysWindow(bool dialog) {
    window = dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>(nullptr, Qt::Tool);
    line = new QLineEdit(window.get());
    memo = new QPlainTextEdit(window.get());
    list = new QListWidget(window.get());
    list->addItems({"one", "two"});
    // A current row gives the list a selected item when Return is pressed in it.
    list->setCurrentRow(0);
    more = new QPushButton("More", window.get());
    ok = new QPushButton("OK", window.get());
    cancel = new QPushButton("Cancel", window.get());
    auto* layout = new QVBoxLayout(window.get());
    for (QWidget* w : std::initializer_list<QWidget*>{line, memo, list, more, ok, cancel}) layout->addWidget(w);
    // Each click appends the button's caption to pressed; the lambda keeps this, so the object
    // must stay where it was built.
    for (QPushButton* b : {more, ok, cancel})
      QObject::connect(b, &QPushButton::clicked, [this, b] { pressed.push_back(b->text().toStdString()); });
  }
  // Maps a case's focus name to its widget; an unknown name gives nullptr, which the test asserts
  // against.
  QWidget* Named(const std::string& name) const {
    const std::pair<const char*, QWidget*> all[] = {{"line", line}, {"memo", memo},     {"list", list},
                                                    {"more", more}, {"ok", ok}, {"cancel", cancel}};
    for (const auto& [n, w] : all)
      if (name == n) return w;
    return nullptr;
  }
  // Sends the key where the keyboard is, as the window system would.
  void Press(QWidget* focus, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // sendEvent delivers at once to the focused widget, so the key's effect can be checked as soon
    // as Press returns.
    focus->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(focus, &release);
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* line;
  QPlainTextEdit* memo;
  QListWidget* list;
  QPushButton *more, *ok, *cancel;
  std::vector<std::string> pressed;
};

using Pressed = std::vector<std::string>;

TEST(DialogKeys, ReturnAndEscapePressTheMarkedButtonsWhereverTheKeyboardIs) {
  struct Case {
    const char* focus;
    int key;
    Qt::KeyboardModifiers mods;
    Pressed expected;
  };
  // Return and keypad Enter go to OK from any focus but the multi-line text, and Escape goes to
  // Cancel from every focus. Control+Return and an ordinary letter press nothing.
  const Case cases[] = {
      {"line", Qt::Key_Return, Qt::NoModifier, {"OK"}},
      {"line", Qt::Key_Enter, Qt::KeypadModifier, {"OK"}},
      {"list", Qt::Key_Return, Qt::NoModifier, {"OK"}},
      {"more", Qt::Key_Return, Qt::NoModifier, {"OK"}},  // a focused other button does not take it
      {"cancel", Qt::Key_Return, Qt::NoModifier, {"OK"}},
      {"ok", Qt::Key_Return, Qt::NoModifier, {"OK"}},  // once, not twice
      {"memo", Qt::Key_Return, Qt::NoModifier, {}},    // a new line in the text
      {"line", Qt::Key_Return, Qt::ControlModifier, {}},
      {"line", Qt::Key_Escape, Qt::NoModifier, {"Cancel"}},
      {"more", Qt::Key_Escape, Qt::NoModifier, {"Cancel"}},
      {"memo", Qt::Key_Escape, Qt::NoModifier, {"Cancel"}},
      {"line", Qt::Key_A, Qt::NoModifier, {}},
  };
  for (bool dialog : {false, true})
    for (const Case& c : cases) {
      // A fresh window for each case keeps pressed and the text empty at the start of each.
      TKeysWindow w(dialog);
      SetDialogButtons(w.window.get(), w.ok, w.cancel);
      w.window->show();
      const std::string focus = c.focus;
      QWidget* target = w.Named(focus);
      ASSERT_TRUE(target) << focus;
      w.Press(target, c.key, c.mods);
      EXPECT_EQ(w.pressed, c.expected) << (dialog ? "dialog, " : "window, ") << c.focus << ", key " << c.key;
      // The empty expectation alone would not show that the key reached the text, so the text's
      // content is checked too.
      if (focus == "memo" && c.key == Qt::Key_Return) {
        EXPECT_EQ(w.memo->toPlainText(), "\n") << "the text keeps its Return";
      }
      // A QDialog left to its own handling closes on Escape. Staying visible shows that the marked
      // buttons took the key, and their clicks here are connected to nothing that closes the
      // window.
      if (dialog) {
        EXPECT_TRUE(w.window->isVisible()) << "only the buttons decide; " << c.focus << ", key " << c.key;
      }
    }
}

TEST(DialogKeys, AHiddenOrDisabledButtonIsNotPressedAndTheKeyEndsThere) {
  for (bool dialog : {false, true}) {
    TKeysWindow w(dialog);
    SetDialogButtons(w.window.get(), w.ok, w.cancel);
    w.window->show();
    // With OK disabled and Cancel hidden, neither key may press them or fall through to the
    // dialog's own Escape handling, which would hide it.
    w.ok->setEnabled(false);
    w.cancel->hide();
    w.Press(w.more, Qt::Key_Return);
    w.Press(w.line, Qt::Key_Escape);
    EXPECT_TRUE(w.pressed.empty()) << (dialog ? "dialog" : "window");
    EXPECT_TRUE(w.window->isVisible()) << "Escape went past the hidden Cancel";
  }
}

TEST(DialogKeys, ADialogWithoutCancelKeepsItsEscapeAndAPlainWindowIgnoresIt) {
  TKeysWindow d(true);
  // No Cancel is marked, so Escape goes on to QDialog, which rejects and hides; the plain window
  // below has no such handling and stays shown.
  SetDialogButtons(d.window.get(), d.ok, nullptr);
  d.window->show();
  d.Press(d.line, Qt::Key_Escape);
  EXPECT_TRUE(d.pressed.empty());
  EXPECT_FALSE(d.window->isVisible()) << "the dialog closes as rejected";
  EXPECT_EQ(static_cast<QDialog*>(d.window.get())->result(), QDialog::Rejected);

  TKeysWindow w(false);
  SetDialogButtons(w.window.get(), w.ok, nullptr);
  w.window->show();
  w.Press(w.line, Qt::Key_Escape);
  EXPECT_TRUE(w.pressed.empty());
  EXPECT_TRUE(w.window->isVisible());
}

TEST(DialogKeys, ButtonsAddedLaterAndASecondMarkingAreHonoured) {
  TKeysWindow w(true);
  SetDialogButtons(w.window.get(), w.ok, w.cancel);
  // The button is created after the marking, yet Return with focus on it must still press OK.
  auto* late = new QPushButton("Late", w.window.get());
  w.window->layout()->addWidget(late);
  QObject::connect(late, &QPushButton::clicked, [&] { w.pressed.push_back("Late"); });
  w.window->show();
  w.Press(late, Qt::Key_Return);
  EXPECT_EQ(w.pressed, Pressed{"OK"}) << "a button added after the marking took Return";
  w.pressed.clear();
  // The new marking replaces the old one: More now takes Return and OK takes Escape.
  SetDialogButtons(w.window.get(), w.more, w.ok);
  w.Press(w.line, Qt::Key_Return);
  w.Press(w.line, Qt::Key_Escape);
  EXPECT_EQ(w.pressed, (Pressed{"More", "OK"}));
}

}  // namespace
