// White balance and histogram matching.
#include "imaging/white_balance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ie_routines.h"
#include "imaging/resample_filters.h"

namespace {

// The area clipped to the picture; false when nothing is left.
bool ClipArea(TIEBitmap& b, int& x1, int& y1, int& x2, int& y2) {
  // Only the picture's bounds are applied; x2 and y2 are exclusive, so an area with x1 >= x2 or y1
  // >= y2 is left empty and every caller returns unchanged.
  x1 = IntMax(x1, 0);
  y1 = IntMax(y1, 0);
  x2 = IntMin(x2, b.GetWidth());
  y2 = IntMin(y2, b.GetHeight());
  return x1 < x2 && y1 < y2;
}

using TChannelTable = std::array<uint8_t, 256>;

// Entry i = clamp(trunc(i x gain)).
std::array<TChannelTable, 3> GainTables(const TIEGains& gains) {
  std::array<TChannelTable, 3> t{};
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 256; ++i) {
      const double v = i * gains[size_t(ch)];
      // Each entry is truncated and clamped: a gain of 1.5 maps 100 to 150 and 200 (300) to 255,
      // and a negative gain maps every level to 0.
      t[size_t(ch)][size_t(i)] = v >= 255 ? 255 : (v <= 0 ? 0 : uint8_t(Trunc(v)));
    }
  return t;
}

// One pixel (blue, green, red) with the gains and its luminance restored.
inline void KeepLuminancePixel(uint8_t* p, const std::array<TChannelTable, 3>& t, uint8_t strength) {
  // m is the luminance before the gains (p[2] is red, p[0] blue) and w the luminance after them; a
  // w of 0 is raised to 1 so that the ratio below never divides by zero.
  const int m = Round(0.3 * p[2] + 0.6 * p[1] + 0.1 * p[0]);
  const int n[3] = {t[0][p[0]], t[1][p[1]], t[2][p[2]]};
  int w = Round(0.3 * n[2] + 0.6 * n[1] + 0.1 * n[0]);
  if (w == 0) w = 1;
  for (int ch = 0; ch < 3; ++ch) {
    // For grey 100 with a red gain of 1.2, n is (100, 100, 120), w is 106 and m is 100, so red is
    // restored to 113 and blue and green to 94; strength 0 would keep n unchanged.
    const double restored = double(n[ch]) * m / w;
    const int v = strength == 255 ? Round(restored) : Round((restored * strength + (255 - strength) * n[ch]) / 255.0);
    p[ch] = ClampToByte(v);
  }
}

inline void KeepValuePixel(uint8_t* p, const std::array<TChannelTable, 3>& t, uint8_t strength) {
  int h0, s0, v0, h1, s1, v1;
  IERGBToHSV(TIERGB{p[0], p[1], p[2]}.Packed(), h0, s0, v0);
  const TIERGB gained{t[0][p[0]], t[1][p[1]], t[2][p[2]]};
  IERGBToHSV(gained.Packed(), h1, s1, v1);
  // Strength 255 keeps the original value v0; strength 128 takes about half of v0 and half of the
  // gained v1.
  const int v = strength == 255 ? v0 : (v1 * (255 - strength) + strength * v0) / 255;
  const TIERGB out = IEHSVToRGB(h0, s1, v);
  p[0] = out.b;
  p[1] = out.g;
  p[2] = out.r;
}

template <class PixelFn>
void ApplyGains(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress, PixelFn fn) {
  // Pixel formats other than ieRGB24 and areas that clip to nothing leave the picture unchanged
  // and report no progress.
  if (bitmap.GetPixelFormat() != ieRGB24 || !ClipArea(bitmap, x1, y1, x2, y2)) return;
  const int H = bitmap.GetHeight();
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = IERowOf(bitmap, y);
    for (int x = x1; x < x2; ++x) fn(row + 3 * x);
    // The percentage counts rows from the top of the whole picture, so an area that starts lower
    // begins reporting above 0.
    progress.Report(Trunc(y * 100.0 / H));
  }
}

// Visits every pixel of an ieRGB24 area with its HSL.
template <class Fn>
void ForEachHSL(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, Fn fn) {
  if (bitmap.GetPixelFormat() != ieRGB24 || !ClipArea(bitmap, x1, y1, x2, y2)) return;
  TIEAccessGuard access(&bitmap, 1);
  for (int y = y1; y < y2; ++y) {
    const uint8_t* row = IERowOf(bitmap, y);
    for (int x = x1; x < x2; ++x) {
      const uint8_t* p = row + 3 * x;
      double H, S, L;
      IERGBToHSL(TIERGB{p[0], p[1], p[2]}.Packed(), H, S, L);
      fn(p, H, S, L);
    }
  }
}

}  // namespace

void ApplyGainsKeepLuminance(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, uint8_t strength,
                             const TIEGains& gains, const TIEProgressRec& progress) {
  const auto tables = GainTables(gains);
  ApplyGains(bitmap, x1, y1, x2, y2, progress, [&](uint8_t* p) { KeepLuminancePixel(p, tables, strength); });
}

void ApplyGainsKeepValue(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, uint8_t strength,
                         const TIEGains& gains, const TIEProgressRec& progress) {
  const auto tables = GainTables(gains);
  ApplyGains(bitmap, x1, y1, x2, y2, progress, [&](uint8_t* p) { KeepValuePixel(p, tables, strength); });
}

void SampleGrayWorld(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIEGains& averages) {
  double sum[3] = {0, 0, 0};
  int64_t count = 0;
  ForEachHSL(bitmap, x1, y1, x2, y2, [&](const uint8_t* p, double H, double S, double L) {
    // Pixels whose hue falls in 0.35..0.5 or 0.01..0.05 are skipped; of the rest, only dark,
    // strongly saturated pixels and moderately saturated pixels of middle lightness are counted.
    if ((H >= 0.35 && H <= 0.5) || (H >= 0.01 && H <= 0.05)) return;
    if ((S > 0.69 && L < 0.25) || (S > 0.05 && S < 0.65 && L > 0.5 && L < 0.7)) {
      sum[0] += p[0];
      sum[1] += Round(p[1] * 0.97);
      sum[2] += Round(p[2] * 0.97);
      ++count;
    }
  });
  // With no counted pixel every average is 1.0, so the grey-world gains all become 1 and the
  // pixels keep their values.
  for (int ch = 0; ch < 3; ++ch) averages[size_t(ch)] = count > 0 ? sum[ch] / double(count) : 1.0;
}

void SampleBrightNeutral(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIEGains& averages) {
  double sum[3] = {0, 0, 0};
  int64_t count = 0;
  ForEachHSL(bitmap, x1, y1, x2, y2, [&](const uint8_t* p, double H, double S, double L) {
    if (S > 0.26 || L < 0.75) return;
    if ((H >= 0.01 && H <= 0.04) || (H >= 0.35 && H <= 0.5) || (H >= 0.57 && H <= 0.59)) return;
    for (int ch = 0; ch < 3; ++ch) sum[ch] += p[ch];
    ++count;
  });
  // The default of 255 makes the auto-white gains 255 / 255 = 1 when no pixel qualifies.
  for (int ch = 0; ch < 3; ++ch) averages[size_t(ch)] = count > 0 ? sum[ch] / double(count) : 255.0;
}

void ChannelMinMax(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, std::array<int, 3>& minimum,
                   std::array<int, 3>& maximum) {
  // Both results stay zero for an unsupported layout or an empty area; otherwise the minimum
  // starts at 65535 so that the first value lowers it.
  minimum = {0, 0, 0};
  maximum = {0, 0, 0};
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  if ((l != ieRGB24 && l != ieRGB48) || !ClipArea(bitmap, x1, y1, x2, y2)) return;
  minimum = {65535, 65535, 65535};
  TIEAccessGuard access(&bitmap, 1);
  for (int y = y1; y < y2; ++y) {
    const uint8_t* row = IERowOf(bitmap, y);
    for (int x = x1; x < x2; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        int v;
        if (l == ieRGB24) {
          v = row[3 * x + ch];
        } else {
          // ieRGB48 stores red first, so blue (channel 0) is read from the third word, 4 bytes
          // into the pixel.
          uint16_t w;  // words red, green, blue: channel c is word 2 - c
          std::memcpy(&w, row + 6 * x + 2 * (2 - ch), 2);
          v = w;
        }
        minimum[size_t(ch)] = std::min(minimum[size_t(ch)], v);
        maximum[size_t(ch)] = std::max(maximum[size_t(ch)], v);
      }
  }
}

void WhiteBalanceGrayWorldCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  TIEGains avg{};
  SampleGrayWorld(bitmap, x1, y1, x2, y2, avg);
  // The largest average gets gain 1 and the others are raised to it: averages (80, 100, 120) give
  // gains 1.5, 1.2 and 1; the 0.0 in the max keeps m from going negative.
  const double m = std::max({avg[0], avg[1], avg[2], 0.0});
  TIEGains gains{};
  for (int ch = 0; ch < 3; ++ch) gains[size_t(ch)] = avg[size_t(ch)] != 0 ? m / avg[size_t(ch)] : 1.0;
  ApplyGainsKeepLuminance(bitmap, x1, y1, x2, y2, 255, gains, progress);
}

void WhiteBalanceWhiteAtCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TColor whiteColor,
                             const TIEProgressRec& progress) {
  std::array<int, 3> mn{}, mx{};
  ChannelMinMax(bitmap, x1, y1, x2, y2, mn, mx);
  // Each channel of the white colour is at least 1, so the division below cannot be by zero.
  const int colour[3] = {IntMax(GetBValue(whiteColor), 1), IntMax(GetGValue(whiteColor), 1),
                         IntMax(GetRValue(whiteColor), 1)};
  TIEGains gains{};
  // A red maximum of 240 with a white red of 200 gives a red gain of 1.2; the luminance is then
  // restored at strength 95 of 255, so only partly.
  for (int ch = 0; ch < 3; ++ch) gains[size_t(ch)] = double(mx[size_t(ch)]) / colour[ch];
  ApplyGainsKeepLuminance(bitmap, x1, y1, x2, y2, 95, gains, progress);
}

void WhiteBalanceAutoWhiteCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  TIEGains avg{};
  SampleBrightNeutral(bitmap, x1, y1, x2, y2, avg);
  TIEGains gains{};
  // A bright neutral average of 200 gives a gain of 1.275 for that channel; the value is then kept
  // about halfway (strength 128) between the value before and after the gains.
  for (int ch = 0; ch < 3; ++ch) gains[size_t(ch)] = avg[size_t(ch)] != 0 ? 255.0 / avg[size_t(ch)] : 1.0;
  ApplyGainsKeepValue(bitmap, x1, y1, x2, y2, 128, gains, progress);
}

// ===========================================================================
// Histogram matching

void MatchChannel(TIEBitmap& target, int channel, const std::array<uint32_t, 256>& referenceHistogram,
                  int64_t referenceCount) {
  const TIEPixelLayout l = target.GetPixelFormat();
  const int W = target.GetWidth(), H = target.GetHeight();
  // Unsupported layouts, empty targets, an empty reference and channels outside 0..2 leave the
  // target unchanged.
  if ((l != ieRGB24 && l != ieRGB48) || W <= 0 || H <= 0 || referenceCount <= 0 || channel < 0 || channel > 2)
    return;
  auto read = [&](const uint8_t* row, int x) -> int {
    if (l == ieRGB24) return row[3 * x + channel];
    uint16_t w;
    std::memcpy(&w, row + 6 * x + 2 * (2 - channel), 2);
    // A 16-bit word is reduced to its high byte for the lookup, and writing multiplies by 257, so
    // level 255 becomes 65535.
    return w / 256;
  };
  auto write = [&](uint8_t* row, int x, int v) {
    if (l == ieRGB24) {
      row[3 * x + channel] = uint8_t(v);
    } else {
      const uint16_t w = uint16_t(v * 257);
      std::memcpy(row + 6 * x + 2 * (2 - channel), &w, 2);
    }
  };

  std::array<int64_t, 256> hist{};
  {
    TIEAccessGuard access(&target, 1);
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = IERowOf(target, y);
      for (int x = 0; x < W; ++x) ++hist[size_t(read(row, x))];
    }
  }
  // Equalisation of the target, then the nearest level of the reference's
  // cumulative curve (the first of equals).
  std::array<double, 256> refCurve{};
  int64_t cum = 0;
  for (int i = 0; i < 256; ++i) {
    cum += referenceHistogram[size_t(i)];
    // The reference's cumulative count is scaled to 0..255; its last entry is 255 when
    // referenceCount equals the histogram's total.
    refCurve[size_t(i)] = (255.0 / double(referenceCount)) * double(cum);
  }
  std::array<int, 256> nearest{};
  for (int i = 0; i < 256; ++i) {
    int best = 0;
    double bestDistance = std::fabs(refCurve[0] - i);
    for (int j = 1; j < 256; ++j) {
      const double d = std::fabs(refCurve[size_t(j)] - i);
      // The strict comparison keeps the lowest of equally near levels.
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    nearest[size_t(i)] = best;
  }
  std::array<int, 256> map{};
  cum = 0;
  const double factor = 255.0 / (double(W) * H);
  for (int v = 0; v < 256; ++v) {
    cum += hist[size_t(v)];
    // The target level is first equalised (the cumulative share of pixels scaled to 0..255 and
    // truncated) and then sent to the reference level nearest that value: a level reached by half
    // the pixels maps to about 127, then to where the reference curve is closest to 127.
    map[size_t(v)] = nearest[size_t(IntClamp(Trunc(double(cum) * factor), 0, 255))];
  }
  for (int y = 0; y < H; ++y) {
    uint8_t* row = IERowOf(target, y);
    for (int x = 0; x < W; ++x) write(row, x, map[size_t(read(row, x))]);
  }
}

void MatchHistograms(TIEBitmap& reference, TIEBitmap& target) {
  // Reference histograms are read as 8-bit blue, green and red bytes, so the reference must be
  // ieRGB24.
  if (reference.GetPixelFormat() != ieRGB24 || reference.IsEmpty() || target.IsEmpty()) return;
  const TIEPixelLayout l = target.GetPixelFormat();
  if (l != ieRGB24 && l != ieRGB48) return;
  std::array<std::array<uint32_t, 256>, 3> hist{};
  {
    TIEAccessGuard access(&reference, 1);
    for (int y = 0; y < reference.GetHeight(); ++y) {
      const uint8_t* row = IERowOf(reference, y);
      for (int x = 0; x < reference.GetWidth(); ++x)
        for (int ch = 0; ch < 3; ++ch) ++hist[size_t(ch)][row[3 * x + ch]];
    }
  }
  const int64_t count = int64_t(reference.GetWidth()) * reference.GetHeight();
  // Channels are matched independently, each against its own reference histogram, with the
  // reference's pixel count as the total.
  for (int ch = 0; ch < 3; ++ch) MatchChannel(target, ch, hist[size_t(ch)], count);
}
