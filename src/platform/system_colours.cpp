#include "platform/system_colours.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Without an application there is no desktop palette: the usual values.
TColor PaletteColor(QPalette::ColorRole role, TColor fallback) {
  if (!QGuiApplication::instance()) return fallback;
  const QColor c = QGuiApplication::palette().color(QPalette::Active, role);
  return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

}  // namespace

TColor SystemWindowTextColor() { return PaletteColor(QPalette::WindowText, clBlack); }
TColor SystemButtonHighlightColor() { return PaletteColor(QPalette::Light, clWhite); }
TColor SystemButtonShadowColor() { return PaletteColor(QPalette::Dark, clGray); }
