#pragma once
// The screen the program measures itself against: size in pixels and pixels
// per inch of the primary screen. Tests set an override so that scaling and
// the display check can be tried on any screen size.
#include <optional>

struct TScreenInfo {
  int Width = 800;
  int Height = 600;
  int PixelsPerInch = 96;
};

// The primary screen as Qt reports it, or the override when one is set.
TScreenInfo ScreenInfo();

// Sets (or clears, with std::nullopt) the screen that ScreenInfo() reports.
void SetScreenInfoOverride(const std::optional<TScreenInfo>& info);

// Gives the annotation reader and writer the screen's pixels per inch, which
// they measure mark text and rotation records in.
void ApplyScreenResolutionToAnnotations();
