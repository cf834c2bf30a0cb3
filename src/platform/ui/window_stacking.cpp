// Modal windows above the tool windows (window_stacking.h).
#include "platform/ui/window_stacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/application_filter.h"

namespace {

class TModalStacking : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The show event comes before the window is mapped, so the window system
    // stacks it right from the start.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && w->isModal()) MarkStayOnTop(w);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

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

void KeepModalWindowsOnTop() { InstallApplicationFilterOnce<TModalStacking>(); }
