/*
 * Forwards every change notice of the bitmap as the control's own OnChange.
 */
#include "platform/picture_control.h"

TImage::TImage() {
  bitmap_.OnChange = [this](TBitmap&) {
    if (OnChange) OnChange(*this);
  };
}
