/*
 * Keeps the colour twice: as a TColor and as integer hue, saturation and value. SetColor fills the
 * integer fields from a colour without calling OnChange. Pick turns a mouse position into those
 * fields, rebuilds the colour through TakeHsv, repaints and calls OnChange. dragging_ records
 * which part the press landed on, so a drag keeps editing that part even after the mouse leaves
 * it.
 */
#include "dialogs/hsv_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "dialogs/control_colors.h"

THSVBox::THSVBox(QWidget* parent) : QWidget(parent) {
  setObjectName("HSVBox1");
  setCursor(Qt::CrossCursor);
  setMinimumSize(60, 40);
}

void THSVBox::SetColor(TColor c) {
  color_ = c;
  const QColor q = ToQColor(c);
  // A grey keeps the hue it had, so the square does not jump to red.
  if (q.hsvHue() >= 0) hue_ = q.hsvHue();
  saturation_ = q.hsvSaturation();
  value_ = q.value();
  update();
}

QRect THSVBox::SquareRect() const {
  // The square gets all the width left of the strip and the gap, and never less than 1 pixel.
  const int w = std::max(1, width() - kHueStripWidth - kGap);
  return {0, 0, w, height()};
}

QRect THSVBox::StripRect() const { return {width() - kHueStripWidth, 0, kHueStripWidth, height()}; }

void THSVBox::TakeHsv() {
  color_ = FromQColor(QColor::fromHsv(hue_, saturation_, value_));
}

void THSVBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect sq = SquareRect(), strip = StripRect();
  QImage square(sq.size(), QImage::Format_RGB32);
  for (int y = 0; y < sq.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(square.scanLine(y));
    // The top row gets value 255 and the bottom row gets 0; with a height of 101, row 50 gives 255
    // - 127 = 128.
    const int v = 255 - y * 255 / std::max(1, sq.height() - 1);
    for (int x = 0; x < sq.width(); ++x)
      row[x] = QColor::fromHsv(hue_, x * 255 / std::max(1, sq.width() - 1), v).rgb();
  }
  p.drawImage(sq.topLeft(), square);
  for (int y = 0; y < strip.height(); ++y) {
    // Hue runs from 0 at the top of the strip to 359 at the bottom.
    p.setPen(QColor::fromHsv(y * 359 / std::max(1, strip.height() - 1), 255, 255));
    p.drawLine(strip.left(), y, strip.right(), y);
  }
  // Markers: a ring on the square, a bar on the strip.
  const int mx = saturation_ * (sq.width() - 1) / 255, my = (255 - value_) * (sq.height() - 1) / 255;
  p.setPen(value_ > 128 ? Qt::black : Qt::white);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPoint(mx, my), 4, 4);
  const int hy = hue_ * (strip.height() - 1) / 359;
  p.setPen(Qt::black);
  p.drawRect(strip.left(), hy - 1, strip.width() - 1, 2);
}

void THSVBox::Pick(QPoint at, bool start) {
  const QRect sq = SquareRect(), strip = StripRect();
  // The strip is tested first. A press in the gap leaves dragging_ at 0, so later moves do
  // nothing.
  if (start) dragging_ = strip.contains(at) ? 2 : sq.contains(at) ? 1 : 0;
  if (dragging_ == 1) {
    // The clamps hold values in range while a drag runs outside the square; with a width of 101, x
    // = 50 gives saturation 127.
    saturation_ = std::clamp(at.x() * 255 / std::max(1, sq.width() - 1), 0, 255);
    value_ = std::clamp(255 - at.y() * 255 / std::max(1, sq.height() - 1), 0, 255);
  } else if (dragging_ == 2) {
    hue_ = std::clamp(at.y() * 359 / std::max(1, strip.height() - 1), 0, 359);
  } else {
    // A press that missed both parts changes nothing and reports nothing.
    return;
  }
  TakeHsv();
  update();
  if (OnChange) OnChange();
}

void THSVBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled()) Pick(event->position().toPoint(), true);
}

void THSVBox::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) Pick(event->position().toPoint(), false);
}

void THSVBox::mouseReleaseEvent(QMouseEvent*) { dragging_ = 0; }
