/*
 * Shows the brush size in a frameless, top-most label. ShowBrushSize places the square with
 * PlaceBeside, draws it with DrawBrushSize into a 24-bit bitmap, copies that into a pixmap and
 * shows it. Showing starts a 1000 ms timer. Each tick compares the width with the one last seen
 * and closes the window when it has not changed, so calls with new sizes keep it open. With
 * WA_DeleteOnClose, closing also deletes the window.
 */
#include "dialogs/brush_preview_form.h"

#include <QCloseEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

#include "platform/canvas.h"
#include "platform/ui/widget_font.h"
#include "platform/ui/window_placement.h"

Tbrushprevform::Tbrushprevform(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("brushprevform");
  setAttribute(Qt::WA_DeleteOnClose);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void Tbrushprevform::DrawBrushSize(TBitmap& picture, int size, double zoom, int maxSide, const TFont& font) {
  // The side is round(size x 2 x zoom) held to 1..maxSide; size 10 at zoom 1.5 gives 30, and a
  // maxSide of 0 or less still gives 1.
  const int side = std::clamp(Round(size * 2 * zoom), 1, std::max(1, maxSide));
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(side, side);
  // Each row is set to white, three bytes per pixel, before the outline is drawn.
  for (int y = 0; y < side; ++y) std::fill_n(picture.ScanLine(y), size_t(side) * 3, uint8_t(255));
  TCanvas& c = picture.Canvas();
  c.Font = font;
  c.Brush.Style = bsClear;
  c.Pen.Color = clBlack;
  c.Ellipse(1, 1, side - 3, side - 3);
  // The number appears only when the on-screen radius is over 15; size 12 at zoom 1.5 gives 18, so
  // it is written.
  if (Round(size * zoom) > 15) {
    c.Font.Color = clBlack;
    c.TextOut(side / 2 - 6, side / 2 - 6, std::to_string(size));
  }
  picture.Changed();
}

QRect Tbrushprevform::PlaceBeside(const QRect& beside, int side, const QRect& area) {
  // The room on each side of the control, across the whole screen.
  const QRect rooms[] = {
      QRect(QPoint(beside.right() + 1, area.top()), area.bottomRight()),
      QRect(area.topLeft(), QPoint(beside.left() - 1, area.bottom())),
      QRect(QPoint(area.left(), beside.bottom() + 1), area.bottomRight()),
      QRect(area.topLeft(), QPoint(area.right(), beside.top() - 1)),
  };
  int best = 0, bestSide = 0;
  // A side is taken early only if it fits the whole square; otherwise the one with the most room
  // wins, and ties go to the earlier side.
  for (int i = 0; i < 4; ++i) {
    const int fits = std::min({side, rooms[i].width(), rooms[i].height()});
    if (fits > bestSide) {
      best = i;
      bestSide = fits;
    }
    if (fits == side) break;  // the first side in the order that takes it whole
  }
  const QRect& room = rooms[best];
  const int s = std::max(1, bestSide);
  const auto within = [](int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); };
  // Rooms 0 and 1 (right, left) keep the top edges level, rooms 2 and 3 keep the left edges level;
  // within keeps the square inside the room even when hi is below lo.
  if (best < 2) {
    const int x = best == 0 ? room.left() : room.right() + 1 - s;
    return QRect(x, within(beside.top(), room.top(), room.bottom() + 1 - s), s, s);
  }
  const int y = best == 2 ? room.top() : room.bottom() + 1 - s;
  return QRect(within(beside.left(), room.left(), room.right() + 1 - s), y, s, s);
}

void Tbrushprevform::ShowBrushSize(int size, double zoom, const QRect& sizeControl) {
  const QRect place = PlaceBeside(sizeControl, std::max(1, Round(size * 2 * zoom)), ScreenAreaOf(this));
  TBitmap picture;
  // The number is written in the preview window's own font.
  TFont windowFont;
  TakeQFont(font(), windowFont);
  DrawBrushSize(picture, size, zoom, place.width(), windowFont);
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* s = picture.ScanLine(y);
    QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The bitmap's bytes are read in reverse, s[2] as red.
    for (int x = 0; x < picture.Width(); ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
  }
  setPixmap(QPixmap::fromImage(image));
  setFixedSize(picture.Width(), picture.Height());
  move(place.topLeft());
  if (!isVisible()) show();
}

void Tbrushprevform::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  lastWidth_ = width();
  Timer1->start();
}

void Tbrushprevform::Timer1Timer() {
  // The same width as a second ago means no new size came, so the preview closes.
  if (width() == lastWidth_) {
    close();
    return;
  }
  lastWidth_ = width();
}

void Tbrushprevform::closeEvent(QCloseEvent* event) {
  Timer1->stop();
  QLabel::closeEvent(event);
}
