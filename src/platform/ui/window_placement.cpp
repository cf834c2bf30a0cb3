// Window placement (window_placement.h).
#include "platform/ui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/ui/application_filter.h"

namespace {

// The window's outer size: its frame once the window system gave it one.
// The layout may still grow the window to what its controls need; that
// happens first, so that the window is placed at the size it will show.
QSize OuterSize(QWidget* w) {
  w->ensurePolished();  // the style's sizes, as the window will show
  if (QLayout* layout = w->layout()) layout->activate();
  const QRect frame = w->frameGeometry();
  return frame.isValid() && frame.size() != QSize(0, 0) ? frame.size() : w->size();
}

const QWidget* ScreenHolder(const QWidget* window, const QWidget* owner) {
  return owner ? owner->window() : window;
}

std::optional<QRect> g_areaOverride;
QPointer<QWidget> g_mainWindow;

// The main window's menu bar on the screen, for any other window; empty
// while the main window is not shown.
QRect MainMenuBarFor(const QWidget* window) {
  QWidget* main = g_mainWindow;
  if (!main || window == main || !main->isVisible() || main->isMinimized()) return {};
  const auto* mainWindow = qobject_cast<const QMainWindow*>(main);
  const QWidget* bar = mainWindow ? mainWindow->menuWidget() : nullptr;
  if (!bar || !bar->isVisible()) return {};
  return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
}

}  // namespace

void SetMainWindow(QWidget* window) { g_mainWindow = window; }
QWidget* MainWindow() { return g_mainWindow; }

void SetScreenAreaOverride(const std::optional<QRect>& area) { g_areaOverride = area; }

QRect ScreenAreaOf(const QWidget* window) {
  if (g_areaOverride) return *g_areaOverride;
  QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

void KeepWindowOnScreen(QWidget* window) {
  if (!window) return;
  const QRect area = ScreenAreaOf(window);
  // The frame adds the title bar and borders around the client size.
  const QSize outer = OuterSize(window);
  const QSize extra = outer - window->size();
  const int maxW = std::max(window->minimumWidth(), area.width() - extra.width());
  const int maxH = std::max(window->minimumHeight(), area.height() - extra.height());
  if (window->width() > maxW || window->height() > maxH)
    window->resize(std::min(window->width(), maxW), std::min(window->height(), maxH));
  QSize size = window->size() + extra;
  QPoint at = window->pos();
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  // The main window's menu stays in reach: a window over it goes below it.
  const QRect bar = MainMenuBarFor(window);
  if (!bar.isNull() && QRect(at, size).intersects(bar)) {
    const int top = bar.bottom() + 1;
    const int room = area.bottom() + 1 - top;
    if (size.height() > room) {
      window->resize(window->width(), std::max(window->minimumHeight(), room - extra.height()));
      size = window->size() + extra;
    }
    at.setY(top);
  }
  // move() places the frame of a top-level window.
  if (at != window->pos()) window->move(at);
}

namespace {

// The windows kept on the screen: top-level windows of the kinds the user
// moves and reads (not menus, drop-down lists or tool tips), neither the main
// window, which keeps its own place, nor one that fills the screen.
bool KeptOnScreen(const QWidget* w) {
  if (!w->isWindow() || w == g_mainWindow) return false;
  const Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
  return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// Brings windows wholly onto the screen when they show and when they change
// size: one window (installed on it) or every window (installed on the
// application), which also places a window that shows without a place.
class TKeepOnScreenFilter : public QObject {
 public:
  TKeepOnScreenFilter(QObject* owner, bool everyWindow) : QObject(owner), every_(everyWindow) {
    setObjectName(kName);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Resize) || !watched->isWidgetType() || busy_) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (every_ ? !KeptOnScreen(w) : watched != parent()) return false;
    if (type == QEvent::Resize && !w->isVisible()) return false;
    busy_ = true;
    // A window that no one placed would open at the screen's corner, over
    // the menu bar.
    if (every_ && type == QEvent::Show && !w->testAttribute(Qt::WA_Moved)) {
      QWidget* main = g_mainWindow;
      CentreWindowOn(w, main && main->isVisible() ? main : w->parentWidget());
    }
    KeepWindowOnScreen(w);
    busy_ = false;
    return false;
  }
  static constexpr const char* kName = "KeepOnScreenFilter";

 private:
  bool every_;
  bool busy_ = false;
};

}  // namespace

void KeepWindowOnScreenWhenShown(QWidget* window) {
  if (!window || window->findChild<QObject*>(TKeepOnScreenFilter::kName, Qt::FindDirectChildrenOnly)) return;
  window->installEventFilter(new TKeepOnScreenFilter(window, false));
}

void KeepEveryWindowOnScreen() { InstallApplicationFilterOnce<TKeepOnScreenFilter>(true); }

void PlaceWindowNear(QWidget* window, QPoint point, int gap) {
  if (!window) return;
  const QRect area = ScreenAreaOf(window);
  const QSize size = OuterSize(window);
  QPoint at(point.x(), point.y() + gap);
  if (at.y() + size.height() > area.bottom() + 1) at.setY(point.y() - gap - size.height());
  window->move(at);
  KeepWindowOnScreen(window);
}

void CentreWindowOnScreen(QWidget* window, const QWidget* owner) {
  if (!window) return;
  const QRect area = ScreenAreaOf(ScreenHolder(window, owner));
  const QSize size = OuterSize(window);
  window->move(QPoint(area.left() + (area.width() - size.width()) / 2,
                             area.top() + (area.height() - size.height()) / 2));
  KeepWindowOnScreen(window);
}

void CentreWindowOn(QWidget* window, const QWidget* owner) {
  if (!window) return;
  const QWidget* top = owner ? owner->window() : nullptr;
  if (!top || !top->isVisible() || top->isMinimized()) {
    CentreWindowOnScreen(window, owner);
    return;
  }
  const QRect frame = top->frameGeometry();
  const QSize size = OuterSize(window);
  window->move(QPoint(frame.left() + (frame.width() - size.width()) / 2,
                             frame.top() + (frame.height() - size.height()) / 2));
  KeepWindowOnScreen(window);
}
