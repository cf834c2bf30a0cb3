// Gaussian blur: the 16.16 fixed-point kernel, the blur of one line, the
// separable blur of a whole bitmap and Tmypix::GaussianBlurRect.
#include "pixel/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"

void MakeGaussianKernel(TGaussianKernel& kernel, double radius) {
  if (!(radius > 0)) {  // j / radius would not be a number: the centre tap alone
    kernel.Weights.fill(0);
    kernel.FixedWeights.fill(0);
    kernel.Weights[100] = 1;
    kernel.FixedWeights[100] = 65536;
    kernel.Size = 1;
    return;
  }
  double sum = 0;
  for (int j = -100; j <= 100; ++j) {
    const double t = j / radius;
    kernel.Weights[size_t(j + 100)] = std::exp(-t * t / 1.5);
    sum += kernel.Weights[size_t(j + 100)];
  }
  for (int j = -100; j <= 100; ++j)
    kernel.FixedWeights[size_t(j + 100)] = int32_t(Round64(kernel.Weights[size_t(j + 100)] * 65536 / sum));
  int size = 100;
  while (size > 1 && kernel.Fixed(size) == 0 && kernel.Fixed(-size) == 0) --size;
  kernel.Size = uint8_t(size);
}

namespace {

// The two inner loops of the blur: GCC's default cost model at -O2 keeps
// widening loops scalar, so these two ask for full vectorisation.
#if defined(__GNUC__) && !defined(__clang__)
#define VARDO_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define VARDO_VECTORIZE
#endif

// acc[k] += w x src[k] over count entries (restrict: the buffers never overlap).
VARDO_VECTORIZE void AccumulateTap(uint32_t* __restrict acc, const uint8_t* __restrict src, uint32_t w, size_t count) {
  for (size_t k = 0; k < count; ++k) acc[k] += w * src[k];
}

VARDO_VECTORIZE void StoreRounded(const uint32_t* __restrict acc, uint8_t* __restrict dst, size_t count) {
  for (size_t k = 0; k < count; ++k) dst[k] = uint8_t(acc[k] >> 16);
}

// The line blur with a caller's accumulator buffer (n x channels entries).
// Taps are walked in the outer loop so that the inner loop runs over
// contiguous bytes; integer sums do not depend on the order.
void BlurLineInto(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int n, int channels,
                  std::vector<uint32_t>& acc) {
  if (n <= 0) return;
  const int size = kernel.Size;
  const size_t total = size_t(n) * channels;
  acc.assign(total, 0x8000);  // one half, for rounding
  // Taps that fall before the first or past the last pixel repeat it: their
  // weights are added up once per position and multiply the edge pixel.
  uint32_t cum[202];  // cum[k]: weights of taps -size .. k - size - 1
  cum[0] = 0;
  for (int j = -size; j <= size; ++j) cum[j + size + 1] = cum[j + size] + uint32_t(kernel.Fixed(j));
  const uint32_t all = cum[2 * size + 1];
  const uint8_t* first = src;
  const uint8_t* last = src + size_t(n - 1) * channels;
  const auto addEdges = [&](int i) {
    const int lo = std::max(-size, -i), hi = std::min(size, n - 1 - i);
    const uint32_t before = cum[lo + size];
    const uint32_t after = all - cum[hi + size + 1];
    for (int c = 0; c < channels; ++c) acc[size_t(i) * channels + c] += before * first[c] + after * last[c];
  };
  // Only the first and the last `size` positions have taps beyond the ends.
  const int head = std::min(n, size);
  for (int i = 0; i < head; ++i) addEdges(i);
  for (int i = std::max(head, n - size); i < n; ++i) addEdges(i);
  // Taps inside the line: position i reads pixel i + j for 0 <= i + j < n.
  for (int j = -size; j <= size; ++j) {
    const uint32_t w = uint32_t(kernel.Fixed(j));
    if (w == 0) continue;
    const int iLo = std::max(0, -j), iHi = std::min(n - 1, n - 1 - j);
    if (iLo > iHi) continue;
    AccumulateTap(acc.data() + size_t(iLo) * channels, src + (ptrdiff_t(iLo) + j) * channels, w,
                  size_t(iHi - iLo + 1) * channels);
  }
  StoreRounded(acc.data(), dst, total);
}

}  // namespace

void GaussianBlurLine(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int n, int channels) {
  std::vector<uint32_t> acc;
  BlurLineInto(kernel, src, dst, n, channels, acc);
}

void GaussianBlurRows(const uint8_t* const* srcRows, uint8_t* const* dstRows, int w, int h, int ch, double radius) {
  if (w <= 0 || h <= 0 || ch <= 0) return;
  TGaussianKernel kernel;
  MakeGaussianKernel(kernel, radius);
  const int size = kernel.Size;
  const size_t rowBytes = size_t(w) * ch;

  // Every row is blurred on its own and every column on its own, so bands
  // run in parallel with the single-threaded result. Rows first, into a
  // work plane (not zero-filled: every byte is written).
  std::unique_ptr<uint8_t[]> plane(new uint8_t[rowBytes * size_t(h)]);
  const auto planeRow = [&](int y) { return plane.get() + rowBytes * size_t(y); };
  ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
    std::vector<uint32_t> acc;
    for (int y = y0; y < y1; ++y) BlurLineInto(kernel, srcRows[y], planeRow(y), w, ch, acc);
  });

  // Columns: each target row is the weighted sum of the plane's rows around
  // it (rows past the top or bottom repeat the first or last one), summed in
  // strips of columns so that the rows in reach stay in the cache. Integer
  // sums: the same values as blurring each column as a line.
  constexpr size_t kStrip = 1536;
  ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
    std::vector<uint32_t> acc(std::min(kStrip, rowBytes));
    for (size_t x0 = 0; x0 < rowBytes; x0 += kStrip) {
      const size_t len = std::min(kStrip, rowBytes - x0);
      for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.begin() + ptrdiff_t(len), 0x8000u);
        for (int j = -size; j <= size; ++j) {
          const uint32_t wj = uint32_t(kernel.Fixed(j));
          if (wj == 0) continue;
          const int r = std::clamp(y + j, 0, h - 1);
          AccumulateTap(acc.data(), planeRow(r) + x0, wj, len);
        }
        StoreRounded(acc.data(), dstRows[y] + x0, len);
      }
    }
  });
}

void GaussianBlurBitmap(TBitmap& bmp, double radius) {
  if (!(radius > 0)) return;
  const int ch = bmp.PixelFormat() == pf8bit ? 1 : bmp.PixelFormat() == pf24bit ? 3 : 0;
  if (ch == 0 || bmp.Empty()) return;
  std::vector<uint8_t*> rows(size_t(bmp.Height()));
  for (int y = 0; y < bmp.Height(); ++y) rows[size_t(y)] = bmp.ScanLine(y);
  GaussianBlurRows(rows.data(), rows.data(), bmp.Width(), bmp.Height(), ch, radius);
  bmp.Changed();
}

void Tmypix::GaussianBlurRect(TBitmap& picture, int left, int top, int right, int bottom, double radius) {
  const TRect r = pixel::ClipToBitmap({left, top, right, bottom}, picture);
  if (r.IsEmpty()) return;
  TBitmap work(r.Width(), r.Height(), pf24bit);
  if (pixel::ColorBytesPerPixel(picture) != 0) {
    pixel::DrawBitmapAt(work, -r.Left, -r.Top, picture);
  } else {
    TBitmap copy;
    pixel::CopyAs24(picture, copy);
    pixel::DrawBitmapAt(work, -r.Left, -r.Top, copy);
  }
  GaussianBlurBitmap(work, radius);
  pixel::DrawBitmapAt(picture, r.Left, r.Top, work);
}
