// Tone and colour adjustments: gamma, grey conversions, levels and their
// automatic variants from histogram percentiles, brightness, contrast,
// shadows/midtones/highlights, saturation, hue/saturation, colour
// replacement, channel thresholds, the general per-pixel operation, the mean
// brightness and the reduction to 2, 16 or 256 colours.
#include "pixel/tone_adjustments.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "pixel/colour_models.h"
#include "pixel/processing_calls.h"

using namespace pixel;
using tone::Rgb;

namespace tone {

// Maps v linearly so that low gives 0 and high gives 255, with no clamping here: for low 20 and
// high 220, v 120 gives 127.5 before rounding, v 220 gives 255 and v 10 gives -12.75. Equal bounds
// divide by 1 instead of 0.
int LevelsValue(int v, int low, int high) {
  const int d = high == low ? 1 : high - low;
  return Round(double(v - low) * 255 / d);
}

// Walks the bins upward from 0, adding counts until the running total reaches threshold or v
// reaches mean, and returns the first value past the bins it consumed. For bins 5 and 10 at values
// 0 and 1 and threshold 12, it returns 2. Threshold 0 returns 0, and a non-negative mean is never
// passed.
int HistogramLow(const std::array<int64_t, 256>& bins, int mean, int64_t threshold) {
  int v = 0;
  int64_t count = 0;
  while (v < mean && count < threshold) count += bins[size_t(v++)];
  return v;
}

// The mirror of HistogramLow, walking down from 255. The returned u is the value after the last
// bin consumed, so threshold 0 gives 255, and u never drops below mean.
int HistogramHigh(const std::array<int64_t, 256>& bins, int mean, int64_t threshold) {
  int u = 255;
  int64_t count = 0;
  while (u > mean && count < threshold) count += bins[size_t(u--)];
  return u;
}

// Non-positive amounts pull the channel linearly toward pivot, with integer division truncating
// toward zero, so -255 maps every c to pivot. Positive amounts stretch the band from u to u + v
// over 0..255. For pivot 128 and amount 100, u is 50 and the upper end is 205, so v is 155 and c
// 128 stays near 128. The result is not clamped.
int ContrastChannel(int c, int pivot, int amount) {
  if (amount <= 0) return c + (c - pivot) * amount / 255;
  const float t = float(pivot) / 255.0f;
  const int u = Round(amount * double(t));
  // The floor of 1 keeps the division defined when amount reaches 255 and the band collapses.
  const int v = std::max(1, Round(255 - amount * (1 - double(t))) - u);
  return Round(double(c - u) * 255 / v);
}

int BrightnessChannel(int c, int variant, int amount) {
  // 64-bit products keep amount times c times 510 from overflowing for large amounts. No variant
  // clamps its result.
  const int64_t a = amount;
  switch (variant) {
    case 0: return int(c + a * (255 - c) / 255);                  // toward white
    // For c 128 and amount 100: 128·100·254/255 truncates to 12749, plus 255·128 gives 45389, and
    // dividing by 255 gives 177.
    case 1: return int((c * a * (510 - 2 * c) / 255 + 255 * c) / 255);  // midtone lift
    case 2: return int(c + a * c / 255);                          // proportional
    case 3: return int(c + a);                                    // offset
    default: return c;
  }
}

// Applies midtones first, then shadows, then highlights, each to the value left by the step
// before, and clamps to 0..255 only at the end, so intermediate values may leave that range. Set 1
// drives every step from the pixel's lum, while any other set uses the channel value itself and
// ignores lum.
int ShadowsMidtonesHighlightsChannel(int c0, int lum, int formulaSet, int shadows, int midtones, int highlights) {
  int64_t c = c0;
  const bool set1 = formulaSet == 1;
  if (midtones != 0) {
    if (set1) {
      const int64_t b = int64_t(lum) * midtones * (510 - 2 * lum) / 255;
      c = (255 * c + b) / 255;
    } else {
      c = (c * ((255 - c) * midtones) * 2 / 255 + 255 * c) / 255;
    }
  }
  if (shadows != 0) {
    if (set1) {
      const double s = (255 - lum) / 255.0;
      c += Round(shadows * s * s);
    } else {
      // For set 0 with c 100 and shadows 50: 155/255·50 is about 30.4, which rounds to 30, giving
      // 130.
      c += Round((255 - c) / 255.0 * shadows);
    }
  }
  // For set 0 the highlights scale the channel: c 200 with highlights 51 gives 200·306/255 = 240.
  // Set 1 adds a share of lum instead.
  if (highlights != 0) c = set1 ? c + int64_t(lum) * highlights / 255 : c * (highlights + 255) / 255;
  return int(std::clamp<int64_t>(c, 0, 255));
}

namespace {

// HSL of a pixel (channels divided by 255), and back with rounding.
struct Hsl {
  double h, l, s;
};

// The double-precision formulas of Tmypix::RGBToHSL and HSLToRGB, inline.
Hsl ToHsl(Tmypix&, const Rgb& c) {
  Hsl x;
  // The Tmypix argument is unused; the channels go in as fractions of 255.
  colour::RgbToHsl<double>(c.r / 255.0, c.g / 255.0, c.b / 255.0, x.h, x.l, x.s);
  return x;
}

// The RGB ramp brings a hue back onto the circle by one turn, which serves
// every hue from -240 to 600 degrees (its three lookups sit 120 apart). A hue
// turned further is taken into 0..360 first, where the ramp alone would give
// false colours.
Rgb FromHsl(Tmypix&, double h, double l, double s) {
  // Example: 700 becomes 340, and -300 becomes -300 from fmod, then 60 after one turn is added.
  if (h < -240 || h > 600) {
    h = std::fmod(h, 360.0);
    if (h < 0) h += 360;
  }
  double r, g, b;
  colour::HslToRgb<double>(h, l, s, r, g, b);
  // Each fraction is scaled back to 0..255 and rounded.
  return {Round(r * 255), Round(g * 255), Round(b * 255)};
}

}  // namespace

namespace {

template <class F>
Rgb EachChannel(const Rgb& in, F&& f) {
  return {f(in.r), f(in.g), f(in.b)};
}

// The pixel rebuilt from its YCbCr chroma and the luma f(Y).
template <class F>
Rgb WithLuma(Tmypix& pix, const Rgb& in, F&& f) {
  // Only the luma passes through f. The two chroma values from Tmypix's conversion go back
  // unchanged.
  double y, cr, cb;
  pix.RGBToYCbCr(in.r, in.g, in.b, y, cr, cb);
  Rgb out;
  pix.YCbCrToRGB(f(y), cr, cb, out.r, out.g, out.b);
  return out;
}

// The pixel rebuilt from its HSL hue and saturation and the lightness f(L).
template <class F>
Rgb WithLightness(Tmypix& pix, const Rgb& in, F&& f) {
  const Hsl x = ToHsl(pix, in);
  return FromHsl(pix, x.h, f(x.l), x.s);
}

}  // namespace

// Kind 0 changes each channel alone, and kind 1 changes the luma around pivot on the 0..255 scale.
// Kind 2 changes the lightness around 0.5 with amount read as a percent, ignoring pivot: l 0.8 at
// amount 50 becomes 0.95. Any other kind returns the pixel unchanged.
Rgb ContrastPixel(Tmypix& pix, int kind, int pivot, int amount, const Rgb& in) {
  switch (kind) {
    case 0: return EachChannel(in, [&](int c) { return ContrastChannel(c, pivot, amount); });
    // Example: y 200, pivot 128 and amount 51 give 200 + 51·72/255 ≈ 214.4.
    case 1: return WithLuma(pix, in, [&](double y) { return std::clamp(y + amount * (y - pivot) / 255, 0.0, 255.0); });
    case 2:
      return WithLightness(pix, in, [&](double l) { return std::clamp(l + amount / 100.0 * (l - 0.5), 0.0, 1.0); });
    default: return in;
  }
}

Rgb BrightnessPixel(Tmypix& pix, int kind, int variant, int amount, const Rgb& in) {
  switch (kind) {
    case 0: return EachChannel(in, [&](int c) { return BrightnessChannel(c, variant, amount); });
    // Half the strength of variant 0's move toward white, capped at 255. Variant is ignored by
    // kinds 1 and 2.
    case 1: return WithLuma(pix, in, [&](double y) { return std::min(y + amount * (255 - y) / 510, 255.0); });
    case 2: return WithLightness(pix, in, [&](double l) { return std::clamp(l + (1 - l) * amount / 400, 0.0, 1.0); });
    default: return in;
  }
}

// Saturation blends an additive step (15%) with a step scaled by the pixel's own saturation and
// lightness (85%). Lightness blends a quadratic step (25%) with an additive one (75%). For s and l
// both 0.5 and saturation +20%, s2 = 0.15·0.7 + 0.85·0.6 = 0.615. The hue shift is in degrees, and
// FromHsl wraps it.
Rgb HueSaturationPixel(Tmypix& pix, int hueShift, int lightnessPercent, int saturationPercent, const Rgb& in) {
  const double s = saturationPercent / 100.0, l = lightnessPercent / 100.0;
  const Hsl x = ToHsl(pix, in);
  const double s2 = std::clamp(0.15 * (x.s + s) + 0.85 * (x.s + s * x.s * x.l * 2), 0.0, 1.0);
  const double l2 = std::clamp(0.25 * (x.l + x.l * x.l * l) + 0.75 * (x.l + l), 0.0, 1.0);
  return FromHsl(pix, x.h + hueShift, l2, s2);
}

// v is a channel as a fraction of 1 and amount a percent. Results are not clamped here; both
// callers clamp when storing. Kinds 3, 17 and unknown kinds fall to the default and return v.
double PixelOperationChannel(int kind, int channel, double v, int amount) {
  const double a = amount / 100.0;
  // Kinds 8 to 16 change one channel each: red, green, blue in turn.
  const auto only = [&](int first, double changed) { return channel == kind - first ? changed : v; };
  switch (kind) {
    case 1: return v + (1 - v) * a;
    case 2: return v + (v - 0.5) * a;
    case 4: return v + v * a;
    case 5: return v + 0.4 * a * v + 0.6 * a * (1 - v);
    case 6: {
      // Indexed by channel, so channel 0 takes 0.23 of the contrast step, channel 1 takes 0.7 and
      // channel 2 takes 0.07.
      static constexpr double kWeights[] = {0.23, 0.7, 0.07};
      return v + kWeights[channel] * a * (v - 0.5);
    }
    case 7: return v + a;
    // Example: kind 8, amount 50, channel 0 at 0.4 gives 0.6, while channels 1 and 2 keep their
    // values.
    case 8: case 9: case 10: return only(8, v + v * a);
    case 11: case 12: case 13: return only(11, v + (0.3 * v + 0.7 * (1 - v)) * a);
    case 14: case 15: case 16: return only(14, v + (1 - v) * a);
    default: return v;
  }
}

Rgb PixelOperationPixel(Tmypix& pix, int kind, int amount, const Rgb& in) {
  // Clamps to 0..1 before scaling, so every kind's result fits a byte.
  const auto store = [](double v) { return Round(std::clamp(v, 0.0, 1.0) * 255); };
  const double r = in.r / 255.0, g = in.g / 255.0, b = in.b / 255.0;
  if (kind == 3) {  // saturation around the pixel's own mean
    // Example: 0.6, 0.4, 0.2 have mean 0.4, and amount 50 gives 0.7, 0.4, 0.1. A negative amount
    // moves the channels toward grey.
    const double m = (r + g + b) / 3, a = amount / 100.0;
    return {store(r + (r - m) * a), store(g + (g - m) * a), store(b + (b - m) * a)};
  }
  if (kind == 17) {  // hue rotation
    const Hsl x = ToHsl(pix, in);
    // amount is a hue shift in degrees. Any size works because FromHsl wraps large turns.
    return FromHsl(pix, x.h + amount, x.l, x.s);
  }
  return {store(PixelOperationChannel(kind, 0, r, amount)), store(PixelOperationChannel(kind, 1, g, amount)),
          store(PixelOperationChannel(kind, 2, b, amount))};
}

}  // namespace tone

namespace {

// The hue-selective weight of a pixel, or 1 when the adjustment is not selective.
struct HueWeight {
  Tmypix& pix;
  bool selective;
  double hue, saturation, tolerance;
  bool useSaturation;

  // The weight is computed only when selective; otherwise every pixel gets the full effect.
  double operator()(const Rgb& c) const {
    return selective ? pix.HueSelectivityWeight(c.r, c.g, c.b, hue, saturation, tolerance, useSaturation) : 1.0;
  }
  // Scales an amount by the weight and rounds it: 40 at weight 0.25 becomes 10. When not
  // selective, the amount passes unchanged.
  int Scale(int amount, double w) const { return selective ? Round(amount * w) : amount; }
};

// Sums over a rectangle gathered band by band (integer sums are exact in any order).
template <class Totals, class RowFn>
Totals GatherRows(const TBitmap& picture, const TRect& r, RowFn&& rowFn) {
  // Each band sums into its own zeroed Totals and merges it into total under the mutex once.
  // Totals must therefore be value-initialisable and provide +=. Only the merge order varies
  // between runs.
  Totals total{};
  std::mutex lock;
  ParallelRowsByPixels(r.Top, r.Bottom, r.Width(), [&](int first, int last) {
    Totals band{};
    // rowFn receives the band's totals, the row pointer and the row index.
    for (int y = first; y < last; ++y) rowFn(band, picture.ScanLine(y), y);
    const std::lock_guard<std::mutex> guard(lock);
    total += band;
  });
  return total;
}

// One table for all three channels (a formula of the channel value).
template <class ChannelFn>
void ApplyOneTable(TBitmap& picture, const EffectArea& a, ChannelFn&& channel) {
  // The formula is evaluated once per value 0..255, and the same table then serves all three
  // channels.
  const ChannelTable t = MakeChannelTable(channel);
  ApplyChannelTables(picture, a, t, t, t);
}

// Every pixel through pixelFn(input, its hue weight).
template <class PixelFn>
void WeightedPixels(TBitmap& picture, const EffectArea& a, const HueWeight& weight, PixelFn&& pixelFn) {
  // The weight is taken from the pixel before it changes, and the result is written back in place.
  ForEachPixel(picture, a, [&](uint8_t* p) {
    const Rgb in = ReadRgb(p);
    WriteRgb(p, pixelFn(in, weight(in)));
  });
}

struct Histograms {
  // Per-value counts for each channel and for luminance, with their plain sums kept for the means.
  std::array<int64_t, 256> blue{}, green{}, red{}, lum{};
  int64_t sumB = 0, sumG = 0, sumR = 0, sumL = 0;
  Histograms& operator+=(const Histograms& o) {
    for (int i = 0; i < 256; ++i) {
      blue[i] += o.blue[i];
      green[i] += o.green[i];
      red[i] += o.red[i];
      lum[i] += o.lum[i];
    }
    sumB += o.sumB, sumG += o.sumG, sumR += o.sumR, sumL += o.sumL;
    return *this;
  }
};

struct ChannelSums {
  int64_t r = 0, g = 0, b = 0;
  ChannelSums& operator+=(const ChannelSums& o) {
    r += o.r, g += o.g, b += o.b;
    return *this;
  }
};

// Round(0.3 R + 0.6 G + 0.1 B) for every colour, in a table by channel.
struct LuminanceTables {
  // The three weights sum to 1, so the rounded sum of a lookup in each table stays within 0..255
  // and can index a histogram directly.
  std::array<double, 256> r, g, b;
  LuminanceTables() {
    for (int i = 0; i < 256; ++i) r[i] = 0.3 * i, g[i] = 0.6 * i, b[i] = 0.1 * i;
  }
};

}  // namespace

void Tmypix::GammaRGB(TBitmap& picture, int left, int top, int right, int bottom, double divisor, double red,
                      double green, double blue) {
  // Each channel's exponent is its value divided by divisor: red 2 with divisor 1 maps 128 to
  // about 64. With divisor 0, a positive channel's exponent becomes infinite, so every value below
  // 255 becomes 0.
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const auto curve = [](double e) {
    return MakeChannelTable([e](int i) {
      // Black stays black for every exponent, 0 and negative ones included
      // (pow(0, 0) is 1, pow(0, e < 0) infinite); white stays white anyway.
      if (i == 0) return 0;
      const double v = std::pow(i / 255.0, e) * 255;
      if (std::isnan(v)) return i;  // an undefined exponent (0 / 0) leaves the channel
      return Round(std::clamp(v, 0.0, 255.0));
    });
  };
  ApplyChannelTables(picture, a, curve(red / divisor), curve(green / divisor), curve(blue / divisor));
}

void Tmypix::Grayscale(TBitmap& picture, int left, int top, int right, int bottom, double redWeight,
                       double greenWeight) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Blue takes whatever weight is left so that the three weights sum to 1. Weights 0.3 and 0.6
  // leave 0.1.
  const double blueWeight = 1 - redWeight - greenWeight;
  ForEachPixel(picture, a, [&](uint8_t* p) {
    // Bytes are blue, green, red, so p[2] is red. ClampByte covers weight sets that could push the
    // sum outside 0..255, such as a negative remainder.
    p[0] = p[1] = p[2] = ClampByte(Round(redWeight * p[2] + greenWeight * p[1] + blueWeight * p[0]));
  });
}

void Tmypix::GrayscaleAverage(TBitmap& picture, int left, int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Integer division truncates, and the largest sum 765 gives exactly 255.
  ForEachPixel(picture, a, [&](uint8_t* p) { p[0] = p[1] = p[2] = uint8_t((p[0] + p[1] + p[2]) / 3); });
}

void Tmypix::HistogramPercentiles(const TBitmap& picture, int left, int top, int right, int bottom,
                                  THistogramPercentiles& result) {
  const ColourReader reader(picture);
  const TBitmap& pic = reader.Bitmap();
  const int bpp = reader.Bpp();
  // The rectangle is clipped to the reader's bounds, so any coordinates can be passed.
  const TRect r = IntersectRect({left, top, right, bottom}, reader.Bounds());
  const LuminanceTables lt;
  const Histograms h = GatherRows<Histograms>(pic, r, [&](Histograms& band, const uint8_t* row, int) {
    const uint8_t* p = row + size_t(r.Left) * bpp;
    for (int x = r.Left; x < r.Right; ++x, p += bpp) {
      const int l = Round(lt.r[p[2]] + lt.g[p[1]] + lt.b[p[0]]);
      ++band.blue[p[0]], ++band.green[p[1]], ++band.red[p[2]], ++band.lum[size_t(l)];
      band.sumB += p[0], band.sumG += p[1], band.sumR += p[2], band.sumL += l;
    }
  });
  const int rows = r.Height(), cols = r.Width();
  // An empty rectangle gives means of 0 instead of dividing by zero.
  const auto mean = [&](int64_t sum) { return rows > 0 && cols > 0 ? Round(double(sum) / rows / cols) : 0; };
  const double n = double(rows) * cols;
  // Each threshold is a fraction of the pixel count. A 1000 × 1000 area clips 1500 pixels from the
  // dark end of luminance and 900 from the bright end, and 2200 and 500 from each colour channel.
  // An empty area has zero thresholds, giving lows of 0 and highs of 255.
  const int64_t lumLow = Round64(n * 0.0015), lumHigh = Round64(n * 0.0009);
  const int64_t chLow = Round64(n * 0.0022), chHigh = Round64(n * 0.0005);
  result.MeanLum = mean(h.sumL);
  result.MeanRed = mean(h.sumR);
  result.MeanGreen = mean(h.sumG);
  result.MeanBlue = mean(h.sumB);
  result.LumLow = tone::HistogramLow(h.lum, result.MeanLum, lumLow);
  result.LumHigh = tone::HistogramHigh(h.lum, result.MeanLum, lumHigh);
  result.RedLow = tone::HistogramLow(h.red, result.MeanRed, chLow);
  result.RedHigh = tone::HistogramHigh(h.red, result.MeanRed, chHigh);
  result.GreenLow = tone::HistogramLow(h.green, result.MeanGreen, chLow);
  result.GreenHigh = tone::HistogramHigh(h.green, result.MeanGreen, chHigh);
  result.BlueLow = tone::HistogramLow(h.blue, result.MeanBlue, chLow);
  result.BlueHigh = tone::HistogramHigh(h.blue, result.MeanBlue, chHigh);
}

// Strength 100 or more leaves the levels unchanged. Below that, both levels are blended linearly
// toward 0 and 255. Strength 40 turns low 20 and high 200 into 8 and 233. The fraction is rounded
// to single precision first.
void Tmypix::SoftenLevels(int& low, int& high, int strength) {
  if (strength >= 100) return;
  const double x = float(strength / 100.0);
  high = Round(high * x + (1 - x) * 255);
  low = Round(low * x);
}

void Tmypix::ApplyLevelsPerChannel(TBitmap& picture, int left, int top, int right, int bottom, int redLow,
                                   int redHigh, int greenLow, int greenHigh, int blueLow, int blueHigh) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const auto levels = [](int low, int high) {
    // Equal levels would make a step function, so high is moved up one and the table rises by 255
    // per value.
    if (high == low) ++high;
    return MakeChannelTable([=](int v) { return tone::LevelsValue(v, low, high); });
  };
  ApplyChannelTables(picture, a, levels(redLow, redHigh), levels(greenLow, greenHigh), levels(blueLow, blueHigh));
}

void Tmypix::ApplyLevelsCommon(TBitmap& picture, int left, int top, int right, int bottom, int low, int high,
                               int selector) {
  // Negative selectors act as 0 and selectors above 6 change nothing. Selector 0 maps all three
  // tables, 1 to 3 map one table each, and 4 to 6 map a CMYK component. Equal levels here rely on
  // LevelsValue's divisor of 1.
  selector = std::max(selector, 0);
  if (selector > 6) return;
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const ChannelTable t = MakeChannelTable([=](int v) { return tone::LevelsValue(v, low, high); });
  if (selector <= 3) {
    const ChannelTable id = IdentityTable();
    ApplyChannelTables(picture, a, selector == 0 || selector == 1 ? t : id, selector == 0 || selector == 2 ? t : id,
                       selector == 0 || selector == 3 ? t : id);
    return;
  }
  // Cyan, yellow or magenta of the CMYK split (black removed), mapped alone.
  ForEachPixel(picture, a, [&](uint8_t* p) {
    int c, m, y, k, r, g, b;
    // Reads red, green and blue from bytes 2, 1 and 0. Selector 5 maps yellow before selector 6
    // maps magenta.
    RGBToCMYK(p[2], p[1], p[0], c, m, y, k);
    if (selector == 4) c = t[size_t(c)];
    if (selector == 5) y = t[size_t(y)];
    if (selector == 6) m = t[size_t(m)];
    CMYKToRGB(c, m, y, k, r, g, b);
    WriteRgb(p, {r, g, b});
  });
}

void Tmypix::AutoColors(TBitmap& picture, int left, int top, int right, int bottom, int strength,
                        bool useReference, const TBitmap* reference) {
  // The reference is used only when it is requested and not null. Either way, its whole area is
  // measured, while only the given rectangle of picture changes.
  const TBitmap& source = useReference && reference ? *reference : picture;
  THistogramPercentiles h;
  HistogramPercentiles(source, 0, 0, source.Width(), source.Height(), h);
  SoftenLevels(h.RedLow, h.RedHigh, strength);
  SoftenLevels(h.GreenLow, h.GreenHigh, strength);
  SoftenLevels(h.BlueLow, h.BlueHigh, strength);
  ApplyLevelsPerChannel(picture, left, top, right, bottom, h.RedLow, h.RedHigh, h.GreenLow, h.GreenHigh, h.BlueLow,
                        h.BlueHigh);
}

void Tmypix::AutoContrast(TBitmap& picture, int left, int top, int right, int bottom, int strength,
                          bool useReference, const TBitmap* reference) {
  const TBitmap& source = useReference && reference ? *reference : picture;
  THistogramPercentiles h;
  HistogramPercentiles(source, 0, 0, source.Width(), source.Height(), h);
  SoftenLevels(h.LumLow, h.LumHigh, strength);
  // Selector 0 applies the same luminance levels to every channel, so hue is kept.
  ApplyLevelsCommon(picture, left, top, right, bottom, h.LumLow, h.LumHigh, 0);
}

int Tmypix::MeanBrightness(const TBitmap& picture, int left, int top, int right, int bottom) {
  const ColourReader reader(picture);
  const TBitmap& pic = reader.Bitmap();
  const int bpp = reader.Bpp();
  const TRect r = IntersectRect({left, top, right, bottom}, reader.Bounds());
  const ChannelSums s = GatherRows<ChannelSums>(pic, r, [&](ChannelSums& band, const uint8_t* row, int) {
    const uint8_t* p = row + size_t(r.Left) * bpp;
    for (int x = r.Left; x < r.Right; ++x, p += bpp) band.b += p[0], band.g += p[1], band.r += p[2];
  });
  // At least 1, so an empty rectangle returns 0. The weights 0.32, 0.4 and 0.28 sum to 1.
  const double n = std::max(1.0, double(r.Width()) * r.Height());
  return Round((0.32 * double(s.r) + 0.4 * double(s.g) + 0.28 * double(s.b)) / n);
}

void Tmypix::Contrast(int kind, int pivot, TBitmap& picture, int left, int top, int right, int bottom, int amount,
                      bool hueSelective, double referenceHue, double referenceSaturation, double tolerance) {
  // Unknown kinds return before the area is prepared.
  if (kind < 0 || kind > 2) return;
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Without selectivity every weight is 1, so kind 0 reduces to one table shared by the three
  // channels.
  if (kind == 0 && !hueSelective)
    return ApplyOneTable(picture, a, [&](int c) { return tone::ContrastChannel(c, pivot, amount); });
  // The selectivity weight ignores saturation here, unlike in Saturation.
  const HueWeight weight{*this, hueSelective, referenceHue, referenceSaturation, tolerance, false};
  WeightedPixels(picture, a, weight, [&](const Rgb& in, double w) {
    return tone::ContrastPixel(*this, kind, pivot, weight.Scale(amount, w), in);
  });
}

void Tmypix::Brightness(int kind, int variant, TBitmap& picture, int left, int top, int right, int bottom,
                        int amount, bool hueSelective, double referenceHue, double referenceSaturation,
                        double tolerance) {
  if (kind < 0 || kind > 2) return;
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (kind == 0 && !hueSelective)
    return ApplyOneTable(picture, a, [&](int c) { return tone::BrightnessChannel(c, variant, amount); });
  const HueWeight weight{*this, hueSelective, referenceHue, referenceSaturation, tolerance, false};
  WeightedPixels(picture, a, weight, [&](const Rgb& in, double w) {
    return tone::BrightnessPixel(*this, kind, variant, weight.Scale(amount, w), in);
  });
}

void Tmypix::ShadowsMidtonesHighlights(int formulaSet, TBitmap& picture, int left, int top, int right, int bottom,
                                       int shadows, int midtones, int highlights, bool hueSelective,
                                       double referenceHue, double referenceSaturation, double tolerance) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Set 1 needs each pixel's luminance, so only other sets can use a single table, where the 0
  // passed for lum is ignored.
  if (formulaSet != 1 && !hueSelective)  // set 0 reads each channel alone
    return ApplyOneTable(picture, a, [&](int c) {
      return tone::ShadowsMidtonesHighlightsChannel(c, 0, formulaSet, shadows, midtones, highlights);
    });
  const HueWeight weight{*this, hueSelective, referenceHue, referenceSaturation, tolerance, false};
  WeightedPixels(picture, a, weight, [&](const Rgb& in, double w) {
    const int s = weight.Scale(shadows, w), m = weight.Scale(midtones, w), h = weight.Scale(highlights, w);
    // Integer luminance with weights 30, 55 and 15 percent: 200, 100, 50 gives 12250/100 = 122.
    const int lum = (30 * in.r + 55 * in.g + 15 * in.b) / 100;
    const auto ch = [&](int c) { return tone::ShadowsMidtonesHighlightsChannel(c, lum, formulaSet, s, m, h); };
    return Rgb{ch(in.r), ch(in.g), ch(in.b)};
  });
}

void Tmypix::Saturation(TBitmap& picture, int left, int top, int right, int bottom, int redPercent,
                        int greenPercent, int bluePercent, bool hueSelective, double referenceHue,
                        double referenceSaturation, double tolerance) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const HueWeight weight{*this, hueSelective, referenceHue, referenceSaturation, tolerance, true};
  WeightedPixels(picture, a, weight, [&](const Rgb& in, double w) {
    const int m = (in.r + in.g + in.b) / 3;
    // Moves each channel away from the pixel's truncated mean by its own percent, with integer
    // division: c 200, mean 120 and 50% give 240.
    const auto ch = [&](int c, int k) { return c + weight.Scale(k, w) * (c - m) / 100; };
    return Rgb{ch(in.r, redPercent), ch(in.g, greenPercent), ch(in.b, bluePercent)};
  });
}

void Tmypix::HueSaturation(TBitmap& picture, int left, int top, int right, int bottom, int hueShift,
                           int lightnessPercent, int saturationPercent, bool hueSelective, double referenceHue,
                           double referenceSaturation, double tolerance) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const HueWeight weight{*this, hueSelective, referenceHue, referenceSaturation, tolerance, false};
  WeightedPixels(picture, a, weight, [&](const Rgb& in, double w) {
    // Hue shift, lightness and saturation are all scaled by the same weight.
    return tone::HueSaturationPixel(*this, weight.Scale(hueShift, w), weight.Scale(lightnessPercent, w),
                                    weight.Scale(saturationPercent, w), in);
  });
}

void Tmypix::ReplaceColor(TBitmap& picture, int left, int top, int right, int bottom, TColor source, TColor target,
                          double tolerance) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  double sh, sl, ss;
  // The source colour's hue and saturation become the reference for every pixel's weight. The
  // tolerance is passed as 1 - tolerance, and saturation counts toward the weight.
  RGBToHSL(GetRValue(source) / 255.0, GetGValue(source) / 255.0, GetBValue(source) / 255.0, sh, sl, ss);
  const Rgb t = ColorRgb(target);
  ForEachPixel(picture, a, [&](uint8_t* p) {
    const Rgb in = ReadRgb(p);
    const double w = HueSelectivityWeight(in.r, in.g, in.b, sh, ss, 1 - tolerance, true);
    double h, l, s;
    RGBToHSL(in.r / 255.0, in.g / 255.0, in.b / 255.0, h, l, s);
    // A fully saturated pixel at weight 1 gets 0, and a grey pixel or one at weight 0 gets 100.
    // Saturation is rounded to single precision first.
    const int transparency = Round((1 - double(float(s)) * w) * 100);
    // The target's hue and saturation first, then an overlay of it.
    const Rgb hued = Blend(*this, pbmHueSat, transparency, t, in);
    WriteRgb(p, Blend(*this, pbmOverlay, transparency, t, hued));
  });
}

namespace {

// Channel 0 blue, 1 green, 2 red (pixel byte order) becomes 255 strictly
// between low and high, else 0; the two other channels become 0.
void ThresholdChannel(TBitmap& picture, int channel, int low, int high, int left, int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  ForEachPixel(picture, a, [&](uint8_t* p) {
    // The channel is read before the three bytes are cleared, and both bounds are exclusive: with
    // 100 and 200, v 100 gives 0 and v 150 gives 255.
    const int v = p[channel];
    p[0] = p[1] = p[2] = 0;
    p[channel] = low < v && v < high ? 255 : 0;
  });
}

}  // namespace

void Tmypix::ThresholdRed(TBitmap& picture, int low, int high, int left, int top, int right, int bottom) {
  // Red sits in byte 2, green in byte 1 and blue in byte 0.
  ThresholdChannel(picture, 2, low, high, left, top, right, bottom);
}

void Tmypix::ThresholdGreen(TBitmap& picture, int low, int high, int left, int top, int right, int bottom) {
  ThresholdChannel(picture, 1, low, high, left, top, right, bottom);
}

void Tmypix::ThresholdBlue(TBitmap& picture, int low, int high, int left, int top, int right, int bottom) {
  ThresholdChannel(picture, 0, low, high, left, top, right, bottom);
}

void Tmypix::PixelOperation(int kind, TBitmap& picture, int left, int top, int right, int bottom, int amount) {
  if (kind < 1 || kind > 17) return;
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Kinds that keep each channel separate go through three 256-entry tables, indexed 0, 1 and 2 as
  // in PixelOperationPixel. The rest are computed pixel by pixel.
  if (!tone::PixelOperationMixesChannels(kind)) {
    const auto table = [&](int channel) {
      return MakeChannelTable([&](int v) {
        return Round(std::clamp(tone::PixelOperationChannel(kind, channel, v / 255.0, amount), 0.0, 1.0) * 255);
      });
    };
    ApplyChannelTables(picture, a, table(0), table(1), table(2));
    return;
  }
  ForEachPixel(picture, a,
               [&](uint8_t* p) { WriteRgb(p, tone::PixelOperationPixel(*this, kind, amount, ReadRgb(p))); });
}

void Tmypix::ReduceColors(TBitmap& picture, int bits) {
  // Bits 0 to 8 give palettes of 1 to 256 entries.
  if (bits < 0 || bits > 8) return;  // no palette of 2^bits entries fits a bitmap
  TBitmap copy;
  // The pixels are kept in a 24-bit copy because the picture's format and size are reset before
  // the copy is drawn back.
  CopyAs24(picture, copy);
  std::vector<TRGBQuad> palette = pixel_processing::OptimalPalette(copy, 1 << bits);
  // An empty picture has no colours to choose: its entries stay black.
  palette.resize(size_t(1) << bits, TRGBQuad{0, 0, 0, 0});
  // Only 1, 4 and 8 bits change the format; other counts keep the picture's current format.
  switch (bits) {
    case 1: picture.SetPixelFormat(pf1bit); break;
    case 4: picture.SetPixelFormat(pf4bit); break;
    case 8: picture.SetPixelFormat(pf8bit); break;
    default: break;
  }
  picture.SetSize(copy.Width(), copy.Height());
  // Colour formats keep no palette; a palette format too small for it keeps its own.
  const int pictureBits = BitsPerPixelOf(picture.PixelFormat());
  if (pictureBits > 8 || palette.size() <= (size_t(1) << pictureBits)) picture.SetPalette(palette);
  DrawBitmapAt(picture, 0, 0, copy);  // each pixel takes its nearest palette entry
}
