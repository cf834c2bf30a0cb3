#pragma once
// The painting colours without a window: the colour the brushes paint with
// and the recent colours, the anti red-eye retouch's eye colour, the
// painting blend mode with its lookup table, the automatic palette and the
// gradient made from a palette.
#include <array>
#include <vector>

#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/types.h"

// The eye colours offered beside the anti red-eye retouch, the first chosen.
inline constexpr std::array<TColor, 6> kEyeColors = {RGB(128, 128, 128), RGB(160, 125, 80), RGB(110, 170, 60),
                                                    RGB(0, 150, 150),    RGB(0, 120, 170),  RGB(80, 80, 200)};
// The palette of a picture too small for an optimal one, in this order.
inline constexpr std::array<TColor, 12> kFixedPaletteColors = {
    clWhite, clBlack, RGB(128, 128, 128), clRed, RGB(0, 128, 0), clBlue, clYellow, clFuchsia, clAqua,
    RGB(0, 0, 128), RGB(128, 0, 0), RGB(0, 128, 128)};
// The cells of "Last Colors".
inline constexpr int kRecentColorCells = 6;
// The custom palette's cells when the setting holds no usable count.
inline constexpr int kDefaultPaletteCells = 32;

// Puts a colour first among the recent colours: a colour already there moves
// to the front (no colour is kept twice), otherwise the last one drops out.
void AddRecentColor(std::vector<TColor>& cells, TColor c);

// The eye colour of a chosen colour: its HSL saturation raised to at least 0.6.
TColor EyeColorFromColor(TColor c, Tmypix& pix);

// The painting blend mode: modes below 1 become 0; the per-channel modes
// (0 to 4, 6, 9 to 14) get their 256 x 256 table.
struct TPaintBlend {
  int Mode = 0;
  tblendarray Table;
  void SetBlendMode(int mode, Tmypix& pix);
};
bool PerChannelBlendMode(int mode);

// The most cells the custom palette takes from a stored setting: a count
// edited by hand into the millions would take gigabytes for the grid.
inline constexpr int kMaxPaletteGridCells = 65536;
// The custom palette's cell count of a stored setting: as stored from 0 to
// kMaxPaletteGridCells, else 32.
int CustomPaletteCount(int stored);

// The stops of a gradient made of the palette's colours: spaced evenly,
// at most 50 (picked evenly from a larger palette). False with fewer than
// two colours (the gradient is left alone).
bool GradientFromPalette(const std::vector<TColor>& palette, Tmultigradient& gradient);

// The automatic palette of `count` colours of the picture's work area
// (blurred first), or the twelve fixed colours for a picture of 24 x 24
// pixels or less; ordered by SortPaletteColors.
std::vector<TColor> AutomaticPalette(const TBitmap& picture, const TRect& workArea, int count);
// Greys first from dark to light, then the colours by hue (red, yellow,
// green, cyan, blue, magenta) and lightness.
void SortPaletteColors(std::vector<TColor>& colors, Tmypix& pix);
