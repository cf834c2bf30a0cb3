// The two-pass 32-bit resampler: contributor lists computed once per target
// column and once per target row, then two plain row loops over all cores.
#include "dialogs/resample32.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/parallel.h"

namespace resample32 {

namespace {
constexpr float kPi = 3.14159265358979323846f;
}

float Sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float px = kPi * x;
  return std::sin(px) / px;
}

float BoxFilter(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float TriangleFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

float HermiteFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
}

float BellFilter(float x) {
  const float a = std::fabs(x);
  if (a < 0.5f) return 0.75f - a * a;
  if (a < 1.5f) {
    const float t = a - 1.5f;
    return 0.5f * t * t;
  }
  return 0.0f;
}

float BSplineFilter(float x) {
  const float a = std::fabs(x);
  if (a < 1.0f) return 0.5f * a * a * a - a * a + 2.0f / 3.0f;
  if (a < 2.0f) {
    const float t = 2.0f - a;
    return t * t * t / 6.0f;
  }
  return 0.0f;
}

float Lanczos3Filter(float x) {
  const float a = std::fabs(x);
  return a < 3.0f ? Sinc(a) * Sinc(a / 3.0f) : 0.0f;
}

float MitchellFilter(float x) {
  const float a = std::fabs(x);
  const float a2 = a * a, a3 = a2 * a;
  if (a < 1.0f) return (7.0f * a3 - 12.0f * a2 + 16.0f / 3.0f) / 6.0f;
  if (a < 2.0f) return (-7.0f / 3.0f * a3 + 12.0f * a2 - 20.0f * a + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

}  // namespace resample32

const std::array<TResample32Filter, 7> Resample32Filters = {{
    {"Box", resample32::BoxFilter, 0.5f},
    {"Triangle", resample32::TriangleFilter, 1.0f},
    {"Hermite", resample32::HermiteFilter, 1.0f},
    {"Bell", resample32::BellFilter, 1.5f},
    {"B-Spline", resample32::BSplineFilter, 2.0f},
    {"Lanczos3", resample32::Lanczos3Filter, 3.0f},
    {"Mitchell", resample32::MitchellFilter, 2.0f},
}};

namespace {

// The contributors of every target index, flat: target t uses the entries
// First[t] .. First[t + 1] - 1 of Source and Weight.
struct TContributors {
  std::vector<int32_t> First;
  std::vector<int32_t> Source;
  std::vector<float> Weight;
};

// A source index brought into 0 .. size - 1: mirrored at the edges, and
// clamped where the mirror still falls outside (a source narrower than the
// filter's reach).
int32_t MirrorIndex(int64_t j, int size) {
  if (j < 0) j = -j;
  if (j >= size) j = 2 * int64_t(size) - 1 - j;
  return int32_t(std::clamp<int64_t>(j, 0, size - 1));
}

TContributors BuildContributors(int sourceSize, int targetSize, TResample32Function f, float support) {
  TContributors c;
  c.First.reserve(size_t(targetSize) + 1);
  const float scale = float(targetSize) / float(sourceSize);
  const bool enlarge = scale >= 1.0f;
  const float width = enlarge ? support : support / scale;
  const float k = 1.0f / scale;
  for (int i = 0; i < targetSize; ++i) {
    c.First.push_back(int32_t(c.Source.size()));
    const float centre = float(i) / scale;
    const int64_t left = int64_t(std::floor(centre - width));
    const int64_t right = int64_t(std::ceil(centre + width));
    for (int64_t j = left; j <= right; ++j) {
      const float weight = enlarge ? f(centre - float(j)) : f((centre - float(j)) / k) / k;
      if (weight == 0.0f) continue;
      c.Source.push_back(MirrorIndex(j, sourceSize));
      c.Weight.push_back(weight);
    }
  }
  c.First.push_back(int32_t(c.Source.size()));
  return c;
}

// A channel sum as a byte: clamped, then rounded halves to even. Adding and
// taking off 2^23 rounds a float in 0..255 to an integer in the current
// (nearest-even) mode without a library call per channel.
inline uint8_t ChannelByte(float v) {
  if (v > 255.0f) return 255;
  if (v < 0.0f) return 0;
  return uint8_t(int((v + 8388608.0f) - 8388608.0f));
}

// Four channels as one value: the weighted sums of a pixel are worked out
// lane by lane, the same arithmetic as four separate floats.
typedef float TFloat4 __attribute__((vector_size(16)));

// First pass: every row of `source` (w0 wide) to `target` (W wide).
void ResampleRows(const TBitmap& source, TBitmap& target, const TContributors& c) {
  const int w0 = source.Width(), width = target.Width();
  ParallelRowsByPixels(0, source.Height(), int64_t(width) * 8, [&](int first, int last) {
    std::vector<TFloat4> row(static_cast<size_t>(w0));
    for (int y = first; y < last; ++y) {
      const uint8_t* s = source.ScanLine(y);
      for (int x = 0; x < w0; ++x, s += 4) row[size_t(x)] = TFloat4{float(s[0]), float(s[1]), float(s[2]), float(s[3])};
      uint8_t* d = target.ScanLine(y);
      for (int i = 0; i < width; ++i, d += 4) {
        TFloat4 sum = {0, 0, 0, 0};
        const int32_t end = c.First[size_t(i) + 1];
        for (int32_t e = c.First[size_t(i)]; e < end; ++e) sum += c.Weight[size_t(e)] * row[size_t(c.Source[size_t(e)])];
        for (int ch = 0; ch < 4; ++ch) d[ch] = ChannelByte(sum[ch]);
      }
    }
  });
}

// Second pass: every target row j of `target` is the weighted sum of the
// rows of `source` (the same width) that contribute to it, added in the
// contributors' order.
void ResampleColumns(const TBitmap& source, TBitmap& target, const TContributors& c) {
  const size_t values = size_t(target.Width()) * 4;
  ParallelRowsByPixels(0, target.Height(), int64_t(target.Width()) * 8, [&](int first, int last) {
    std::vector<float> sum(values);
    for (int j = first; j < last; ++j) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int32_t e = c.First[size_t(j)]; e < c.First[size_t(j) + 1]; ++e) {
        const float w = c.Weight[size_t(e)];
        const uint8_t* s = source.ScanLine(c.Source[size_t(e)]);
        for (size_t n = 0; n < values; ++n) sum[n] += w * float(s[n]);
      }
      uint8_t* d = target.ScanLine(j);
      for (size_t n = 0; n < values; ++n) d[n] = ChannelByte(sum[n]);
    }
  });
}

}  // namespace

void Resample32(TBitmap& bitmap, int newWidth, int newHeight, TResample32Function filter, float support) {
  // An empty source has nothing to sample from, and a negative side is no
  // bitmap; a side of 0 gives an empty result.
  if (bitmap.Empty() || newWidth < 0 || newHeight < 0) return;
  if (newWidth < 3 || newHeight < 3) {
    filter = Resample32Filters[kResample32Triangle].Filter;
    support = Resample32Filters[kResample32Triangle].Support;
  }
  // Without a filter there is nothing to weigh with (small targets have
  // taken the triangle above).
  if (!filter) return;
  const TPixelFormat format = bitmap.PixelFormat();
  const int w0 = bitmap.Width(), h0 = bitmap.Height();

  // Built before anything changes, so that a refused size (above the shared
  // pixel limit) leaves the bitmap as it was.
  TBitmap result(newWidth, newHeight, pf32bit);
  TBitmap rows(newWidth, h0, pf32bit);
  if (format != pf32bit) bitmap.SetPixelFormat(pf32bit);

  ResampleRows(bitmap, rows, BuildContributors(w0, newWidth, filter, support));
  ResampleColumns(rows, result, BuildContributors(h0, newHeight, filter, support));

  bitmap.Assign(result);
  if (format != pf32bit) bitmap.SetPixelFormat(format);
}

void Resample32(TBitmap& bitmap, int newWidth, int newHeight, const TResample32Filter& filter) {
  Resample32(bitmap, newWidth, newHeight, filter.Filter, filter.Support);
}
