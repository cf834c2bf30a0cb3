// Colour effects: the colour filter and the effects built on it (colorize,
// sepia, film filters), enhancing and boosting colours, gradient colouring,
// channel inversion and twisting, the red-eye tint, coloured print and the
// elliptical dissolve.
#include "pixel/colour_effects.h"

#include <algorithm>

#include "pixel/blend_modes.h"
#include "pixel/lab_rgb.h"

using namespace pixel;
using colour_effects::ColorOverlayPixel;

namespace colour_effects {

// The mode is raised to at least 0 before channelMode_ is taken from it, so a negative mode acts
// as mode 0.
ColorOverlayPixel::ColorOverlayPixel(Tmypix& pix, TColor color, int strength, TPixelBlendMode mode, bool preserve,
                                     int kind)
    : pix_(pix),
      color_(ColorRgb(color)),
      strength_(strength),
      mode_(std::max(mode, 0)),
      preserve_(preserve),
      kind_(kind),
      channelMode_(blend::IsChannelMode(mode_)) {
  // keepPercent_ is the squared brightness in per cent: v = 128 gives 0.502 squared, about 25, and
  // v = 255 gives 100, where the mix returns the input unchanged.
  for (int v = 0; v < 256; ++v) {
    const double f = v / 255.0;
    keepPercent_[size_t(v)] = uint8_t(Round(f * f * 100));
  }
  // Whole-pixel modes build no tables; operator() blends each of their pixels with Blend instead.
  if (!channelMode_) return;
  // Only three rows of the mode's 256 x 256 table are ever read: the ones of
  // the colour's channels. The strength mix depends on the input value only.
  const auto row = [&](int top) {
    // Each table maps an input value to the mode's result against one colour channel; a strength
    // of 60 moves that result 40 per cent back toward the input, and 100 or more keeps it as it
    // is.
    return MakeChannelTable([&](int v) {
      const int blended = pix_.BlendChannel(mode_, 0, top, v);
      return strength_ < 100 ? blend::MixTransparency(100 - strength_, blended, v) : blended;
    });
  };
  red_ = row(color_.r);
  green_ = row(color_.g);
  blue_ = row(color_.b);
  // protected_ holds 3 x 101 x 256 bytes, at channel * 25856 + percent * 256 + value: the
  // channel's table value moved toward the input by that percent.
  if (!ProtectedChannels()) return;
  protected_.resize(3 * 101 * 256);
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p <= 100; ++p)
      for (int v = 0; v < 256; ++v)
        protected_[size_t(c) * 101 * 256 + size_t(p) * 256 + size_t(v)] =
            ClampByte(blend::MixTransparency(p, Table(c)[size_t(v)], v));
}

// Channel modes read the three tables; the others blend the whole pixel with the colour at
// transparency 100 - strength. Restore then runs on either result when preserve is set.
Rgb ColorOverlayPixel::operator()(const Rgb& in) const {
  const Rgb blended = channelMode_ ? Rgb{red_[size_t(in.r)], green_[size_t(in.g)], blue_[size_t(in.b)]}
                                   : Blend(pix_, mode_, 100 - strength_, color_, in);
  return preserve_ ? Restore(in, blended) : blended;
}

// Puts the input's brightness of the chosen kind back into the blended colour.
Rgb ColorOverlayPixel::Restore(const Rgb& in, const Rgb& c) const {
  // The kind picks which brightness of the input survives; the hue and colour come from the
  // blended pixel.
  switch (kind_) {
    // The input's L* with the a* and b* of the blended colour, all channels scaled to 0..1 first.
    case 0: {  // CIE L*
      float lin, ain, bin, l, a, b, r, g, bl;
      RGBToLab(in.r / 255.0f, in.g / 255.0f, in.b / 255.0f, lin, ain, bin);
      RGBToLab(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, l, a, b);
      LabToRGB(lin, a, b, r, g, bl);
      return {Round(r * 255.0), Round(g * 255.0), Round(bl * 255.0)};
    }
    // The input's Y with the Cr and Cb of the blended colour.
    case 1: {  // Y of YCbCr
      double yin, crin, cbin, y, cr, cb;
      pix_.RGBToYCbCr(in.r, in.g, in.b, yin, crin, cbin);
      pix_.RGBToYCbCr(c.r, c.g, c.b, y, cr, cb);
      Rgb out;
      pix_.YCbCrToRGB(yin, cr, cb, out.r, out.g, out.b);
      return out;
    }
    // The input's HSL lightness with the blended hue and saturation.
    case 2: {  // HSL lightness
      double hin, lin, sin, h, l, s, r, g, b;
      pix_.RGBToHSL(in.r / 255.0, in.g / 255.0, in.b / 255.0, hin, lin, sin);
      pix_.RGBToHSL(c.r / 255.0, c.g / 255.0, c.b / 255.0, h, l, s);
      pix_.HSLToRGB(h, lin, s, r, g, b);
      return {Round(r * 255), Round(g * 255), Round(b * 255)};
    }
    // The input's HSV value with the blended hue and saturation.
    case 3: {  // HSV value
      double hin, sin, vin, h, s, v;
      pix_.ColorToHSV(PackBGR(uint8_t(in.b), uint8_t(in.g), uint8_t(in.r)), hin, sin, vin);
      pix_.ColorToHSV(PackBGR(uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)), h, s, v);
      TRGBTriple t{uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
      pix_.HSVToRGB(h, s, vin, t);
      return {t.rgbtRed, t.rgbtGreen, t.rgbtBlue};
    }
    case 4: {  // highlight protection: bright pixels keep more of themselves
      // The channel mean is at most 765 / 3 = 255, so it always indexes the table; a mean of 128
      // keeps about 25 per cent of the input, a white pixel all of it.
      const int p = keepPercent_[size_t((in.r + in.g + in.b) / 3)];
      return {blend::MixTransparency(p, c.r, in.r), blend::MixTransparency(p, c.g, in.g),
              blend::MixTransparency(p, c.b, in.b)};
    }
    // Any other kind returns the blended colour untouched.
    default: return c;
  }
}

// Pushes the pixel toward the pure primary of its dominant RGB channel and toward the pure
// secondary of its dominant CMY component, mixes the two results by mixX and lays that over the
// input at opacity amount.
Rgb BoostColorsPixel(Tmypix& pix, TPixelBlendMode mode, double mixX, int amount, const Rgb& in) {
  // Only a strict maximum can stand above the middle value.
  const auto push = [&](int a, int b, int c, const Rgb& ca, const Rgb& cb, const Rgb& cc) {
    const int mid = Middle(a, b, c);
    // The push strength is twice the lead over the middle value, capped at 100: red 120 over a
    // middle of 100 gives 40, a blend at transparency 60.
    const int sa = std::min(100, 2 * (a - mid)), sb = std::min(100, 2 * (b - mid)), sc = std::min(100, 2 * (c - mid));
    if (sa > 0) return Blend(pix, mode, 100 - sa, ca, in);
    if (sb > 0) return Blend(pix, mode, 100 - sb, cb, in);
    if (sc > 0) return Blend(pix, mode, 100 - sc, cc, in);
    return in;
  };
  const Rgb primary = push(in.r, in.g, in.b, {255, 0, 0}, {0, 255, 0}, {0, 0, 255});
  int c, m, y, k;
  pix.RGBToCMYK(in.r, in.g, in.b, c, m, y, k);
  // Both pushes blend with the input, not with each other, so primary and secondary are
  // independent.
  const Rgb secondary = push(c, m, y, {0, 255, 255}, {255, 0, 255}, {255, 255, 0});
  // mixX 0 keeps the primary result, 1 the secondary; at 0.25 a red of 255 against 0 gives
  // Round(191.25) = 191.
  const auto mix = [&](int p, int s) { return Round((1 - mixX) * p + mixX * s); };
  const Rgb mixed{mix(primary.r, secondary.r), mix(primary.g, secondary.g), mix(primary.b, secondary.b)};
  return Blend(pix, 0, 100 - amount, mixed, in);
}

// Gradient spacings in per cent from the luminance percentiles. Low 20, high 230: lo =
// min(Round(28.6), 229) = 29, s1 = max(11, 15) = 15, s2 = Trunc(100 / 255 * 100) = 39, s3 = 39
// since 15 + 78 < 100, and s4 = 100 - 93 = 7.
std::array<int, 4> FourColorSpacings(int lumLow, int lumHigh) {
  const int lo = std::min(Round((lumLow + 2) * 1.3), lumHigh - 1), hi = lumHigh;
  const int s1 = std::max(Trunc(lo / 255.0 * 100), 15);
  const int s2 = std::max(Trunc(((hi - lo) / 2) / 255.0 * 100), 1);
  // When s1 plus two spacings of s2 reach 100, the third is made one smaller.
  const int s3 = s1 + 2 * s2 >= 100 ? s2 - 1 : s2;
  return {s1, s2, s3, 100 - s1 - s2 - s3};
}

}  // namespace colour_effects

void Tmypix::ColorOverlay(TBitmap& picture, int left, int top, int right, int bottom, TColor color, int strength,
                          TPixelBlendMode mode, bool preserve, int kind) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const ColorOverlayPixel overlay(*this, color, strength, mode, preserve, kind);
  // Channel modes without protection reduce to three per-channel table passes.
  if (overlay.ChannelsOnly()) {
    ApplyChannelTables(picture, a, overlay.Table(0), overlay.Table(1), overlay.Table(2));
  } else if (overlay.ProtectedChannels()) {  // the film filters
    // The mean is taken before any byte is written, so all three bytes look up the same row; byte
    // 0, blue, uses channel 2 and byte 2, red, uses channel 0.
    ForEachPixel(picture, a, [&](uint8_t* p) {
      const int mean = (p[0] + p[1] + p[2]) / 3;
      p[0] = overlay.Protected(2, mean, p[0]);
      p[1] = overlay.Protected(1, mean, p[1]);
      p[2] = overlay.Protected(0, mean, p[2]);
    });
  } else {
    // Every other case calls the functor per pixel, whole-pixel blend and brightness restore
    // included.
    ForEachPixel(picture, a, [&](uint8_t* p) { WriteRgb(p, overlay(ReadRgb(p))); });
  }
}

void Tmypix::EnhanceImage(int kind, int amount, TBitmap& picture, int left, int top, int right, int bottom) {
  static constexpr TPixelBlendMode kModes[] = {pbmScreen, pbmOverlay, pbmCOverlay, pbmHardLight};
  if (kind < 0 || kind > 3) return;
  const TPixelBlendMode mode = kModes[kind];
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // The picture blended with a copy of itself (boosted first for kind 3).
  ForEachPixel(picture, a, [&](uint8_t* p) {
    const Rgb in = ReadRgb(p);
    // Kind 3 uses as top a fully boosted copy (mode 0, even mix of primary and secondary).
    const Rgb topColour = kind == 3 ? colour_effects::BoostColorsPixel(*this, 0, 0.5, 100, in) : in;
    WriteRgb(p, Blend(*this, mode, 100 - amount, topColour, in));
  });
}

void Tmypix::BoostColors(TPixelBlendMode mode, TBitmap& picture, double mixX, int left, int top, int right,
                         int bottom, int amount) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  ForEachPixel(picture, a, [&](uint8_t* p) {
    WriteRgb(p, colour_effects::BoostColorsPixel(*this, mode, mixX, amount, ReadRgb(p)));
  });
}

// Each kind picks a mode, whether brightness is kept and whether the area is first turned grey by
// strength per cent; the overlay always restores Y of YCbCr when it restores.
void Tmypix::Colorize(int kind, int strength, TBitmap& picture, int left, int top, int right, int bottom,
                      TColor color) {
  struct Variant {
    TPixelBlendMode mode;
    bool preserve, greyFirst;
  };
  static constexpr Variant kVariants[] = {
      {pbmHueSat, false, false},       {pbmColorize1, false, false}, {pbmColorize2, false, false},
      {pbmColorize3, true, false},     {pbmColorizeLuma, true, false}, {pbmSoftLight, false, true},
      {pbmBurn, false, true},          {pbmBoost, false, true}};
  if (kind < 0 || kind > 7) return;
  const Variant& v = kVariants[kind];
  if (v.greyFirst) GrayscaleBlend(strength, picture, left, top, right, bottom, 0.3, 0.6);
  ColorOverlay(picture, left, top, right, bottom, color, strength, v.mode, v.preserve, 1);
}

// Moves each colour byte toward the weighted grey by percent; blue takes 1 minus the other two
// weights. At 50 per cent with weights 0.3 and 0.6, red 200 and the others 0 give grey 60, so red
// becomes Round(30 + 100) = 130 and green and blue 30.
void Tmypix::GrayscaleBlend(int percent, TBitmap& picture, int left, int top, int right, int bottom,
                            double redWeight, double greenWeight) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const double e = percent / 100.0, blueWeight = 1 - redWeight - greenWeight;
  ForEachPixel(picture, a, [&](uint8_t* p) {
    const double o = Round(redWeight * p[2] + greenWeight * p[1] + blueWeight * p[0]) * e;
    for (int c = 0; c < 3; ++c) p[c] = ClampByte(Round(o + p[c] * (1 - e)));
  });
}

// Draws the gradient across a 256 x 3 bitmap and reads its middle row, one ramp entry per column,
// in blue, green, red byte order.
void Tmypix::GradientToRamp(TGradientRamp& ramp, const Tmultigradient& gradient) {
  TBitmap work(256, 3, pf24bit);
  DrawMultiGradient(work, 0, 0, 256, 3, 0, 0, 256, 3, gradient, 0, 0, 0, pbmNormal, 0, gtlinear);
  const uint8_t* row = work.ScanLine(1);
  for (int i = 0; i < 256; ++i, row += 3) ramp[size_t(i)] = {row[0], row[1], row[2]};
}

// Maps luminance onto a ramp of black, a dark and a light tone of the colour's hue and saturation,
// then white, spaced by the histogram percentiles; normal mode at transparency 0 replaces the
// area's pixels.
void Tmypix::ColorizeFourColors(TBitmap& picture, int left, int top, int right, int bottom, TColor color) {
  EnsureColorFormat(picture);
  THistogramPercentiles hist;
  HistogramPercentiles(picture, left, top, right, bottom, hist);
  // The fourth spacing may be negative; the gradient takes it as it is.
  const auto [s1, s2, s3, s4] = colour_effects::FourColorSpacings(hist.LumLow, hist.LumHigh);

  double h, l, s;
  RGBToHSL(GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0, h, l, s);
  const auto tone = [&](double lightness) {
    double r, g, b;
    HSLToRGB(h, lightness, s, r, g, b);
    return TRGBTriple{uint8_t(Round(b * 255)), uint8_t(Round(g * 255)), uint8_t(Round(r * 255))};
  };
  Tmultigradient gradient;
  // The dark tone's lightness is s1 / (s1 + s2) * 0.7 of the colour's, at least 0.25; the light
  // tone's is 0.2 above it, at most 1.
  gradient.Colors = {TRGBTriple{0, 0, 0}, tone(std::max(double(s1) / (s1 + s2) * 0.7 * l, 0.25)),
                     tone(std::min(l + 0.2, 1.0)), TRGBTriple{255, 255, 255}};
  gradient.Positions = {s1, s2, s3, s4};
  gradient.Transparencies = {0, 0, 0, 0};
  TGradientRamp ramp;
  GradientToRamp(ramp, gradient);
  ColorizeByGradient(picture, pbmNormal, 0, left, top, right, bottom, ramp);
}

// Each pixel picks the ramp entry at its luminance (0.25 red, 0.65 green, 0.1 blue) and blends
// that colour over itself with the given mode and transparency.
void Tmypix::ColorizeByGradient(TBitmap& picture, TPixelBlendMode mode, int transparency, int left, int top,
                                int right, int bottom, const TGradientRamp& ramp) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  ForEachPixel(picture, a, [&](uint8_t* p) {
    const TRGBTriple& t = ramp[size_t(ClampByte(Round(0.25 * p[2] + 0.65 * p[1] + 0.1 * p[0])))];
    WriteRgb(p, Blend(*this, mode, transparency, {t.rgbtRed, t.rgbtGreen, t.rgbtBlue}, ReadRgb(p)));
  });
}

void Tmypix::SepiaClassic(TBitmap& picture, int left, int top, int right, int bottom) {
  Grayscale(picture, left, top, right, bottom, 0.3, 0.6);
  GammaRGB(picture, left, top, right, bottom, 1, 0.7, 1, 1.45);
}

// The tone is a fixed brown whose HSL saturation is raised by 0.2 plus the offset and whose
// lightness is moved by its offset, both kept to 0..1; a style outside 0..4 changes nothing.
void Tmypix::SepiaStudio(int style, int strength, int saturationOffset, int lightnessOffset, TBitmap& picture,
                         int left, int top, int right, int bottom) {
  if (style < 0 || style > 4) return;
  double h, l, s;
  RGBToHSL(214 / 255.0, 164 / 255.0, 114 / 255.0, h, l, s);
  s = std::clamp(s + 0.2 + saturationOffset / 100.0, 0.0, 1.0);
  l = std::clamp(l + lightnessOffset / 100.0, 0.0, 1.0);
  double r, g, b;
  HSLToRGB(h, l, s, r, g, b);
  const TColor tone = RGB(uint8_t(Round(r * 255)), uint8_t(Round(g * 255)), uint8_t(Round(b * 255)));
  // Style 0 colours without first turning grey; kind 0 goes unused because preserve is off.
  if (style == 0) {
    ColorOverlay(picture, left, top, right, bottom, tone, strength, pbmColorize1, false, 0);
    return;
  }
  struct Variant {
    TPixelBlendMode mode;
    bool preserve;
  };
  static constexpr Variant kVariants[] = {
      {pbmHueSat, false}, {pbmColorize3, true}, {pbmColorize2, true}, {pbmColorize2, false}};
  GrayscaleBlend(strength, picture, left, top, right, bottom, 0.3, 0.6);
  // Styles 1 to 4 index the table from 0; the range check above keeps this in bounds.
  const Variant& v = kVariants[style - 1];
  ColorOverlay(picture, left, top, right, bottom, tone, strength, v.mode, v.preserve, 1);
}

// Kind 0 inverts all three channels, 1 red, 2 green, 3 blue, 4 red and green, 5 red and blue, 6
// green and blue.
void Tmypix::InvertChannels(int kind, TBitmap& picture, int left, int top, int right, int bottom) {
  // Bits: 1 blue, 2 green, 4 red (pixel byte order).
  static constexpr uint8_t kChannels[] = {7, 4, 2, 1, 6, 5, 3};
  if (kind < 0 || kind > 6) return;
  const uint8_t mask = kChannels[kind];
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  ForEachPixel(picture, a, [&](uint8_t* p) {
    for (int c = 0; c < 3; ++c)
      if (mask & (1 << c)) p[c] = uint8_t(255 - p[c]);
  });
}

// m is a row-major 3 x 3 matrix in 255ths, rows giving red, green and blue; 255 on the diagonal
// and 0 elsewhere leaves pixels unchanged. The originals are read first, so each output uses the
// unchanged inputs.
void Tmypix::ColorTwisting(TBitmap& picture, int left, int top, int right, int bottom,
                           const std::array<int, 9>& m) {
  const EffectArea a = PrepareEffect24(picture, left, top, right, bottom);
  ForEachPixel(picture, a, [&](uint8_t* p) {
    const int r = p[2], g = p[1], b = p[0];
    p[2] = ClampByte((r * m[0] + g * m[1] + b * m[2]) / 255);
    p[1] = ClampByte((r * m[3] + g * m[4] + b * m[5]) / 255);
    p[0] = ClampByte((r * m[6] + g * m[7] + b * m[8]) / 255);
  });
}

void Tmypix::TintByLuminance(TColor color, TBitmap& picture, int left, int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const int target[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  ForEachPixel(picture, a, [&](uint8_t* p) {
    // Light pixels take a screen-like mix, dark ones a multiply-like mix.
    const int l = Round(0.11 * p[2] + 0.56 * p[1] + 0.33 * p[0]);
    for (int c = 0; c < 3; ++c) {
      const int t = target[c], q = t * l / 255;
      p[c] = ClampByte((l * (t + l - q) + (255 - l) * q) / 255);
    }
  });
}

void Tmypix::ColoredPrint(TBitmap& picture, int left, int top, int right, int bottom, int amount) {
  PixelOperation(3, picture, left, top, right, bottom, 90);
  PixelOperation(3, picture, left, top, right, bottom, amount);
  PixelOperation(2, picture, left, top, right, bottom, 80);
}

// Blends the overlay placed at (x, y) through an ellipse inscribed in it: transparency grows with
// the squared normalised distance from the centre, times scale plus offset.
void Tmypix::Dissolvence(const TBitmap& overlay, TBitmap& picture, int x, int y, int left, int top, int right,
                         int bottom, double offset, double scale, TPixelBlendMode mode) {
  const int ha = overlay.Width() / 2, hb = overlay.Height() / 2;
  if (ha < 1 || hb < 1) return;  // no ellipse to divide by
  const ColourReader over(overlay);
  EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Clipping to the overlay's bounds keeps px - x and py - y inside the overlay.
  a.rect = IntersectRect(a.rect, Bounds(x, y, overlay.Width(), overlay.Height()));
  const double a2 = double(ha) * ha, b2 = double(hb) * hb;
  ForEachPixelAt(picture, a, [&](uint8_t* p, int px, int py) {
    const double dx = px - x - ha, dy = py - y - hb;
    // With offset 0 and scale 100, the centre is fully overlay and the ellipse's edge reaches 100;
    // pixels at 100 or more are skipped, so outside the ellipse the picture stays as it is.
    const int transparency = Round((dx * dx / a2 + dy * dy / b2) * scale + offset);
    if (transparency >= 100) return;
    WriteRgb(p, Blend(*this, mode, transparency, ReadRgb(over.Pixel(px - x, py - y)), ReadRgb(p)));
  });
}
