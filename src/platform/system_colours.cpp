/*
 * Maps each desktop colour to a role of the application's active palette, converted with
 * FromQColor, and falls back to fixed colours while no QGuiApplication exists, so these functions
 * can be called before the application is built. Nothing is cached: each call reads the palette
 * again, so a changed palette shows at the next call.
 */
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

TColor DesktopColor(TDesktopColor which) {
  switch (which) {
    case TDesktopColor::BtnFace: return PaletteColor(QPalette::Button, clSilver);
    case TDesktopColor::BtnText: return PaletteColor(QPalette::ButtonText, clBlack);
    case TDesktopColor::Highlight: return PaletteColor(QPalette::Highlight, clNavy);
    case TDesktopColor::HighlightText: return PaletteColor(QPalette::HighlightedText, clWhite);
    case TDesktopColor::Window: return PaletteColor(QPalette::Base, clWhite);
    case TDesktopColor::WindowText: return PaletteColor(QPalette::Text, clBlack);
    case TDesktopColor::WindowFrame: return PaletteColor(QPalette::Shadow, clBlack);
  }
  // Reached only for a value outside the enumeration, since each listed one returns above.
  return clBlack;
}
