#pragma once
// The colour-model formulas, written once for both precisions: the pixel
// library computes in double, the bitmap editor's BEColor unit in single
// precision (be_color.h). Channels are fractions 0..1 or integers 0..255 as
// each function says; hue in degrees 0 to below 360.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/types.h"

namespace colour {

// RGB fractions -> hue, lightness, saturation.
template <typename R>
inline void RgbToHsl(R red, R green, R blue, R& h, R& l, R& s) {
  const R mx = std::max(red, std::max(green, blue));
  const R mn = std::min(red, std::min(green, blue));
  l = (mx + mn) / R(2);
  if (mx == mn) {
    h = 0;
    s = 0;
    return;
  }
  const R d = mx - mn;
  s = l < R(0.5) ? d / (mx + mn) : d / (R(2) - mx - mn);
  if (red == mx)
    h = (green - blue) / d;
  else if (green == mx)
    h = R(2) + (blue - red) / d;
  else
    h = R(4) + (red - green) / d;
  h = h * R(60);
  if (h < 0) h = h + R(360);
}

template <typename R>
inline R HslRamp(R p, R q, R x) {
  if (x < 0)
    x = x + R(360);
  else if (x > R(360))
    x = x - R(360);
  if (x < R(60)) return p + (q - p) * x / R(60);
  if (x < R(180)) return q;
  if (x < R(240)) return p + (q - p) * (R(240) - x) / R(60);
  return p;
}

// Hue, lightness, saturation -> RGB fractions.
template <typename R>
inline void HslToRgb(R h, R l, R s, R& red, R& green, R& blue) {
  if (s == 0) {
    red = green = blue = l;
    return;
  }
  const R q = l <= R(0.5) ? l * (R(1) + s) : l + s - l * s;
  const R p = R(2) * l - q;
  red = HslRamp(p, q, h + R(120));
  green = HslRamp(p, q, h);
  blue = HslRamp(p, q, h - R(120));
}

// Hue, saturation, value -> RGB bytes in pixel order. A hue outside 0..360
// (with a saturation) writes nothing.
template <typename R>
inline void HsvToTriple(R h, R s, R v, TRGBTriple& t) {
  if (s == 0) {
    const auto c = uint8_t(Round(v * R(255)));
    t.rgbtRed = t.rgbtGreen = t.rgbtBlue = c;
    return;
  }
  R hh = h == R(360) ? R(0) : h / R(60);
  const R fl = std::floor(hh);
  if (!(fl >= 0 && fl <= 5)) return;
  const int i = int(fl);
  const R f = hh - fl;
  const auto b = [](R x) { return uint8_t(Round(x * R(255))); };
  const uint8_t V = b(v), P = b(v * (R(1) - s)), Q = b(v * (R(1) - s * f)), T = b(v * (R(1) - s * (R(1) - f)));
  uint8_t r = 0, g = 0, bl = 0;
  switch (i) {
    case 0: r = V, g = T, bl = P; break;
    case 1: r = Q, g = V, bl = P; break;
    case 2: r = P, g = V, bl = T; break;
    case 3: r = P, g = Q, bl = V; break;
    case 4: r = T, g = P, bl = V; break;
    default: r = V, g = P, bl = Q; break;
  }
  t.rgbtRed = r;
  t.rgbtGreen = g;
  t.rgbtBlue = bl;
}

// Packed triple (blue low) -> hue, saturation, value.
template <typename R>
inline void PackedToHsv(TPackedBGR packed, R& h, R& s, R& v) {
  const uint32_t x = uint32_t(packed);
  const R red = R((x >> 16) & 0xFF) / R(255), green = R((x >> 8) & 0xFF) / R(255), blue = R(x & 0xFF) / R(255);
  const R mx = std::max(red, std::max(green, blue));
  const R mn = std::min(red, std::min(green, blue));
  v = mx;
  s = mx == 0 ? R(0) : (mx - mn) / mx;
  if (s == 0) {
    h = 0;
    return;
  }
  const R d = mx - mn;
  if (red == mx)
    h = R(60) * (green - blue) / d;
  else if (green == mx)
    h = R(120) + R(60) * (blue - red) / d;
  else
    h = R(240) + R(60) * (red - green) / d;
  if (h < 0) h = h + R(360);
}

// Studio-range BT.601 coefficients without the offsets 16 and 128.
template <typename R>
inline void RgbToYCbCr(int red, int green, int blue, R& y, R& cr, R& cb) {
  y = R(0.257) * red + R(0.504) * green + R(0.098) * blue;
  cr = R(0.439) * red - R(0.368) * green - R(0.071) * blue;
  cb = R(-0.148) * red - R(0.291) * green + R(0.439) * blue;
}

template <typename R>
inline void YCbCrToRgb(R y, R cr, R cb, int& red, int& green, int& blue) {
  // min/max rather than std::clamp: the library's debug check inside clamp
  // keeps loops that call this from being vectorised.
  const auto c = [](R v) { return std::min(std::max(Round(v), 0), 255); };
  red = c(R(1.164) * y + R(1.596) * cr);
  green = c(R(1.164) * y - R(0.813) * cr - R(0.391) * cb);
  blue = c(R(1.164) * y + R(2.018) * cb);
}

// The weight (0..1) of a pixel for an adjustment limited to hues near a
// target: a half sine over a window of half-width (1 - tolerance) x 140 + 1
// degrees, optionally scaled by how close the saturation is.
template <typename R>
inline R HueSelectivity(int red, int green, int blue, double targetHue, double targetSaturation, double tolerance,
                        bool useSaturation) {
  R h, l, s;
  RgbToHsl<R>(R(red) / R(255), R(green) / R(255), R(blue) / R(255), h, l, s);
  const double g = (1 - tolerance) * 140 + 1;
  float low = float(targetHue - g);
  if (low < 0) low = low + 360;
  float high = float(targetHue + g);
  if (high > 360) high = high - 360;
  constexpr double pi = std::numbers::pi;
  R w = 0;
  if (low <= high) {
    if (h >= low && h <= high) w = R(std::sin((h - low) * pi / (high - low)));
  } else if (h >= low || h <= high) {
    const double st = h >= low ? double(low) : double(low) - 360;
    w = R(std::sin((h - st) * pi / (double(high) + 360 - low)));
  }
  if (useSaturation) {
    const R r = R(1) - R(std::sqrt(std::fabs(targetSaturation - s)));
    w = s < R(0.1) ? w * (R(0.9) * r + R(0.1)) : w * (R(0.45) * r + R(0.55));
  }
  return w;
}

}  // namespace colour
