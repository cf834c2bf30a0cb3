#pragma once
// TFrameButtons: nine direction buttons in a 3 x 3 grid, one of them down.
// The canvas page of the resize dialog uses it to say where the canvas grows,
// the batch drop shadow options to say where the shadow falls.
//
// Position codes: 0 top left, 1 top right, 2 centre, 3 bottom left,
// 4 bottom right, 5 top, 6 bottom, 7 right, 8 left.
#include <QWidget>
#include <cstdint>

class QButtonGroup;
class QToolButton;

class TFrameButtons : public QWidget {
  Q_OBJECT

 public:
  explicit TFrameButtons(QWidget* parent = nullptr);

  // The code of the button that is down; read back by the windows using the frame.
  uint8_t Position = 2;

  // Stores the code and presses its button; a code outside 0..8 stores the
  // code and presses none (the button that was down stays down).
  void SetPosition(int code);
  // Takes the position from the button that is down, testing the buttons in
  // a fixed order (centre first), for a frame whose buttons were set directly.
  void Loaded();
  // The button of a code, or nullptr outside 0..8.
  QToolButton* Button(int code) const;

  QToolButton* SpeedButton_TL = nullptr;
  QToolButton* SpeedButton_TR = nullptr;
  QToolButton* SpeedButton_Center = nullptr;
  QToolButton* SpeedButton_BL = nullptr;
  QToolButton* SpeedButton_BR = nullptr;
  QToolButton* SpeedButton_T = nullptr;
  QToolButton* SpeedButton_B = nullptr;
  QToolButton* SpeedButton_R = nullptr;
  QToolButton* SpeedButton_L = nullptr;

 signals:
  // A click changed the position (not sent by SetPosition).
  void PositionClicked(int code);

 private:
  void SpeedButton_CenterClick(int code);
  QButtonGroup* group_ = nullptr;
};
