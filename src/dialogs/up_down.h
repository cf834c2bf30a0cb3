#pragma once
// An edit with up and down arrows. Its owners act when the mouse lets go of
// the arrows, or when a key comes up in the edit; the value changing by
// itself tells nobody.
#include <QSpinBox>

#include <functional>

class QFocusEvent;
class QHideEvent;
class QShowEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// A spin box that works as an edit with an up-down beside it: any text can
// be typed, and the edit keeps it, a whole number past the arrows' range or a
// text that is no number too, when it loses the focus, on Enter and when it
// is hidden and shown again (a plain spin box puts its last value back then).
// The arrows step the position, value(), within the range. With keeping off,
// the edit gives way to the position as a plain spin box's does.
class TEditSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit TEditSpinBox(QWidget* parent = nullptr, bool keepsTypedText = true);
  void SetKeepsTypedText(bool keeps) { keepsTypedText_ = keeps; }
  bool KeepsTypedText() const { return keepsTypedText_; }
  QLineEdit* Edit() const { return lineEdit(); }
  // The number in the edit, past the range too; the position when the text
  // is no number.
  int Number() const;
  void stepBy(int steps) override;

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Runs what the spin box does, and puts back a typed text it replaced.
  template <class F>
  void KeepingTypedText(F&& run);
  bool TextIsPosition() const;
  bool keepsTypedText_;
};

class TUpDown : public TEditSpinBox {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  // Sets the value without telling anyone.
  void SetPosition(int value);
  bool MouseIsDown() const { return mouseDown_; }
  // Makes the edit part read-only: the value changes only through the arrows.
  void SetEditReadOnly(bool readOnly);
  // The edit's text as an integer; text that is not one (an empty edit, a
  // lone "-") throws EConvertError.
  int EditValue() const;

 signals:
  // The mouse button went down on the arrows.
  void Pressed();
  // The mouse button came up after going down on the arrows.
  void Released();
  // A key came up in the edit (an arrow key that stepped the value included).
  void KeyUp();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // The wheel leaves the value alone: a change nobody would act on.
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool OnArrows(QPoint at) const;
  bool mouseDown_ = false;
};

// A spin box whose owner hears only of its steps (arrow clicks, held arrows,
// arrow keys); a value typed into its edit is no step.
class TStepSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  std::function<void()> OnStep;
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    if (OnStep) OnStep();
  }
};
