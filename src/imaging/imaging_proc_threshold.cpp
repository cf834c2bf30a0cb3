// Threshold conversion of a picture of any layout to black and white: each
// pixel's luminance against a fixed level, the mean colour's luminance or the
// level chosen by maximum entropy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/cmyk_conversion.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"

namespace {

inline int Luminance(TIERGB c) { return (c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100; }
inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Luminance of pixel x of a row; the histogram and the comparison share it.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

int PixelLuminance(TIEPixelLayout l, const uint8_t* row, int x, TIEBitmap& bitmap) {
  switch (l) {
    case ieBW1: return GetPixelBit(row, x) ? 1 : 0;  // histogram bins only
    case iePalette8: return Luminance(bitmap.GetPaletteEntry(row[x]));
    case ieGray8: return row[x];
    case ieGray16: return Word(row + 2 * x) >> 8;
    case ieRGB24: return Luminance(TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    case ie32f: {
      float f;
      std::memcpy(&f, row + 4 * x, 4);
      // Values outside 0..1 keep their level against the threshold; only
      // what no int can hold (and NaN) is pinned.
      const double v = double(f) * 255;
      if (std::isnan(v)) return 0;
      return Trunc(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    }
    case ieCMYK: return Luminance(IECMYKToRGB(IEReadCMYKCell(row + 4 * x)));
    case ieRGB48: {
      const uint8_t* p = row + 6 * x;
      return Luminance(MakeRGB(uint8_t(Word(p) >> 8), uint8_t(Word(p + 2) >> 8), uint8_t(Word(p + 4) >> 8)));
    }
    case ieCIELab: return Luminance(CIELabToRGB(row[3 * x], int8_t(row[3 * x + 1]), int8_t(row[3 * x + 2])));
    default: return 0;
  }
}

}  // namespace

void PutThresholdBit(uint32_t color, TThresholdBitContext& context) {
  uint8_t& byte = context.Row[context.Bit >> 3];
  if ((color & 0xFFFFFF) != 0)
    byte |= IEBitMask[context.Bit & 7];
  else
    byte &= uint8_t(~IEBitMask[context.Bit & 7]);
  ++context.Bit;
}

void LuminanceHistogram(TIEBitmap& bitmap, std::array<uint32_t, 256>& counts) {
  counts.fill(0);
  if (bitmap.IsEmpty()) return;
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    // Floating-point values outside 0..1 count in the end bins.
    for (int x = 0; x < w; ++x) ++counts[size_t(std::clamp(PixelLuminance(l, row, x, bitmap), 0, 255))];
  }
  bitmap.ReleaseMappedRows();
}

int MaxEntropyThreshold(const std::array<uint32_t, 256>& counts, int64_t pixelCount, int fallback) {
  if (pixelCount <= 0) return fallback;
  const double n = double(pixelCount);
  double total = 0;  // entropy of the whole histogram
  for (uint32_t c : counts)
    if (c > 0) total -= (c / n) * std::log(c / n);
  // The best score starts at minus infinity: any level that scores can win,
  // and with no score at all the fallback stays.
  double best = -std::numeric_limits<double>::infinity();
  int threshold = fallback;
  // P and B are running sums of the levels' shares under t, in level order:
  // where two levels score alike in exact arithmetic, these sums decide.
  double P = 0, B = 0;
  bool scored = false;
  double score = 0;
  for (int t = 1; t < 256; ++t) {
    const uint32_t c = counts[size_t(t - 1)];
    const double p = c / n;
    P += p;
    if (c > 0) B -= p * std::log(p);
    if (P > 0 && P < 1) {
      score = std::log(P - P * P) + B / P + (total - B) / (1 - P);
      scored = true;
    }
    if (scored && score > best) {
      best = score;
      threshold = t;
    }
  }
  return threshold;
}

int MeanLuminanceThreshold(TIEBitmap& bitmap) {
  int r, g, b;
  GetAverageColor(bitmap, r, g, b);
  return Luminance(MakeRGB(uint8_t(r), uint8_t(g), uint8_t(b)));
}

void ConvertToBWByThreshold(TIEBitmap& source, TIEBitmap& dest, int threshold, TIEProgressRec& progress) {
  if (source.GetPixelFormat() == ieBW1) {
    dest.AssignImage(&source);
    return;
  }
  if (dest.GetPixelFormat() != ieBW1) return;
  // The job's factor is set for every conversion, also one with no pixels.
  progress.Per = 100.0 / (source.GetHeight() + 0.5);
  if (source.IsEmpty()) return;
  const int w = std::min(source.GetWidth(), dest.GetWidth()), h = std::min(source.GetHeight(), dest.GetHeight());
  if (threshold == -1) {
    threshold = MeanLuminanceThreshold(source);
  } else if (threshold == -2) {
    std::array<uint32_t, 256> counts;
    LuminanceHistogram(source, counts);
    // A picture where no level scores keeps -2, under every luminance: all white.
    threshold = MaxEntropyThreshold(counts, int64_t(source.GetWidth()) * source.GetHeight(), -2);
  }
  const TIEPixelLayout l = source.GetPixelFormat();
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.GetScanline(y);
    TThresholdBitContext bits{dest.GetScanline(y), 0};
    for (int x = 0; x < w; ++x)
      PutThresholdBit(PixelLuminance(l, s, x, source) >= threshold ? kWhite : kBlack, bits);
    if (progress.Assigned()) progress.Report(std::min(100, Trunc((y + 1) * progress.Per)));
  }
  source.ReleaseMappedRows();
  dest.ReleaseMappedRows();
}
