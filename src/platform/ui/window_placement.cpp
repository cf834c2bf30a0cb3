// Window placement (window_placement.h).
#include "platform/ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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

}  // namespace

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
  const QSize size = window->size() + extra;
  QPoint at = window->pos();
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  // move() places the frame of a top-level window.
  if (at != window->pos()) window->move(at);
}

namespace {

// Brings its window wholly onto the screen each time it is shown, at the size
// its layout gave it by then.
class TKeepOnScreenFilter : public QObject {
 public:
  explicit TKeepOnScreenFilter(QWidget* window) : QObject(window) { setObjectName(kName); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) KeepWindowOnScreen(static_cast<QWidget*>(watched));
    return false;
  }
  static constexpr const char* kName = "KeepOnScreenFilter";
};

}  // namespace

void KeepWindowOnScreenWhenShown(QWidget* window) {
  if (!window || window->findChild<QObject*>(TKeepOnScreenFilter::kName, Qt::FindDirectChildrenOnly)) return;
  window->installEventFilter(new TKeepOnScreenFilter(window));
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
