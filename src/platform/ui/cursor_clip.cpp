// Cursor clipping (cursor_clip.h).
//
// A program cannot fence the pointer in on every window system, but it can
// move it back: every mouse move the application hears of is answered at
// once, and a short timer catches the moves over other programs' windows and
// the desktop, which the application never hears of.
#include "platform/ui/cursor_clip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {

class TCursorClip : public QObject {
 public:
  explicit TCursorClip(QObject* owner) : QObject(owner) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { Keep(); });
  }
  void Set(const std::optional<QRect>& rect) {
    rect_ = rect;
    if (rect_) {
      qApp->installEventFilter(this);
      timer_.start();
      Keep();
    } else {
      qApp->removeEventFilter(this);
      timer_.stop();
    }
  }
  const std::optional<QRect>& Rect() const { return rect_; }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) Keep();
    return false;
  }

 private:
  void Keep() {
    if (!rect_ || rect_->isEmpty()) return;
    const QPoint at = QCursor::pos();
    const QPoint kept(std::clamp(at.x(), rect_->left(), rect_->right()),
                      std::clamp(at.y(), rect_->top(), rect_->bottom()));
    if (kept != at) QCursor::setPos(kept);
  }
  std::optional<QRect> rect_;
  QTimer timer_;
};

QPointer<TCursorClip> g_clip;

}  // namespace

void ClipCursor(const std::optional<QRect>& screenRect) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (!g_clip) g_clip = new TCursorClip(qApp);
  g_clip->Set(screenRect);
}

std::optional<QRect> CursorClipRect() { return g_clip ? g_clip->Rect() : std::nullopt; }
