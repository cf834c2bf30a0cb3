/*
 * Implements a spin box that keeps typed text, and an up-down that reports mouse and key releases.
 * TEditSpinBox loosens validation so any text stays in the edit. It wraps each base handler that
 * would rewrite the edit (focus loss, Enter, hide, show) in KeepingTypedText, which puts the typed
 * text back unless that text already reads as the position. Stepping first replaces such text with
 * the position, so the step starts from it. TUpDown turns keeping off, emits Released only for a
 * left press that landed on the arrows, and swallows wheel events.
 */
#include "dialogs/up_down.h"

#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

#include "platform/exceptions.h"
#include "platform/integer_text.h"

TEditSpinBox::TEditSpinBox(QWidget* parent, bool keepsTypedText)
    : QSpinBox(parent), keepsTypedText_(keepsTypedText) {}

int TEditSpinBox::Number() const {
  int32_t number = 0;
  // cleanText drops prefix and suffix; text that TryStrToInt cannot read falls back to value(), so
  // "12a" gives the position while "900" with a maximum of 100 gives 900.
  return TryStrToInt(cleanText().toStdString(), number) ? number : value();
}

QValidator::State TEditSpinBox::validate(QString& text, int& pos) const {
  const QValidator::State state = QSpinBox::validate(text, pos);
  // An edit takes any text; what is no number is the reader's to judge.
  return state == QValidator::Invalid ? QValidator::Intermediate : state;
}

bool TEditSpinBox::TextIsPosition() const {
  QString text = lineEdit()->text();
  int pos = lineEdit()->cursorPosition();
  // Runs the base validator, not the loosened override, on a copy of the edit's text, so only text
  // the spin box itself accepts counts as the position.
  return QSpinBox::validate(text, pos) == QValidator::Acceptable;
}

template <class F>
void TEditSpinBox::KeepingTypedText(F&& run) {
  const QString typed = lineEdit()->text();
  // Decided before run(), because the base handler may rewrite the edit to the position and a
  // check made afterwards would then always pass.
  const bool keep = keepsTypedText_ && !TextIsPosition();
  run();
  // The typed text is put back only when the base handler actually changed the edit.
  if (keep && lineEdit()->text() != typed) lineEdit()->setText(typed);
}

void TEditSpinBox::stepBy(int steps) {
  // The arrows step the position: a typed text that is not the position
  // gives way to it first, so that the first step is not lost.
  if (keepsTypedText_ && !TextIsPosition()) lineEdit()->setText(textFromValue(value()));
  QSpinBox::stepBy(steps);
}

void TEditSpinBox::focusOutEvent(QFocusEvent* event) {
  KeepingTypedText([&] { QSpinBox::focusOutEvent(event); });
}

void TEditSpinBox::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only Enter goes through the keeping wrapper; every other key, the arrow keys included, reaches
  // the spin box unchanged.
  if (!enter) {
    QSpinBox::keyPressEvent(event);
    return;
  }
  KeepingTypedText([&] { QSpinBox::keyPressEvent(event); });
  // After Enter the whole text is selected, kept or not, so that the next typing replaces it.
  lineEdit()->selectAll();
}

void TEditSpinBox::hideEvent(QHideEvent* event) {
  KeepingTypedText([&] { QSpinBox::hideEvent(event); });
}

void TEditSpinBox::showEvent(QShowEvent* event) {
  KeepingTypedText([&] { QSpinBox::showEvent(event); });
}

TUpDown::TUpDown(QWidget* parent) : TEditSpinBox(parent, false) {}

void TUpDown::SetPosition(int value) {
  // The blocker silences this widget's signals, valueChanged among them, for the setValue call and
  // lifts them at the end of the scope.
  QSignalBlocker quiet(this);
  setValue(value);
}

void TUpDown::SetEditReadOnly(bool readOnly) { lineEdit()->setReadOnly(readOnly); }

int TUpDown::EditValue() const {
  const QString text = cleanText();
  bool ok = false;
  const int value = text.toInt(&ok);
  // Unlike Number, which falls back to the position, this reads only the edit's clean text and
  // reports a failure instead.
  if (!ok) throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
  return value;
}

bool TUpDown::OnArrows(QPoint at) const {
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  // Asks the current style which sub-control lies under the widget-relative point, so the arrows'
  // area follows the style's own layout.
  const QStyle::SubControl hit = style()->hitTestComplexControl(QStyle::CC_SpinBox, &option, at, this);
  return hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown;
}

void TUpDown::mousePressEvent(QMouseEvent* event) {
  // A click into the edit's text is no use of the arrows.
  if (event->button() == Qt::LeftButton && OnArrows(event->position().toPoint())) {
    mouseDown_ = true;
    emit Pressed();
  }
  TEditSpinBox::mousePressEvent(event);
}

void TUpDown::mouseReleaseEvent(QMouseEvent* event) {
  TEditSpinBox::mouseReleaseEvent(event);
  // mouseDown_ ties Released to a press that began on the arrows; a release after a press in the
  // text emits nothing.
  if (event->button() == Qt::LeftButton && mouseDown_) {
    mouseDown_ = false;
    emit Released();
  }
}

void TUpDown::keyReleaseEvent(QKeyEvent* event) {
  TEditSpinBox::keyReleaseEvent(event);
  // Auto-repeated releases of a held key are skipped, so a held key yields one KeyUp when it is
  // finally let go.
  if (!event->isAutoRepeat()) emit KeyUp();
}

void TUpDown::wheelEvent(QWheelEvent* event) { event->ignore(); }
