#pragma once
// Per-pixel and per-channel formulas of the tone and colour adjustments.
// The adjustments build lookup tables from the channel formulas when an
// amount is the same for every pixel, and call the pixel formulas directly
// when a hue-selective weight changes it from pixel to pixel.
#include <array>

#include "pixel/effect_frame.h"
#include "pixel/pixlib.h"

namespace tone {

using pixel::Rgb;

// Levels: round((v - low) x 255 / (high - low, or 1)), unclamped.
int LevelsValue(int v, int low, int high);

// The low and high points of a 256-bin histogram with mean m and threshold t.
int HistogramLow(const std::array<int64_t, 256>& bins, int mean, int64_t threshold);
int HistogramHigh(const std::array<int64_t, 256>& bins, int mean, int64_t threshold);

// Kind 0 contrast of one channel: a range around the pivot stretched to
// 0..255 (amount above 0) or the channel pulled toward the pivot. Unclamped.
int ContrastChannel(int c, int pivot, int amount);
// Kind 0 brightness of one channel by variant 0-3. Unclamped.
int BrightnessChannel(int c, int variant, int amount);
// One channel of shadows/midtones/highlights; lum is the input pixel's
// (30 R + 55 G + 15 B) div 100. Clamped at the end only.
int ShadowsMidtonesHighlightsChannel(int c, int lum, int formulaSet, int shadows, int midtones, int highlights);

// Whole-pixel adjustments, each with its amounts already weighted.
Rgb ContrastPixel(Tmypix& pix, int kind, int pivot, int amount, const Rgb& in);
Rgb BrightnessPixel(Tmypix& pix, int kind, int variant, int amount, const Rgb& in);
Rgb HueSaturationPixel(Tmypix& pix, int hueShift, int lightnessPercent, int saturationPercent, const Rgb& in);

// Tmypix::PixelOperation: true for the kinds that mix the channels (3 and
// 17); the others work channel by channel.
constexpr bool PixelOperationMixesChannels(int kind) { return kind == 3 || kind == 17; }
// One channel (0 red, 1 green, 2 blue) of a channel-by-channel kind, as a
// fraction 0..1 before clamping.
double PixelOperationChannel(int kind, int channel, double v, int amount);
Rgb PixelOperationPixel(Tmypix& pix, int kind, int amount, const Rgb& in);

}  // namespace tone
