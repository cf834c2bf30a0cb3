#pragma once
// "Batch Drop Shadow Options": background colour, size and direction of the
// "Add Drop Shadow" step, kept in the settings section
// "Batch\TBatchDropShadowDLG". Unlike the other option windows it stores its
// values whenever it closes, OK or not.
#include <QDialog>

#include "platform/types.h"

class QPushButton;
class QSpinBox;
class TBatchColorButton;
class TFrameButtons;

inline constexpr const char* kBatchDropShadowSection = "Batch\\TBatchDropShadowDLG";

// Directions as stored: 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right; the anchor frame's codes for them are 0, 1, 3 and 4.
int DropShadowFrameCode(int direction);
// Any code but a corner's gives bottom-right.
int DropShadowDirection(int frameCode);

class TBatchDropShadowDLG : public QDialog {
 public:
  explicit TBatchDropShadowDLG(QWidget* owner = nullptr);

  TBatchColorButton* ColorButton1 = nullptr;  // background colour
  QSpinBox* Edit_Size = nullptr;              // with its up-down, 1..10
  TFrameButtons* Framebuttons1 = nullptr;     // corner buttons only
  QPushButton* BitBtn1 = nullptr;             // "OK"

  void BitBtn1Click();
  // Every way of closing ends here: the values are stored.
  void done(int result) override;

 private:
  void FormCreate();
  void FormClose();
};
