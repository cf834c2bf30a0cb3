#pragma once
// TbeHistogram: the byte values of an area counted in five columns (blue,
// green, red, the 4th byte, luminance) and the statistics the automatic
// corrections decide by: tonal-zone fractions, means and low/high bounds that
// cut off a small share of outliers.
#include <array>
#include <cstdint>

#include "pixel/bitmap_editor.h"

class TbeHistogram {
 public:
  static constexpr int kLuminance = 4;

  // Bins[value][column].
  std::array<std::array<uint32_t, 5>, 256> Bins{};
  std::array<uint8_t, 5> Low{}, High{};
  std::array<int32_t, 5> Mean{};
  int32_t PixelCount = 0;
  // Pixels per column in 0-57, 58-169 and 170-255, and their fractions.
  std::array<int32_t, 5> DarkCount{}, MidCount{}, BrightCount{};
  std::array<float, 5> DarkFraction{}, MidFraction{}, BrightFraction{};
  // Luminance in 20-43 of the dark ones; in 225-255 of the bright ones.
  float DeepShadowShare = 0;
  float TopHighlightShare = 0;

  // Fills Bins and PixelCount (nothing for an unsupported or empty bitmap).
  void Count(const TBitmap& bmp, const TbeArea& area);
  // With luminanceOnly only column 4 is computed; the others keep theirs.
  void ComputeZones(bool luminanceOnly);
  void ComputeMeansAndBounds(bool luminanceOnly);
  void ComputeStatistics(bool luminanceOnly);
  void Analyse(const TBitmap& bmp, const TbeArea& area, bool luminanceOnly);
};
