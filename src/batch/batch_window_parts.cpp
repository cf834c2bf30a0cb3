#include "batch/batch_window_parts.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

#include "platform/core_services.h"
#include "platform/ui/dialog_keys.h"

namespace {

// Moves its window to the middle of the screen each time it is shown.
class TScreenCentre : public QObject {
 public:
  explicit TScreenCentre(QDialog* window) : QObject(window), window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
      if (screen) {
        const QRect s = screen->availableGeometry();
        window_->move(s.left() + (s.width() - window_->width()) / 2, s.top() + (s.height() - window_->height()) / 2);
      }
    }
    return false;
  }

 private:
  QDialog* window_;
};

}  // namespace

void CentreBatchWindowOnScreen(QDialog* window) { window->installEventFilter(new TScreenCentre(window)); }

void SetUpBatchOptionWindow(QDialog* window, const QString& caption) {
  window->setWindowTitle(caption);
  window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  window->setModal(true);
}

void AdjustBatchWindowToScreen(QDialog* window) {
  AdjustFormThroughCoreServices(window);
  // A single border: the window keeps the size its controls give it and the
  // user cannot drag it larger or smaller.
  if (QLayout* layout = window->layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
}

QHBoxLayout* BatchButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  // The first button (OK) answers Return, a second (Cancel) Escape.
  if (buttons.size() > 0) {
    QPushButton* ok = *buttons.begin();
    SetDialogButtons(ok->window(), ok, buttons.size() > 1 ? *(buttons.begin() + 1) : nullptr);
  }
  return row;
}
