/*
 * Paints the swatch in its colour inside a one-pixel black border, and passes a mouse release to
 * OnMouseUp only when the pointer is still over the swatch.
 */
#include "dialogs/color_swatch.h"

#include <QMouseEvent>
#include <QPainter>

#include "dialogs/control_colors.h"

TColorSwatch::TColorSwatch(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(12, 12);
}

void TColorSwatch::SetColor(TColor c) {
  color_ = c;
  update();
}

void TColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(color_));
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the swatch and released outside it is dropped.
  if (OnMouseUp && rect().contains(event->position().toPoint()))
    OnMouseUp(event->button(), event->globalPosition().toPoint());
}
