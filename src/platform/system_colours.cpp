#include "platform/system_colours.h"

#include "platform/qt_colour.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Without an application there is no desktop palette: the usual values.
TColor PaletteColor(QPalette::ColorRole role, TColor fallback) {
  if (!QGuiApplication::instance()) return fallback;
  const QColor c = QGuiApplication::palette().color(QPalette::Active, role);
  return FromQColor(c);
}

}  // namespace

TColor SystemWindowTextColor() { return PaletteColor(QPalette::WindowText, clBlack); }
TColor SystemButtonHighlightColor() { return PaletteColor(QPalette::Light, clWhite); }
TColor SystemButtonShadowColor() { return PaletteColor(QPalette::Dark, clGray); }
