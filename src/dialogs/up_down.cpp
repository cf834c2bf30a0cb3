#include "dialogs/up_down.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>

TUpDown::TUpDown(QWidget* parent) : QSpinBox(parent) {
  connect(this, &QSpinBox::valueChanged, this, [this] {
    if (!mouseDown_) emit Released();
  });
}

void TUpDown::SetPosition(int value) {
  QSignalBlocker quiet(this);
  setValue(value);
}

void TUpDown::SetEditReadOnly(bool readOnly) { lineEdit()->setReadOnly(readOnly); }

void TUpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    mouseDown_ = true;
    emit Pressed();
  }
  QSpinBox::mousePressEvent(event);
}

void TUpDown::mouseReleaseEvent(QMouseEvent* event) {
  QSpinBox::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && mouseDown_) {
    mouseDown_ = false;
    emit Released();
  }
}
