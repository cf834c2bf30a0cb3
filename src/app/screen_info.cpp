#include "app/screen_info.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
std::optional<TScreenInfo> g_override;
}

TScreenInfo ScreenInfo() {
  if (g_override) return *g_override;
  TScreenInfo info;
  if (QGuiApplication::instance() == nullptr) return info;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    info.Width = screen->size().width();
    info.Height = screen->size().height();
    info.PixelsPerInch = static_cast<int>(std::lround(screen->logicalDotsPerInch()));
  }
  return info;
}

void SetScreenInfoOverride(const std::optional<TScreenInfo>& info) { g_override = info; }
