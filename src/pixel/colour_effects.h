#pragma once
// Per-pixel formulas of the colour effects, kept apart from the walks over
// the picture so that the film filters and the tests reach them directly.
#include <array>
#include <cstdint>
#include <vector>

#include "pixel/effect_frame.h"
#include "pixel/pixlib.h"

namespace colour_effects {

using pixel::Rgb;

// What Tmypix::ColorOverlay does to every pixel, set up once per call.
class ColorOverlayPixel {
 public:
  ColorOverlayPixel(Tmypix& pix, TColor color, int strength, TPixelBlendMode mode, bool preserve, int kind);
  Rgb operator()(const Rgb& in) const;

  // The same results by table, for the cases that allow it:
  // a per-channel mode without preserve reads each channel alone (channel 0
  // red, 1 green, 2 blue) ...
  bool ChannelsOnly() const { return channelMode_ && !preserve_; }
  const pixel::ChannelTable& Table(int channel) const { return channel == 0 ? red_ : channel == 1 ? green_ : blue_; }
  // ... and with highlight protection the channel and the pixel's
  // (R + G + B) div 3 are enough.
  bool ProtectedChannels() const { return channelMode_ && preserve_ && kind_ == 4; }
  uint8_t Protected(int channel, int mean, int v) const {
    return protected_[size_t(channel) * 101 * 256 + size_t(keepPercent_[size_t(mean)]) * 256 + size_t(v)];
  }

 private:
  Rgb Restore(const Rgb& in, const Rgb& blended) const;

  Tmypix& pix_;
  Rgb color_;
  int strength_;
  TPixelBlendMode mode_;
  bool preserve_;
  int kind_;
  bool channelMode_;
  // Per-channel modes: the blend with the colour and the strength mix, by
  // input value, for red, green and blue.
  pixel::ChannelTable red_{}, green_{}, blue_{};
  // Highlight protection (kind 4): the input's share in percent, by
  // (R + G + B) div 3, and for per-channel modes the protected results by
  // channel, share and value.
  std::array<uint8_t, 256> keepPercent_{};
  std::vector<uint8_t> protected_;
};

// "Boost Colors" for one pixel: pushed toward its strongest primary and its
// strongest secondary colour, mixed by x, then applied at the amount.
Rgb BoostColorsPixel(Tmypix& pix, TPixelBlendMode mode, double mixX, int amount, const Rgb& in);

// The four stop spacings (percent) of "Colorize 4 colors" from the luminance
// low and high points; the fourth may be negative.
std::array<int, 4> FourColorSpacings(int lumLow, int lumHigh);

// The middle value of three.
constexpr int Middle(int a, int b, int c) {
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  return c < lo ? lo : (c > hi ? hi : c);
}

}  // namespace colour_effects
