// Return and Escape press a window's default and cancel buttons (dialog_keys.h).
#include "platform/ui/dialog_keys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace {

class TDialogKeys final : public QObject {
 public:
  explicit TDialogKeys(QWidget* window) : QObject(window), window_(window) {
    setObjectName("DialogKeys");
    window->installEventFilter(this);
  }

  void Set(QPushButton* onReturn, QAbstractButton* onEscape) {
    onReturn_ = onReturn;
    onEscape_ = onEscape;
    TakeReturnFromOtherButtons();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    if (event->type() == QEvent::Show) {
      TakeReturnFromOtherButtons();
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QAbstractButton* button = nullptr;
    if (IsReturn(key) && onReturn_)
      button = onReturn_;
    else if (key->matches(QKeySequence::Cancel) && onEscape_)
      button = onEscape_;
    else
      return false;
    // A key repeated while held must not press twice: the first press may
    // already have closed or changed the window.
    if (!key->isAutoRepeat() && button->isVisible() && button->isEnabled()) {
      QPointer<QObject> alive(this);
      button->click();
      if (!alive) return true;
    }
    key->accept();
    return true;
  }

 private:
  static bool IsReturn(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    return (key->key() == Qt::Key_Return && mods == Qt::NoModifier) ||
           (key->key() == Qt::Key_Enter && (mods == Qt::NoModifier || mods == Qt::KeypadModifier));
  }

  // Inside a QDialog a push button with the keyboard presses itself on
  // Return, and so did ">" in a window whose Return means OK. Buttons of
  // windows opened from this one are theirs to mark.
  void TakeReturnFromOtherButtons() {
    if (!onReturn_) return;
    for (QPushButton* b : window_->findChildren<QPushButton*>())
      if (b != onReturn_ && b->window() == window_) b->setAutoDefault(false);
    onReturn_->setDefault(true);
  }

  QWidget* window_;
  QPointer<QPushButton> onReturn_;
  QPointer<QAbstractButton> onEscape_;
};

}  // namespace

void SetDialogButtons(QWidget* window, QPushButton* onReturn, QAbstractButton* onEscape) {
  if (!window) return;
  auto* keys = window->findChild<TDialogKeys*>("DialogKeys", Qt::FindDirectChildrenOnly);
  if (!keys) keys = new TDialogKeys(window);
  keys->Set(onReturn, onEscape);
}
