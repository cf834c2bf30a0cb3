#pragma once
// The blend-mode formulas: one small function per mode kind, so that the
// loops of layer drawing, gradients and effects stay plain around them.
// T is the top channel, B the base channel (0..255); "/" on ints truncates
// toward zero as the formulas' div does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pixel/colour_models.h"
#include "pixel/pixlib.h"
#include "platform/types.h"

namespace blend {

// True for the modes that compute each channel from the same channel alone.
constexpr bool IsChannelMode(int mode) { return (mode >= 0 && mode <= 4) || mode == 6 || (mode >= 9 && mode <= 21); }

// A per-channel mode at transparency 0; 0 for the whole-pixel modes.
inline int ChannelResult(int mode, int T, int B) {
  switch (mode) {
    case 0: return T;
    case 1: return (T + B) / 2;
    case 2: return std::abs(B - T);
    case 3: return Round(double(T) * B / 255);
    case 4: return 255 - ((255 - B) * (255 - T) / 255);
    case 6: return (2 * T * B - (2 * T * B * B / 255) + B * B) / 255;
    case 9: return (T * (B + T - (T * B / 255)) + (255 - T) * (T * B / 255)) / 255;
    case 10: return std::min(255, Round(B + double(T) * B / 255));
    case 11: return T == 255 ? 255 : std::min(255, 256 * B / (255 - T));
    case 12: return T == 0 ? 0 : std::max(0, 255 - (256 * (255 - B) / T));
    case 13: return std::max(0, Round(B - double(255 - T) * (255 - B) / 255));
    case 14: return T == 255 ? 255 : std::min(255, B * B / (255 - T));
    case 15: return B == 255 ? 255 : std::min(255, T * T / (255 - B));
    case 16: return T == 0 ? 0 : std::max(0, 255 - ((255 - B) * (255 - B) / T));
    case 17: return B == 0 ? 0 : std::max(0, 255 - ((255 - T) * (255 - T) / B));
    case 18: return std::clamp(2 * T + B - 256, 0, 255);
    case 19: return std::min(255, B + T);
    case 20: return std::min(B, T);
    case 21: return std::max(B, T);
    default: return 0;
  }
}

// The transparency mix: a percent p above 0 moves the result r toward the base.
inline int MixTransparency(int p, int r, int B) { return p > 0 ? Round(p / 100.0 * (B - r) + r) : r; }

// Base luminance of modes 5, 23, 24, 25 and the base grey of mode 22, rounded.
inline int BaseLuminance(int r, int g, int b) { return Round(0.35 * r + 0.5 * g + 0.15 * b); }
inline int BaseGrey(int r, int g, int b) { return Round(0.33 * r + 0.56 * g + 0.11 * b); }

struct Rgb {
  int r, g, b;
};

// Hue (mode 7) or hue and saturation (mode 8) of the top with the rest of the base.
// A grey top has no hue to give: in both modes it gives a grey of the base's
// lightness.
inline Rgb HslMix(bool takeSaturation, const Rgb& top, const Rgb& base) {
  double ht, lt, st, hb, lb, sb;
  colour::RgbToHsl<double>(top.r / 255.0, top.g / 255.0, top.b / 255.0, ht, lt, st);
  colour::RgbToHsl<double>(base.r / 255.0, base.g / 255.0, base.b / 255.0, hb, lb, sb);
  double r, g, b;
  colour::HslToRgb<double>(ht, lb, takeSaturation || st == 0 ? st : sb, r, g, b);
  return {Round(r * 255), Round(g * 255), Round(b * 255)};
}

// The whole-pixel modes (5, 7, 8, 22-25) at transparency 0.
inline Rgb PixelResult(int mode, const Rgb& t, const Rgb& b) {
  switch (mode) {
    case 5: {
      const int v = BaseLuminance(b.r, b.g, b.b);
      const auto ch = [v](int T, int B) { return (v * (T + B - (T * B / 255)) + (255 - v) * (T * B / 255)) / 255; };
      return {ch(t.r, b.r), ch(t.g, b.g), ch(t.b, b.b)};
    }
    case 7: return HslMix(false, t, b);
    case 8: return HslMix(true, t, b);
    case 22: {
      const int g = BaseGrey(b.r, b.g, b.b);
      const auto ch = [g](int T) { return (g * (g + T - (g * T / 255)) + (255 - g) * (g * T / 255)) / 255; };
      return {ch(t.r), ch(t.g), ch(t.b)};
    }
    case 23:
    case 24:
    case 25: {
      const int L = BaseLuminance(b.r, b.g, b.b);
      float f;
      if (mode == 23) {
        const int m = (t.r + t.g + t.b) / 3;
        f = (float(m) / 510.0f + 1.0f) * float(L) / 255.0f;
      } else {
        f = float(L) / (mode == 24 ? 255.0f : 127.0f);
      }
      const auto ch = [f](int T) { return std::min(255, Round(T * double(f))); };
      const Rgb c{ch(t.r), ch(t.g), ch(t.b)};
      if (mode != 25) return c;
      // Luma of the base, chroma of c.
      double yb, crb, cbb, yc, crc, cbc;
      colour::RgbToYCbCr<double>(b.r, b.g, b.b, yb, crb, cbb);
      colour::RgbToYCbCr<double>(c.r, c.g, c.b, yc, crc, cbc);
      Rgb out{};
      colour::YCbCrToRgb<double>(yb, crc, cbc, out.r, out.g, out.b);
      return out;
    }
    default: return t;
  }
}

}  // namespace blend
