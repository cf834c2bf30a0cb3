// Counting an area into five columns and the statistics derived from them.
#include "pixel/be_histogram.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "pixel/be_walk.h"
#include "platform/parallel.h"

namespace {

using TBins = std::array<std::array<uint32_t, 5>, 256>;

// Counts rows y0..y1-1 of the area into bins.
void CountRows(const TBitmap& bmp, const be::TWalk& w, int y0, int y1, TBins& bins) {
  const int bpp = w.L.BytesPerPixel, width = w.Width();
  for (int y = y0; y < y1; ++y) {
    const uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
    for (int x = 0; x < width; ++x, p += bpp) {
      for (int i = 0; i < bpp; ++i) ++bins[p[i]][size_t(i)];
      int red, green, blue;
      be::PixelRGB(p, bpp, red, green, blue);
      ++bins[size_t(BeLuminance(red, green, blue))][TbeHistogram::kLuminance];
    }
  }
}

int32_t SumBins(const TBins& bins, int column, int from, int to) {
  int32_t s = 0;
  for (int v = from; v <= to; ++v) s += int32_t(bins[size_t(v)][size_t(column)]);
  return s;
}

}  // namespace

void TbeHistogram::Count(const TBitmap& bmp, const TbeArea& area) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, false, w)) return;
  for (auto& row : Bins) row.fill(0);
  PixelCount = w.Empty() ? 0 : w.Width() * (w.A.Bottom - w.A.Top + 1);
  if (w.Empty()) return;
  // Each band counts into its own bins; the sums do not depend on the bands.
  std::mutex merge;
  ParallelRowsByPixels(w.A.Top, w.A.Bottom + 1, w.Width(), [&](int y0, int y1) {
    TBins local{};
    CountRows(bmp, w, y0, y1, local);
    std::lock_guard<std::mutex> lock(merge);
    for (size_t v = 0; v < 256; ++v)
      for (size_t c = 0; c < 5; ++c) Bins[v][c] += local[v][c];
  }, 1 << 18);
}

void TbeHistogram::ComputeZones(bool luminanceOnly) {
  // The quotient is taken whole and only then stored as a single: counts
  // past 2^24 (a 24-megapixel picture) are not exact as singles.
  const auto share = [](int32_t count, int32_t of) { return float(double(count) / double(std::max(1, of))); };
  for (int c = luminanceOnly ? kLuminance : 0; c <= kLuminance; ++c) {
    DarkCount[size_t(c)] = SumBins(Bins, c, 0, 57);
    MidCount[size_t(c)] = SumBins(Bins, c, 58, 169);
    BrightCount[size_t(c)] = SumBins(Bins, c, 170, 255);
    DarkFraction[size_t(c)] = share(DarkCount[size_t(c)], PixelCount);
    MidFraction[size_t(c)] = share(MidCount[size_t(c)], PixelCount);
    BrightFraction[size_t(c)] = share(BrightCount[size_t(c)], PixelCount);
  }
  DeepShadowShare = share(SumBins(Bins, kLuminance, 20, 43), DarkCount[kLuminance]);
  TopHighlightShare = share(SumBins(Bins, kLuminance, 225, 255), BrightCount[kLuminance]);
}

void TbeHistogram::ComputeMeansAndBounds(bool luminanceOnly) {
  const int first = luminanceOnly ? kLuminance : 0;
  for (int c = first; c <= kLuminance; ++c) {
    int64_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += int64_t(v) * Bins[size_t(v)][size_t(c)];
    // An empty area has no mean: 0 rather than a division by zero.
    Mean[size_t(c)] = PixelCount > 0 ? int32_t(sum / PixelCount) : 0;
    Low[size_t(c)] = 0;
    High[size_t(c)] = 0;
  }
  // Low: the first value past a small share of the darkest pixels; High the
  // same from the top. Neither passes the mean.
  const auto bounds = [&](int c, double lowShare, double highShare) {
    const int64_t lowLimit = Round64(PixelCount * lowShare), highLimit = Round64(PixelCount * highShare);
    int64_t count = 0;
    int j = 0;
    while (j < Mean[size_t(c)] && count < lowLimit) count += Bins[size_t(j++)][size_t(c)];
    Low[size_t(c)] = uint8_t(j);
    count = 0;
    int k = 255;
    while (k > Mean[size_t(c)] && count < highLimit) count += Bins[size_t(k--)][size_t(c)];
    High[size_t(c)] = uint8_t(k);
  };
  if (!luminanceOnly)
    for (int c = 0; c <= 2; ++c) bounds(c, 0.0015, 0.0002);
  bounds(kLuminance, 0.002, 0.0009);
}

void TbeHistogram::ComputeStatistics(bool luminanceOnly) {
  ComputeZones(luminanceOnly);
  ComputeMeansAndBounds(luminanceOnly);
}

void TbeHistogram::Analyse(const TBitmap& bmp, const TbeArea& area, bool luminanceOnly) {
  Count(bmp, area);
  ComputeStatistics(luminanceOnly);
}
