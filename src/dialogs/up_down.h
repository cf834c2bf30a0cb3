#pragma once
// An edit with up and down arrows. Its owners act when the mouse lets go of
// the arrows, or when a key comes up in the edit; the value changing by
// itself tells nobody.
#include <QSpinBox>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class TUpDown : public QSpinBox {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  // Sets the value without telling anyone.
  void SetPosition(int value);
  bool MouseIsDown() const { return mouseDown_; }
  // Makes the edit part read-only: the value changes only through the arrows.
  void SetEditReadOnly(bool readOnly);
  QLineEdit* Edit() const { return lineEdit(); }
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
  // Any text can be typed; what is no number is reported when it is read.
  QValidator::State validate(QString& text, int& pos) const override;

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
