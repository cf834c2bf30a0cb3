// The keyboard back to the owner of a closed window (window_focus.h).
#include "platform/ui/window_focus.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/application_filter.h"
#include "platform/ui/window_placement.h"

namespace {

bool CanTakeKeyboard(const QWidget* w) { return w && w->isVisible() && w->isEnabled() && !w->isMinimized(); }

class TKeyboardReturn : public QObject {
 public:
  explicit TKeyboardReturn(QApplication* app) : QObject(app) {
    // The window that had the keyboard last: by the time a window's hide is
    // heard of, the platform may have taken the keyboard from it already.
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
      if (now) lastFocus_ = now;
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || w == MainWindow() || !w->windowHandle() || w->windowHandle() != lastFocus_) return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
    QPointer<QWidget> closed = w;
    QPointer<QWidget> owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    QPointer<QWidget> main = MainWindow();
    // After the hide has run its course: another window that took the
    // keyboard meanwhile keeps it.
    QTimer::singleShot(0, this, [closed, owner, main] {
      QWidget* active = QApplication::activeWindow();
      if (active && active->isVisible() && active != closed) return;
      QWidget* target = CanTakeKeyboard(owner) ? owner.data() : main.data();
      if (CanTakeKeyboard(target)) target->activateWindow();
    });
    return false;
  }

 private:
  QPointer<QWindow> lastFocus_;
};

}  // namespace

void GiveKeyboardBackWhenWindowsClose() { InstallApplicationFilterOnce<TKeyboardReturn>(); }
