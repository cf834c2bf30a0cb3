/*
 * Converts between pixels and lengths at a resolution in pixels per inch, taking an inch as 25.4
 * mm or 2.54 cm.
 */
#include "platform/units.h"

#include <algorithm>

#include "platform/types.h"

float PixelsToMillimetres(int pixels, int resolution) {
  return static_cast<float>(double(pixels) / std::max(1, resolution) * 25.4);
}
float PixelsToCentimetres(int pixels, int resolution) {
  return static_cast<float>(double(pixels) / std::max(1, resolution) * 2.54);
}
float PixelsToInches(int pixels, int resolution) { return static_cast<float>(double(pixels) / std::max(1, resolution)); }
// For example, 10 mm at 300 ppi is 10 / 25.4 x 300 = 118.11, which rounds to 118.
int MillimetresToPixels(int resolution, double length) { return Round(length / 25.4 * resolution); }
int CentimetresToPixels(int resolution, double length) { return Round(length / 2.54 * resolution); }
int InchesToPixels(int resolution, double length) { return Round(resolution * length); }
