#include "dialogs/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

#include "platform/exceptions.h"

TUpDown::TUpDown(QWidget* parent) : QSpinBox(parent) {}

void TUpDown::SetPosition(int value) {
  QSignalBlocker quiet(this);
  setValue(value);
}

void TUpDown::SetEditReadOnly(bool readOnly) { lineEdit()->setReadOnly(readOnly); }

int TUpDown::EditValue() const {
  const QString text = cleanText();
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok) throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
  return value;
}

bool TUpDown::OnArrows(QPoint at) const {
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  const QStyle::SubControl hit = style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, at, this);
  return hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown;
}

void TUpDown::mousePressEvent(QMouseEvent* event) {
  // A click into the edit's text is no use of the arrows.
  if (event->button() == Qt::LeftButton && OnArrows(event->position().toPoint())) {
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

void TUpDown::keyReleaseEvent(QKeyEvent* event) {
  QSpinBox::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) emit KeyUp();
}

void TUpDown::wheelEvent(QWheelEvent* event) { event->ignore(); }

QValidator::State TUpDown::validate(QString& text, int& pos) const {
  const QValidator::State state = QSpinBox::validate(text, pos);
  return state == QValidator::Invalid ? QValidator::Intermediate : state;
}
