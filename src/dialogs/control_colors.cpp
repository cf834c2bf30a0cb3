#include "dialogs/control_colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

TColor DesktopColor(TDesktopColor which) {
  const QPalette p = QGuiApplication::palette();
  switch (which) {
    case TDesktopColor::BtnFace: return FromQColor(p.color(QPalette::Button));
    case TDesktopColor::BtnText: return FromQColor(p.color(QPalette::ButtonText));
    case TDesktopColor::Highlight: return FromQColor(p.color(QPalette::Highlight));
    case TDesktopColor::HighlightText: return FromQColor(p.color(QPalette::HighlightedText));
    case TDesktopColor::Window: return FromQColor(p.color(QPalette::Base));
    case TDesktopColor::WindowText: return FromQColor(p.color(QPalette::Text));
    case TDesktopColor::WindowFrame: return FromQColor(p.color(QPalette::Shadow));
  }
  return clBlack;
}

void InvertCaptionColor(QWidget* button) {
  QPalette p = button->palette();
  const QColor c = p.color(QPalette::ButtonText);
  p.setColor(QPalette::ButtonText, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()));
  button->setPalette(p);
}
