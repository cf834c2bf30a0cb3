// The keyboard back to the owner of a closed window (window_focus.h).
#include "platform/ui/window_focus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/application_filter.h"
#include "platform/ui/window_placement.h"

namespace {

bool CanTakeKeyboard(const QWidget* w) { return w && w->isVisible() && w->isEnabled() && !w->isMinimized(); }

bool TakesKeyboardOnPress(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  return (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
         !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

// The window last asked to take the keyboard, until the window system
// reports that it has it. A request the window system never answered (the
// window was hidden meanwhile, or refused) lapses after a while.
struct TKeyboardRequest {
  QPointer<QWidget> window;
  QElapsedTimer since;
  static constexpr qint64 kLapseMs = 1000;

  QWidget* Pending() const { return window && since.isValid() && since.elapsed() < kLapseMs ? window.data() : nullptr; }
  void Ask(QWidget* w) {
    window = w;
    since.start();
  }
  void Forget() { window = nullptr; }
};

TKeyboardRequest g_request;

class TKeyboardReturn : public QObject {
 public:
  explicit TKeyboardReturn(QApplication* app) : QObject(app) {
    // The window that had the keyboard last: by the time a window's hide is
    // heard of, the platform may have taken the keyboard from it already.
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
      ++changes_;
      if (!now) return;
      lastFocus_ = now;
      if (g_request.window && g_request.window->windowHandle() == now) g_request.Forget();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::MouseButtonPress) {
      // The platform gives the keyboard to a window pressed on.
      QWidget* top = w->window();
      if (top && top != QApplication::activeWindow() && TakesKeyboardOnPress(top)) g_request.Ask(top);
      return false;
    }
    if (event->type() != QEvent::Hide || !w->isWindow() || w == MainWindow() || !w->windowHandle()) return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
    const bool asked = g_request.Pending() == w;
    if (asked) g_request.Forget();
    if (!asked && w->windowHandle() != lastFocus_) return false;
    QPointer<QWidget> closed = w;
    QPointer<QWidget> owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    QPointer<QWidget> main = MainWindow();
    const int changesAtHide = changes_;
    // After the hide has run its course: another window that took the
    // keyboard meanwhile keeps it, and one still waiting for it gets it.
    QTimer::singleShot(0, this, [this, closed, owner, main, changesAtHide] {
      if (changes_ != changesAtHide) {
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible() && active != closed) return;
      }
      QWidget* waiting = g_request.Pending();
      QWidget* target = waiting && waiting != closed && CanTakeKeyboard(waiting) ? waiting
                        : CanTakeKeyboard(owner)                                 ? owner.data()
                                                                                 : main.data();
      if (CanTakeKeyboard(target)) GiveKeyboardTo(target);
    });
    return false;
  }

 private:
  QPointer<QWindow> lastFocus_;
  int changes_ = 0;
};

}  // namespace

void GiveKeyboardBackWhenWindowsClose() { InstallApplicationFilterOnce<TKeyboardReturn>(); }

void GiveKeyboardTo(QWidget* window) {
  if (!window) return;
  g_request.Ask(window->window());
  window->activateWindow();
}
