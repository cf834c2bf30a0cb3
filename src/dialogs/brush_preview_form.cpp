#include "dialogs/brush_preview_form.h"

#include <QCloseEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

#include "platform/canvas.h"
#include "platform/ui/window_placement.h"

Tbrushprevform::Tbrushprevform(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("brushprevform");
  setAttribute(Qt::WA_DeleteOnClose);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void Tbrushprevform::DrawBrushSize(TBitmap& picture, int size, double zoom) {
  const int side = std::max(1, Round(size * 2 * zoom));
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(side, side);
  for (int y = 0; y < side; ++y) std::fill_n(picture.ScanLine(y), size_t(side) * 3, uint8_t(255));
  TCanvas& c = picture.Canvas();
  c.Brush.Style = bsClear;
  c.Pen.Color = clBlack;
  c.Ellipse(1, 1, side - 3, side - 3);
  if (Round(size * zoom) > 15) {
    c.Font.Color = clBlack;
    c.TextOut(side / 2 - 6, side / 2 - 6, std::to_string(size));
  }
  picture.Changed();
}

void Tbrushprevform::ShowBrushSize(int size, double zoom, QPoint topLeft) {
  TBitmap picture;
  DrawBrushSize(picture, size, zoom);
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* s = picture.ScanLine(y);
    QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.Width(); ++x, s += 3) d[x] = qRgb(s[2], s[1], s[0]);
  }
  setPixmap(QPixmap::fromImage(image));
  setFixedSize(picture.Width(), picture.Height());
  move(topLeft);
  // Beside a Tools window at the screen's edge it would stand off the screen.
  KeepWindowOnScreen(this);
  if (!isVisible()) show();
}

void Tbrushprevform::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  lastWidth_ = width();
  Timer1->start();
}

void Tbrushprevform::Timer1Timer() {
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
