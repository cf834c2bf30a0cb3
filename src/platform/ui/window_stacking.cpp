// The windows a command opens come out in front (window_stacking.h).
#include "platform/ui/window_stacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/application_filter.h"
#include "platform/ui/window_focus.h"
#include "platform/ui/window_placement.h"

namespace {

class TFrontStacking : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The show event comes before the window is mapped, so the window system
    // stacks it right from the start.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!ComesToFrontWhenShown(w)) return false;
    MarkStayOnTop(w);
    // Raised and given the keyboard once the show has run its course (the
    // window system maps it in between).
    QPointer<QWidget> shown = w;
    QTimer::singleShot(0, w, [shown] {
      if (!shown || !shown->isVisible()) return;
      shown->raise();
      GiveKeyboardTo(shown);
    });
    return false;
  }
};

}  // namespace

bool ComesToFrontWhenShown(const QWidget* w) {
  if (!w || !w->isWindow() || w == MainWindow()) return false;
  const Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
  if (w->isModal()) return true;
  if (!w->parentWidget()) return false;
  const Qt::WindowFlags flags = w->windowFlags();
  if (flags & (Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)) return false;
  return !w->testAttribute(Qt::WA_ShowWithoutActivating);
}

void MarkStayOnTop(QWidget* window) {
  if (!window || (window->windowFlags() & Qt::WindowStaysOnTopHint)) return;
  if (QWindow* handle = window->windowHandle()) {
    // Setting the widget's flags would make a new native window under a
    // dialog that is being shown; the existing one takes the mark instead.
    window->overrideWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
  } else {
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
}

void BringOpenedWindowsToFront() { InstallApplicationFilterOnce<TFrontStacking>(); }
