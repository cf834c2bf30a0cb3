/*
 * Shows a colour as a framed swatch icon on a push button; a click runs ChooseColor on a copy and,
 * only when another colour is chosen, shows it and calls OnColorChange.
 */
#include "batch/batch_color_button.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

TBatchColorButton::TBatchColorButton(TColor color, QWidget* parent) : QPushButton(parent), color_(color) {
  ChooseColor = [this](TColor& c) {
    const QColor chosen = QColorDialog::getColor(ToQColor(c), window(), QString(),
                                                 QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid()) return false;
    c = FromQColor(chosen);
    return true;
  };
  setIconSize(QSize(40, 14));
  SetColor(color);
  connect(this, &QPushButton::clicked, this, [this] { Clicked(); });
}

void TBatchColorButton::SetColor(TColor c) {
  // Only the low 24 bits are kept, so the comparison in Clicked ignores the top byte.
  color_ = c & 0xFFFFFF;
  QPixmap swatch(iconSize());
  swatch.fill(ToQColor(color_));
  // A thin frame, so white shows on a light button.
  QPainter frame(&swatch);
  frame.setPen(Qt::darkGray);
  frame.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
  frame.end();
  setIcon(QIcon(swatch));
}

void TBatchColorButton::Clicked() {
  TColor c = color_;
  // No chooser, a cancelled dialog or the same colour changes nothing and skips the callback.
  if (!ChooseColor || !ChooseColor(c) || (c & 0xFFFFFF) == color_) return;
  SetColor(c);
  if (OnColorChange) OnColorChange();
}
