/*
 * Colour helpers with no window. A recent colour moves to the front of a fixed-length list, and an
 * eye colour is a chosen colour with its HSL saturation raised to a floor. A blend mode gets its
 * lookup table only when it is per-channel. A palette becomes gradient stops, and a picture's
 * blurred work area gives an automatic palette. AutomaticPalette always ends with
 * SortPaletteColors, so both its optimal colours and its fixed ones come back in that order.
 */
#include "app/paint_colors.h"

#include <algorithm>
#include <cmath>

#include "imaging/imaging_proc.h"
#include "pixel/processing_calls.h"

void AddRecentColor(std::vector<TColor>& cells, TColor c) {
  const int n = int(cells.size());
  // An empty list, or a colour that is already first, leaves the cells as they are.
  if (n == 0 || cells[0] == c) return;
  int k = -1;
  // The search runs from the end down to index 1, since index 0 was checked above. Example:
  // {A,B,C,D} with C gives k = 2 and {C,A,B,D}; with E, k stays -1 and the result is {E,A,B,C}.
  for (int i = n - 1; i >= 1; --i)
    if (cells[size_t(i)] == c) {
      k = i;
      break;
    }
  // Found at k: the colours before it move up over it; else all move up and the last drops out.
  for (int i = (k >= 0 ? k : n - 1); i >= 1; --i) cells[size_t(i)] = cells[size_t(i - 1)];
  cells[0] = c;
}

TColor EyeColorFromColor(TColor c, Tmypix& pix) {
  double h, l, s;
  pix.RGBToHSL(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, h, l, s);
  s = std::max(s, 0.6);
  double r, g, b;
  pix.HSLToRGB(h, l, s, r, g, b);
  // The value is rounded before the clamp, so a value just over 1 gives 255 instead of wrapping in
  // the byte.
  const auto byte = [](double v) { return uint8_t(std::clamp(Round(v * 255), 0, 255)); };
  return RGB(byte(r), byte(g), byte(b));
}

bool PerChannelBlendMode(int mode) { return (mode >= 0 && mode <= 4) || mode == 6 || (mode >= 9 && mode <= 14); }

void TPaintBlend::SetBlendMode(int mode, Tmypix& pix) {
  Mode = mode < 1 ? 0 : mode;
  // Any other mode keeps whatever Table held before.
  if (PerChannelBlendMode(Mode)) pix.MakeBlendTable(Mode, Table);
}

int CustomPaletteCount(int stored) {
  // A stored 0 is accepted as it is.
  return stored >= 0 && stored <= kMaxPaletteGridCells ? stored : kDefaultPaletteCells;
}

bool GradientFromPalette(const std::vector<TColor>& palette, Tmultigradient& gradient) {
  constexpr int kMaxStops = 50;
  if (palette.size() < 2) return false;
  std::vector<TColor> colours = palette;
  if (int(colours.size()) > kMaxStops) {
    // Fifty colours picked evenly, the first and the last included.
    const int m = int(palette.size());
    colours.resize(kMaxStops);
    // Example: 99 colours give the indices Round(i * 98 / 49) = 0, 2, ..., 98.
    for (int i = 0; i < kMaxStops; ++i) colours[size_t(i)] = palette[size_t(Round(double(i) * (m - 1) / (kMaxStops - 1)))];
  }
  const int n = int(colours.size());
  std::vector<int> spacing(size_t(n), 0);
  // Example: n = 4 gives a = 33, rest = 1 and steps 34, 33, 33; the last slot then takes 100 - 100
  // = 0.
  if (n <= 10) {
    // Even steps; the rest of 100 goes one by one to the first stops.
    const int a = 100 / (n - 1), rest = 100 - a * (n - 1);
    for (int i = 0; i < n - 1; ++i) spacing[size_t(i)] = a + (i < rest ? 1 : 0);
  } else {
    const int a = 100 / n;
    // Example: n = 11 gives a = 9, b = 1 and ten steps of 10; n = 20 gives a = 5, b = 0 and steps
    // of 5.
    const int b = (100 - a * (n - 1)) / 10;
    for (int i = 0; i <= n - 12; ++i) spacing[size_t(i)] = a;
    for (int i = std::max(0, n - 11); i <= n - 2; ++i) spacing[size_t(i)] = a + b;
  }
  int sum = 0;
  for (int i = 0; i < n - 1; ++i) sum += spacing[size_t(i)];
  // The last entry takes whatever the earlier steps leave of 100.
  spacing[size_t(n - 1)] = 100 - sum;
  gradient.Colors.resize(size_t(n));
  gradient.Positions = spacing;
  gradient.Transparencies.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) gradient.Colors[size_t(i)] = ColorToTriple(colours[size_t(i)]);
  return true;
}

void SortPaletteColors(std::vector<TColor>& colors, Tmypix& pix) {
  struct TKey {
    bool Colourful;
    double Hue, Lightness;
  };
  const auto key = [&pix](TColor c) {
    double h, l, s;
    pix.RGBToHSL(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, h, l, s);
    // Greys (saturation 0) get hue 0, so only their lightness orders them.
    return TKey{s > 0, s > 0 ? h : 0, l};
  };
  // stable_sort keeps colours with equal keys in their input order; the keys are computed again at
  // each comparison.
  std::stable_sort(colors.begin(), colors.end(), [&](TColor a, TColor b) {
    const TKey ka = key(a), kb = key(b);
    if (ka.Colourful != kb.Colourful) return !ka.Colourful;
    if (ka.Hue != kb.Hue) return ka.Hue < kb.Hue;
    return ka.Lightness < kb.Lightness;
  });
}

std::vector<TColor> AutomaticPalette(const TBitmap& picture, const TRect& workArea, int count) {
  Tmypix pix;
  TBitmap copy;
  copy.Assign(picture);
  // A 24-bit copy is cropped to the work area, with the crop's edges held inside the picture.
  copy.SetPixelFormat(pf24bit);
  pix.CropToRect(copy, std::max(0, workArea.Left), std::max(0, workArea.Top), std::min(workArea.Right, copy.Width()),
                 std::min(workArea.Bottom, copy.Height()));
  std::vector<TColor> colours;
  if (!copy.Empty()) {
    TImagingProc proc(nullptr);
    proc.AutoUndo = false;
    proc.SetAttachedBitmap(&copy);
    // The blur radius is (width + height) / 20 + 1, at most 8: a 40 x 30 area gives 4, a 200 x 100
    // one gives 8.
    proc.Blur(std::min(8, (copy.Width() + copy.Height()) / 20 + 1));
    proc.SetAttachedBitmap(nullptr);
    // The format is set again after the blur, before the palette query reads the copy.
    copy.SetPixelFormat(pf24bit);
  }
  if (copy.Width() > 24 && copy.Height() > 24) {
    // One colour per cell, also for a stored count above the query's 256.
    for (const TRGBQuad& q : pixel_processing::OptimalPalette(copy, std::max(count, 1)))
      colours.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
  } else {
    colours.assign(kFixedPaletteColors.begin(), kFixedPaletteColors.end());
  }
  SortPaletteColors(colours, pix);
  return colours;
}
