// Window placement (window_placement.h).
#include "platform/ui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/ui/application_filter.h"

namespace {

// The property in which a window keeps the frame its last placement counted.
constexpr const char* kPlacedFrameProperty = "PlacedWithFrame";

QRect AsRect(const QMargins& m) { return QRect(QPoint(m.left(), m.top()), QPoint(m.right(), m.bottom())); }

// Windows the window system draws no frame around.
bool Undecorated(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop ||
         (w->windowFlags() & Qt::FramelessWindowHint);
}

// The frame the window system has put around the window, as far as the
// program has heard of it (none yet before the window is first framed).
QMargins KnownFrame(const QWidget* w) {
  if (Undecorated(w)) return {};
  if (w->isVisible())
    if (QWindow* handle = w->windowHandle()) return handle->frameMargins();
  const QRect f = w->frameGeometry(), g = w->geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

}  // namespace

QMargins WindowFrameOf(const QWidget* window) {
  if (!window || !window->isWindow() || Undecorated(window)) return {};
  const QMargins own = KnownFrame(window);
  if (!own.isNull()) return own;
  // Not framed yet: a window manager frames the windows of a program alike,
  // so another window's frame stands in, best one of the same kind that is
  // neither maximized nor full-screen (those lose their borders).
  QMargins best;
  int bestRank = 0;
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window || Undecorated(other)) continue;
    const QMargins frame = KnownFrame(other);
    if (frame.isNull()) continue;
    const int rank = 1 + (other->windowType() == window->windowType() ? 2 : 0) +
                     ((other->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? 0 : 1);
    if (rank > bestRank) {
      bestRank = rank;
      best = frame;
    }
  }
  return best;
}

namespace {

// The window's outer size: with its frame, the one the window system gave
// it or the one it will give it. The layout may still grow or shrink the
// window to what its controls need (controls just shown or hidden in inner
// layouts tell the outer one only when their layout requests are handled);
// that happens first, so that the window is placed at the size it will show.
QSize OuterSize(QWidget* w) {
  w->ensurePolished();  // the style's sizes, as the window will show
  // Inner widgets before the widgets that hold them (the reverse of the
  // order in which they are found, holders first).
  const QList<QWidget*> inner = w->findChildren<QWidget*>();
  for (auto it = inner.rbegin(); it != inner.rend(); ++it)
    if ((*it)->layout() && !(*it)->isWindow()) QCoreApplication::sendPostedEvents(*it, QEvent::LayoutRequest);
  if (QLayout* layout = w->layout()) layout->activate();
  return w->size().grownBy(WindowFrameOf(w));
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

QSize PrimaryScreenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(800, 600);
}

QRect OuterFrameOf(QWidget* window) {
  return window ? QRect(window->pos(), OuterSize(window)) : QRect();
}

QRect FreeScreenAreaOf(const QWidget* window) {
  QRect area = ScreenAreaOf(window);
  const QRect bar = MainMenuBarFor(window);
  // A main window lower on the screen leaves room above its bar as well;
  // only a bar along the screen's top takes the top rows.
  if (!bar.isNull() && bar.bottom() >= area.top() && bar.top() < area.top() + area.height() / 8)
    area.setTop(std::min(area.bottom(), bar.bottom() + 1));
  return area;
}

void KeepWindowOnScreen(QWidget* window) {
  if (!window) return;
  const QRect area = ScreenAreaOf(window);
  // The frame adds the title bar and borders around the client size.
  const QSize outer = OuterSize(window);
  const QSize extra = outer - window->size();
  window->setProperty(kPlacedFrameProperty, AsRect(WindowFrameOf(window)));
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

void KeepWindowWhereMoved(QWidget* window) {
  // Without a counted frame the framing is not answered.
  if (window) window->setProperty(kPlacedFrameProperty, QVariant());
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

// Whether the window system framed the window since it was last placed
// with another frame in the sum (under a window manager the frame is known
// only once the window is mapped).
bool FramedOtherwiseThanPlaced(const QWidget* w) {
  const QVariant placed = w->property(kPlacedFrameProperty);
  if (!placed.isValid()) return false;
  const QMargins known = KnownFrame(w);
  return !known.isNull() && AsRect(known) != placed.toRect();
}

// Brings windows wholly onto the screen when they show, when they change
// size and when the window system frames them otherwise than their place
// counted: one window (installed on it) or every window (installed on the
// application), which also places a window that shows without a place.
class TKeepOnScreenFilter : public QObject {
 public:
  TKeepOnScreenFilter(QObject* owner, bool everyWindow) : QObject(owner), every_(everyWindow) {
    setObjectName(kName);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move) || !watched->isWidgetType() || busy_)
      return false;
    auto* w = static_cast<QWidget*>(watched);
    if (every_ ? !KeptOnScreen(w) : watched != parent()) return false;
    if (type != QEvent::Show && !w->isVisible()) return false;
    // A move is the user's, or the window system's framing it: only the
    // second is answered.
    if (type == QEvent::Move && !FramedOtherwiseThanPlaced(w)) return false;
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
