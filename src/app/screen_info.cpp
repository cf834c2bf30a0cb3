/*
 * Reports the primary screen's size and its logical dots per inch, rounded, or a test override
 * kept in a file-level optional, and passes that resolution to the annotation code. Without a Qt
 * application or a primary screen, the TScreenInfo defaults are returned.
 */
#include "app/screen_info.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "imaging/imaging_annot.h"
#include "platform/ui/window_placement.h"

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

void SetScreenInfoOverride(const std::optional<TScreenInfo>& info) {
  g_override = info;
  // Windows are placed on the same screen that the scaling measures.
  SetScreenAreaOverride(info ? std::optional<QRect>(QRect(0, 0, info->Width, info->Height)) : std::nullopt);
}

void ApplyScreenResolutionToAnnotations() {
  const int ppi = ScreenInfo().PixelsPerInch;
  // A zero or negative ppi leaves the annotation resolution as it was.
  if (ppi <= 0) return;
  IEAnnotDisplayDPIX = ppi;
  IEAnnotDisplayDPIY = ppi;
}
