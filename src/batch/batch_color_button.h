#pragma once
// The colour buttons of the batch option windows: a push button that shows
// its colour and, when clicked, offers Qt's colour dialog. The dialog call can
// be replaced, so that tests choose a colour without a modal window.
#include <QColor>
#include <QPushButton>
#include <functional>

#include "platform/qt_colour.h"
#include "platform/types.h"


class TBatchColorButton : public QPushButton {
 public:
  TBatchColorButton(TColor color, QWidget* parent);

  TColor Color() const { return color_; }
  // Shows `c`; does not call OnColorChange.
  void SetColor(TColor c);

  // Asks the user for a colour starting at `color`; true with the choice
  // when accepted. By default Qt's own (non-native) colour dialog.
  std::function<bool(TColor& color)> ChooseColor;
  // Called after a click chose another colour.
  std::function<void()> OnColorChange;

 private:
  void Clicked();
  TColor color_;
};
