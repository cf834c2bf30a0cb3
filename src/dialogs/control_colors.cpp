/*
 * Complements each caption channel, so a second call restores the original red, green and blue.
 */
#include "dialogs/control_colors.h"

#include <QPalette>
#include <QWidget>

void InvertCaptionColor(QWidget* button) {
  QPalette p = button->palette();
  const QColor c = p.color(QPalette::ButtonText);
  p.setColor(QPalette::ButtonText, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()));
  button->setPalette(p);
}
