// Resampling filters, the two-pass kernel resampler, the plain stretch and
// the dispatch by filter, layout and alpha channel.
#include "imaging/resample_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/dib_containers.h"
#include "imaging/ie_routines.h"
#include "imaging/resamplers.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/row_kernels.h"

// ===========================================================================
// Kernels. Computed in extended precision, handed out as double.

namespace {
constexpr long double kPi = 3.141592653589793238462643383279502884L;
}

double TriangleFilter(double x) {
  const long double a = std::fabs(static_cast<long double>(x));
  return a < 1 ? double(1 - a) : 0.0;
}

double HermiteFilter(double x) {
  const long double v = x, a = std::fabs(v);
  return a < 1 ? double((2 * a - 3) * v * v + 1) : 0.0;
}

double BellFilter(double x) {
  const long double v = x, a = std::fabs(v);
  if (a < 0.5L) return double(0.75L - v * v);
  if (a < 1.5L) return double(0.5L * (a - 1.5L) * (a - 1.5L));
  return 0.0;
}

double BSplineFilter(double x) {
  const long double v = x, a = std::fabs(v);
  if (a < 1) return double(0.5L * a * a * a - v * v + 2.0L / 3.0L);
  if (a < 2) return double((2 - a) * (2 - a) * (2 - a) / 6.0L);
  return 0.0;
}

double Sinc(double x) {
  if (x == 0) return 1.0;
  const long double px = kPi * static_cast<long double>(x);
  return double(std::sin(px) / px);
}

double Lanczos3Filter(double x) {
  if (std::fabs(x) >= 3) return 0.0;
  return double(static_cast<long double>(Sinc(x)) * static_cast<long double>(Sinc(x / 3.0)));
}

double MitchellFilter(double x) {
  const long double v = x, a = std::fabs(v), a3 = a * a * a;
  if (a < 1) return double((7 * a3 - 12 * v * v + 16.0L / 3.0L) / 6.0L);
  if (a < 2) return double((-7.0L / 3.0L * a3 + 12 * v * v - 20 * a + 32.0L / 3.0L) / 6.0L);
  return 0.0;
}

double BoxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double LinearFilter(double x) {
  // Summed in extended precision like the other kernels, then rounded once.
  const long double v = x;
  if (v >= -1 && v < 0) return double(v + 1);
  if (v >= 0 && v < 1) return double(1 - v);
  return 0.0;
}

const TResampleKernel& ResampleKernel(TResampleFilter filter) {
  static const TResampleKernel table[kResampleFilterCount] = {
      {},                        // rfNone
      {TriangleFilter, 1.0},     // rfTriangle
      {HermiteFilter, 1.0},      // rfHermite
      {BellFilter, 1.5},         // rfBell
      {BSplineFilter, 2.0},      // rfBSpline
      {Lanczos3Filter, 3.0},     // rfLanczos3
      {MitchellFilter, 2.0},     // rfMitchell
      {BoxFilter, 1.0},          // rfNearest
      {LinearFilter, 1.0},       // rfLinear
      {}, {}, {}, {}, {},        // rfFastLinear .. rfProjectWB
  };
  static const TResampleKernel empty{};
  return filter < kResampleFilterCount ? table[filter] : empty;
}

// ===========================================================================
// Contributors

int32_t TContributorList::WeightSum() const {
  int32_t s = 0;
  for (const TContributor& c : Entries) s += c.Weight;
  return s;
}

std::vector<TContributorList> BuildContributors(int srcSize, int dstSize, TResampleFilter filter) {
  std::vector<TContributorList> lists(size_t(dstSize > 0 ? dstSize : 0));
  const TResampleKernel& k = ResampleKernel(filter);
  if (k.Filter == nullptr || srcSize <= 0 || dstSize <= 0) return lists;
  const double scale = (srcSize == 1 || dstSize == 1) ? double(dstSize) / srcSize
                                                       : double(dstSize - 1) / double(srcSize - 1);
  auto reflect = [srcSize](int j) {
    // One reflection, at the border the index left by; a wide kernel on a
    // small source reaches further, and the clamp holds it to the last pixel.
    if (j < 0)
      j = -j;
    else if (j >= srcSize)
      j = 2 * srcSize - 1 - j;
    return IntClamp(j, 0, srcSize - 1);
  };
  for (int i = 0; i < dstSize; ++i) {
    const double centre = i / scale;
    TContributorList& list = lists[size_t(i)];
    if (scale < 1) {
      const double width = k.Support / scale;
      const int first = FloorInt(centre - width), last = CeilInt(centre + width);
      list.Entries.reserve(size_t(last - first + 1));
      for (int j = first; j <= last; ++j) {
        const int w = Round(k.Filter((centre - j) * scale) * 256 * scale);
        if (w != 0) list.Entries.push_back({reflect(j), w});
      }
    } else {
      const int first = FloorInt(centre - k.Support), last = CeilInt(centre + k.Support);
      list.Entries.reserve(size_t(last - first + 1));
      for (int j = first; j <= last; ++j) {
        const int w = Round(k.Filter(centre - j) * 256);
        if (w != 0) list.Entries.push_back({reflect(j), w});
      }
    }
  }
  return lists;
}

// ===========================================================================
// Rows

uint8_t* IERowOf(TIEBitmap& bitmap, int y) {
  uint8_t* row = bitmap.GetScanline(y);
  if (row == nullptr) throw EReadError("Cannot read picture row");
  return row;
}

void ResolveResampleSize(int w, int h, int newWidth, int newHeight, int& width, int& height) {
  if (newWidth == -1)
    width = h != 0 ? int(int64_t(newHeight) * w / h) : 0;
  else if (newWidth == 0)
    width = w;
  else
    width = std::abs(newWidth);
  width = IntMax(width, 1);
  if (newHeight == -1)
    height = w != 0 ? int(int64_t(width) * h / w) : 0;
  else if (newHeight == 0)
    height = h;
  else
    height = std::abs(newHeight);
  height = IntMax(height, 1);
}

// ===========================================================================
// The two-pass kernel resampler

namespace {

// A weighted channel sum normalised by the weight sum (or, without weight,
// taken as an unsigned value shifted by the 8 fractional bits), clamped.
inline uint8_t NormaliseSum(int32_t sum, int32_t weightSum) {
  if (weightSum != 0) return ClampToByte(sum / weightSum);
  const uint32_t v = uint32_t(sum) >> 8;
  return v > 255 ? 255 : uint8_t(v);
}

// NormaliseSum for one weight sum, without a division per value: a sum at
// or below 0 gives 0, one of 256 sums or more 255, and in between the
// quotient is (sum x m) >> 40 with m = floor(2^40 / s) + 1, which equals
// sum / s for sums below 2^24 when s < 2^16 (the error, below 2^-16, never
// reaches the next integer). Other weight sums divide.
class TNormaliser {
 public:
  explicit TNormaliser(int32_t weightSum) : sum_(weightSum) {
    if (weightSum > 0 && weightSum < 65536) m_ = (uint64_t(1) << 40) / uint64_t(weightSum) + 1;
  }
  uint8_t operator()(int32_t sum) const {
    if (m_ == 0) return NormaliseSum(sum, sum_);
    if (sum <= 0) return 0;
    if (sum >= 256 * sum_) return 255;
    return uint8_t((uint64_t(sum) * m_) >> 40);
  }

 private:
  int32_t sum_;
  uint64_t m_ = 0;
};

inline uint8_t LevelFromBitRow(const uint8_t* row, int x) { return GetPixelBit(row, x) ? 255 : 0; }

// The horizontal taps of a resampling as one table: target pixel i reads
// the window of `width` source pixels from first[i] with the weights
// weights[i x width ..] (0 where its list has no entry, the sum of both
// where it names a pixel twice), when its pixels fit such a window; other
// lists are walked as they are. Sums of the same products in another order
// are the same integers.
struct TRowTaps {
  int width = 0;
  std::vector<int32_t> first;    // -1: walk the list
  std::vector<int32_t> weights;

  TRowTaps(const std::vector<TContributorList>& lists, int sourceSize) {
    for (const TContributorList& l : lists) width = std::max(width, int(l.Entries.size()));
    if (width > sourceSize) width = 0;  // no window fits: every list is walked
    first.assign(lists.size(), -1);
    weights.assign(lists.size() * size_t(width), 0);
    for (size_t i = 0; i < lists.size() && width > 0; ++i) {
      const auto& e = lists[i].Entries;
      if (e.empty()) continue;
      int lo = e[0].Pixel, hi = e[0].Pixel;
      for (const TContributor& c : e) lo = std::min(lo, c.Pixel), hi = std::max(hi, c.Pixel);
      if (hi - lo + 1 > width) continue;
      // A pixel named twice (reflected at an end) takes both weights.
      std::vector<int32_t> w(size_t(width), 0);
      const int start = std::min(lo, sourceSize - width);
      for (const TContributor& c : e) w[size_t(c.Pixel - start)] += c.Weight;
      first[i] = start;
      std::copy(w.begin(), w.end(), weights.begin() + ptrdiff_t(i * width));
    }
  }
};

// One source row through the horizontal taps into a work row.
template <int C>
void ResampleRowAcross(const uint8_t* src, uint8_t* out, const std::vector<TContributorList>& columns,
                       const TRowTaps& taps, const std::vector<TNormaliser>& norms) {
  const int dw = int(columns.size()), width = taps.width;
  for (int i = 0; i < dw; ++i) {
    int32_t sum[C] = {};
    if (taps.first[size_t(i)] >= 0) {
      const int32_t* w = taps.weights.data() + size_t(i) * width;
      const uint8_t* p = src + size_t(taps.first[size_t(i)]) * C;
      for (int t = 0; t < width; ++t, p += C)
        for (int ch = 0; ch < C; ++ch) sum[ch] += w[t] * p[ch];
    } else {
      for (const TContributor& c : columns[size_t(i)].Entries) {
        const uint8_t* p = src + size_t(c.Pixel) * C;
        for (int ch = 0; ch < C; ++ch) sum[ch] += c.Weight * p[ch];
      }
    }
    for (int ch = 0; ch < C; ++ch) out[size_t(i) * C + ch] = norms[size_t(i)](sum[ch]);
  }
}

// One target row from the work rows its list names (rowOf(source row)):
// the taps walked outside, each over the whole row, in 32-bit sums that
// wrap alike for negative weights.
template <class RowOf>
void ResampleRowDown(const TContributorList& list, RowOf rowOf, size_t n, std::vector<uint32_t>& acc,
                     uint8_t* line) {
  acc.assign(n, 0u);
  for (const TContributor& c : list.Entries) AccumulateRow(acc.data(), rowOf(c.Pixel), uint32_t(c.Weight), n);
  const TNormaliser norm(list.WeightSum());
  for (size_t k = 0; k < n; ++k) line[k] = norm(int32_t(acc[k]));
}

// Fetch(y) hands out source row y as C bytes per pixel; Store(y, row) takes
// target row y as C bytes per pixel. With `parallel`, both are called from
// several threads at once (each row by one): bands of target rows run on
// all cores, each resampling across just the source rows it reads into a
// small buffer of its own, so no work plane of the whole picture is made;
// every value is computed as on one thread. A caller that listens to the
// progress gets the one-thread road, which reports after every source row
// across and every target column down.
template <int C, class Fetch, class Store>
void KernelResample(int sw, int sh, int dw, int dh, TResampleFilter filter, Fetch fetch, Store store,
                    const TIEProgressRec& progress, bool parallel) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const std::vector<TContributorList> columns = BuildContributors(sw, dw, filter);
  const std::vector<TContributorList> rows = BuildContributors(sh, dh, filter);
  const TRowTaps taps(columns, sw);
  const double factor = 100.0 / (sh + dw + 0.5);
  std::vector<TNormaliser> columnNorms;
  columnNorms.reserve(size_t(dw));
  for (int i = 0; i < dw; ++i) columnNorms.emplace_back(columns[size_t(i)].WeightSum());
  const size_t n = size_t(dw) * C;

  if (!parallel || progress.Assigned()) {
    // The whole work plane across, row by row, then down, column by column.
    TIEWorkBitmap work(dw, sh, 8 * C);
    for (int y = 0; y < sh; ++y) {
      ResampleRowAcross<C>(fetch(y), work.GetScanline(y), columns, taps, columnNorms);
      progress.Report(Trunc((y + 1) * factor));
    }
    if (!progress.Assigned()) {
      // Nobody counts the columns: down row by row, which reads the work
      // plane in order (the same sums).
      std::vector<uint32_t> acc;
      std::vector<uint8_t> line(n);
      for (int y = 0; y < dh; ++y) {
        ResampleRowDown(rows[size_t(y)], [&](int r) { return work.GetScanline(r); }, n, acc, line.data());
        store(y, line.data());
      }
      return;
    }
    std::vector<TNormaliser> rowNorms;
    rowNorms.reserve(size_t(dh));
    for (int y = 0; y < dh; ++y) rowNorms.emplace_back(rows[size_t(y)].WeightSum());
    std::vector<uint8_t> target(size_t(dh) * n);
    for (int x = 0; x < dw; ++x) {
      for (int y = 0; y < dh; ++y) {
        uint8_t* out = target.data() + size_t(y) * n + size_t(x) * C;
        for (int ch = 0; ch < C; ++ch) {
          // 32-bit sums that wrap as the row road's do.
          uint32_t sum = 0;
          for (const TContributor& c : rows[size_t(y)].Entries)
            sum += uint32_t(c.Weight) * work.GetScanline(c.Pixel)[size_t(x) * C + ch];
          out[ch] = rowNorms[size_t(y)](int32_t(sum));
        }
      }
      progress.Report(Trunc((sh + x + 1) * factor));
    }
    for (int y = 0; y < dh; ++y) store(y, target.data() + size_t(y) * n);
    return;
  }

  // Bands of target rows; the source rows a band reads: [lo, hi]. Bands of
  // at most 16 rows keep every thread's buffer near a megabyte beside the two
  // pictures, for a few per cent more work across at the bands' edges.
  const int bandRows =
      std::max(8, int(std::min<int64_t>(16, int64_t(dh) / (4 * std::max(1, ParallelThreadCount())) + 1)));
  const int bands = (dh + bandRows - 1) / bandRows;
  const auto bandBody = [&](int b0, int b1) {
    std::vector<uint8_t> buffer, line(n);
    std::vector<uint32_t> acc;
    for (int b = b0; b < b1; ++b) {
      const int y0 = b * bandRows, y1 = std::min(dh, y0 + bandRows);
      int lo = sh, hi = -1;
      for (int y = y0; y < y1; ++y)
        for (const TContributor& c : rows[size_t(y)].Entries) lo = std::min(lo, c.Pixel), hi = std::max(hi, c.Pixel);
      if (hi >= lo) {
        buffer.resize(size_t(hi - lo + 1) * n);
        for (int r = lo; r <= hi; ++r)
          ResampleRowAcross<C>(fetch(r), buffer.data() + size_t(r - lo) * n, columns, taps, columnNorms);
      }
      for (int y = y0; y < y1; ++y) {
        ResampleRowDown(rows[size_t(y)], [&](int r) { return buffer.data() + size_t(r - lo) * n; }, n, acc,
                        line.data());
        store(y, line.data());
      }
    }
  };
  ParallelRows(0, bands, bandBody, 1);
}

// The row addresses of a picture in memory (or over a platform bitmap),
// taken once so that threads never map rows; empty for a picture mapped
// from a temporary file, whose rows come one at a time.
std::vector<uint8_t*> RowsInMemory(TIEBitmap& b) {
  std::vector<uint8_t*> rows;
  if (b.Location() == ieTempFile) return rows;
  rows.resize(size_t(b.GetHeight()));
  for (int y = 0; y < b.GetHeight(); ++y) rows[size_t(y)] = IERowOf(b, y);
  return rows;
}

template <int C>
void KernelPlane(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress) {
  TIEAccessGuard sourceAccess(&source, 1);
  const int dw = dest.GetWidth();
  const std::vector<uint8_t*> from = RowsInMemory(source), to = RowsInMemory(dest);
  if (!from.empty() && !to.empty() && &source != &dest) {
    KernelResample<C>(
        source.GetWidth(), source.GetHeight(), dw, dest.GetHeight(), filter,
        [&](int y) { return static_cast<const uint8_t*>(from[size_t(y)]); },
        [&](int y, const uint8_t* row) { std::memcpy(to[size_t(y)], row, size_t(dw) * C); }, progress, true);
    return;
  }
  KernelResample<C>(
      source.GetWidth(), source.GetHeight(), dw, dest.GetHeight(), filter,
      [&](int y) { return static_cast<const uint8_t*>(IERowOf(source, y)); },
      [&](int y, const uint8_t* row) { std::memcpy(IERowOf(dest, y), row, size_t(dw) * C); }, progress, false);
}

void KernelRGB24(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress) {
  KernelPlane<3>(source, dest, filter, progress);
}

void KernelGray8(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress) {
  KernelPlane<1>(source, dest, filter, progress);
}

// ieBW1 source: bits read as 0 / 255, grey written into the three channels.
void KernelBWToGray(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  TIEAccessGuard sourceAccess(&source, 1);
  const int sw = source.GetWidth(), dw = dest.GetWidth();
  std::vector<uint8_t> expanded(static_cast<size_t>(sw));
  KernelResample<1>(
      sw, source.GetHeight(), dw, dest.GetHeight(), filter,
      [&](int y) {
        const uint8_t* bits = IERowOf(source, y);
        for (int x = 0; x < sw; ++x) expanded[size_t(x)] = LevelFromBitRow(bits, x);
        return static_cast<const uint8_t*>(expanded.data());
      },
      [&](int y, const uint8_t* row) {
        uint8_t* out = IERowOf(dest, y);
        for (int x = 0; x < dw; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
      },
      TIEProgressRec{}, false);
}

bool IsOnePixel(TIEBitmap& b) { return b.GetWidth() == 1 && b.GetHeight() == 1; }

}  // namespace

// ===========================================================================
// Plain stretch

void StretchIEBitmap(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const int dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const TIEPixelLayout layout = source.GetPixelFormat();
  if (layout == iePalette8 && dest.PaletteData() != nullptr)
    for (int i = 0; i < 256; ++i) dest.SetPaletteEntry(i, source.GetPaletteEntry(i).Packed());

  TIEAccessGuard sourceAccess(&source, 1);
  TIEAccessGuard destAccess(&dest, 2);
  const double rx = double(sw) / dw, ry = double(sh) / dh;
  std::vector<int> columnOf(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) columnOf[size_t(i)] = IntMin(Trunc(rx * i), sw - 1);
  const int cell = IELayoutCellSize(layout);
  const double factor = 100.0 / (dh + 0.5);
  std::vector<uint8_t> line(size_t(dest.GetRowLength()));
  for (int y = 0; y < dh; ++y) {
    const uint8_t* src = IERowOf(source, IntMin(Trunc(ry * y), sh - 1));
    // Built in a line buffer first: source and target may share a file row.
    if (layout == ieBW1) {
      std::memset(line.data(), 0, line.size());
      for (int i = 0; i < dw; ++i) SetPixelBit(line.data(), i, GetPixelBit(src, columnOf[size_t(i)]));
    } else {
      for (int i = 0; i < dw; ++i)
        std::memcpy(line.data() + size_t(i) * cell, src + size_t(columnOf[size_t(i)]) * cell, size_t(cell));
    }
    std::memcpy(IERowOf(dest, y), line.data(), line.size());
    progress.Report(Trunc(factor * y));
  }
}

// ===========================================================================
// Dispatch

void PaintTransparentPixels(TIEBitmap& bitmap, uint32_t colour) {
  if (bitmap.GetPixelFormat() != ieRGB24 || !bitmap.HasAlphaChannel()) return;
  TIEBitmap* alpha = bitmap.GetAlphaChannel();
  const TIERGB c = TIERGB::FromPacked(colour);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::vector<uint8_t> a(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::memcpy(a.data(), IERowOf(*alpha, y), size_t(w));
    uint8_t* row = IERowOf(bitmap, y);
    for (int x = 0; x < w; ++x)
      if (a[size_t(x)] == 0) std::memcpy(row + 3 * x, &c, 3);
  }
}

void ResampleIEBitmap(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress) {
  const TIEPixelLayout layout = source.GetPixelFormat();
  if (source.IsEmpty() || dest.IsEmpty()) return;
  if (filter == rfNone || (IsOnePixel(source) && IsKernelFilter(filter)) || layout == iePalette8) {
    // Nothing for a kernel to filter between (one pixel), or values that must
    // not mix. The other resamplers take a single pixel as they take any.
    if (dest.GetPixelFormat() == layout) StretchIEBitmap(source, dest, progress);
    return;
  }
  if (layout == ieRGB24) {
    switch (filter) {
      case rfFastLinear: ResampleFastLinearRGB24(source, dest, progress); return;
      case rfBilinear: ResampleAreaInterpolated(source, dest, 0, progress); return;
      case rfBicubic: ResampleAreaInterpolated(source, dest, 1, progress); return;
      case rfProjectBW: ProjectRGB24ToBW(source, dest, false, progress); return;
      case rfProjectWB: ProjectRGB24ToBW(source, dest, true, progress); return;
      default: KernelRGB24(source, dest, filter, progress); return;
    }
  }
  if (layout == ieGray8 && dest.GetPixelFormat() == ieGray8 && filter != rfProjectBW && filter != rfProjectWB) {
    if (IsKernelFilter(filter))
      KernelGray8(source, dest, filter, progress);
    else
      ResampleFastLinearGray8(source, dest, progress);
    return;
  }
  const bool projection = filter == rfProjectBW || filter == rfProjectWB;
  if (layout == ieBW1 && (projection || dest.GetPixelFormat() == ieRGB24)) {
    ResampleBWFiltered(source, dest, filter);
    return;
  }
  // Other layouts: filtered as ieRGB24 (1-bit sources as grey), then brought
  // back into Dest's layout.
  TIEBitmap result;
  result.Allocate(dest.GetWidth(), dest.GetHeight(), ieRGB24);
  if (layout == ieBW1) {
    ResampleBWFiltered(source, result, filter);
  } else {
    TIEBitmap colour;
    colour.Allocate(source.GetWidth(), source.GetHeight(), ieRGB24);
    colour.CopyAndConvertFormat(&source);
    colour.RemoveAlphaChannel();
    ResampleIEBitmap(colour, result, filter, progress);
  }
  if (result.GetPixelFormat() != dest.GetPixelFormat()) result.SetPixelFormat(dest.GetPixelFormat());
  result.CopyRectTo(&dest, 0, 0, 0, 0, dest.GetWidth(), dest.GetHeight());
}

void ResampleBWFiltered(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.IsEmpty() || dest.IsEmpty()) return;
  const TIEProgressRec none;
  switch (filter) {
    case rfNone: StretchIEBitmap(source, dest, none); return;
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic: ResampleBWFastToGray(source, dest, none); return;
    case rfProjectBW: ProjectBWToBW(source, dest, false, none); return;
    case rfProjectWB: ProjectBWToBW(source, dest, true, none); return;
    default: break;
  }
  if (dest.GetPixelFormat() != ieRGB24) return;
  if (IsOnePixel(source)) {
    // One pixel: its grey level everywhere.
    const uint8_t v = source.GetPixelBW(0, 0) ? 255 : 0;
    for (int y = 0; y < dest.GetHeight(); ++y) std::memset(IERowOf(dest, y), v, size_t(dest.GetWidth()) * 3);
    return;
  }
  KernelBWToGray(source, dest, filter);
}

void ResampleGray8Plane(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  if (source.IsEmpty() || dest.IsEmpty()) return;
  const TIEProgressRec none;
  if (filter == rfNone || IsOnePixel(source))
    StretchIEBitmap(source, dest, none);
  else if (IsKernelFilter(filter))
    KernelGray8(source, dest, filter, none);
  else
    ResampleFastLinearGray8(source, dest, none);
}

void ResampleWithAlpha(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress) {
  const bool hasAlpha = source.HasAlphaChannel();
  if (hasAlpha) PaintTransparentPixels(source, TIERGB{128, 128, 128}.Packed());

  if (filter == rfNone) {
    StretchIEBitmap(source, dest, progress);
  } else if (source.GetPixelFormat() == ieBW1) {
    const bool projection = filter == rfProjectBW || filter == rfProjectWB;
    dest.SetPixelFormat(projection ? ieBW1 : ieRGB24);
    ResampleBWFiltered(source, dest, filter);
  } else {
    ResampleIEBitmap(source, dest, filter, progress);
  }

  if (hasAlpha) {
    TIEBitmap* sourceAlpha = source.GetAlphaChannel();
    TIEBitmap* destAlpha = dest.GetAlphaChannel();
    if (filter == rfNone)
      StretchIEBitmap(*sourceAlpha, *destAlpha, TIEProgressRec{});
    else
      ResampleGray8Plane(*sourceAlpha, *destAlpha, filter);
    destAlpha->SetFull(sourceAlpha->Full());
  }
}
