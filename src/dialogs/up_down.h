#pragma once
// An edit with its up-down arrows that tells when the user has let go: the
// windows apply a value when the mouse button is released on the arrows
// (not at every step of a held button), and at once when the value changed
// by keyboard or wheel. Values set by the program through SetPosition are
// quiet.
#include <QSpinBox>

class TUpDown : public QSpinBox {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  // Sets the value without telling anyone.
  void SetPosition(int value);
  bool MouseIsDown() const { return mouseDown_; }
  // Makes the edit part read-only: the value changes only through the arrows.
  void SetEditReadOnly(bool readOnly);

 signals:
  // The mouse button went down on the control.
  void Pressed();
  // The user let go: the mouse button came up, or a key or the wheel changed
  // the value.
  void Released();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool mouseDown_ = false;
};
