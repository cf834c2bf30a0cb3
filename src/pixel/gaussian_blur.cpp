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
#include "platform/pixel_memory.h"
#include "platform/row_kernels.h"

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

// Entries summed at a time: the accumulators stay in the first-level cache
// while every tap adds to them.
constexpr size_t kStrip = 1536;

// dst[k] = (0x8000 + sum of Fixed(j) x taps[size + j][k] over the taps) >> 16
// for k < count: the one formula of the blur, for a line (taps are shifted
// copies of it) and for a column pass (taps are the rows around). Taps of
// the same weight on both sides share one multiplication; integer sums do
// not depend on the order, so every byte is that of the tap-by-tap sum (it
// never passes 255: the fixed weights add up to 65536 within 101).
void SumTaps(const TGaussianKernel& kernel, const uint8_t* const* taps, uint8_t* dst, size_t count, uint32_t* acc) {
  const int size = kernel.Size;
  for (size_t x0 = 0; x0 < count; x0 += kStrip) {
    const size_t len = std::min(kStrip, count - x0);
    std::fill_n(acc, len, 0u);
    AccumulateRow(acc, taps[size] + x0, uint32_t(kernel.Fixed(0)), len);
    for (int j = 1; j <= size; ++j) {
      const uint32_t before = uint32_t(kernel.Fixed(-j)), after = uint32_t(kernel.Fixed(j));
      if (before == after) {
        if (after != 0) AccumulateRowPair(acc, taps[size - j] + x0, taps[size + j] + x0, after, len);
      } else {
        AccumulateRow(acc, taps[size - j] + x0, before, len);
        AccumulateRow(acc, taps[size + j] + x0, after, len);
      }
    }
    StoreRowRounded(acc, dst + x0, len, 0x8000, 16);
  }
}

// Blurs a line through a work buffer that holds it with its edge pixels
// repeated `size` times on both sides, so that every tap reads inside it.
class TLineBlur {
 public:
  TLineBlur(const TGaussianKernel& kernel, int n, int channels)
      : kernel_(kernel), n_(n), ch_(channels), padded_(size_t(n + 2 * kernel.Size) * size_t(channels)),
        acc_(std::min(kStrip, size_t(n) * size_t(channels))) {}

  void Run(const uint8_t* src, uint8_t* dst) {
    const int size = kernel_.Size;
    const size_t ch = size_t(ch_), bytes = size_t(n_) * ch;
    uint8_t* line = padded_.data() + size_t(size) * ch;
    std::memcpy(line, src, bytes);
    for (int i = 1; i <= size; ++i) {
      std::memcpy(line - size_t(i) * ch, src, ch);
      std::memcpy(line + bytes + size_t(i - 1) * ch, src + bytes - ch, ch);
    }
    const uint8_t* taps[201];
    for (int j = -size; j <= size; ++j) taps[j + size] = line + ptrdiff_t(j) * ptrdiff_t(ch);
    SumTaps(kernel_, taps, dst, bytes, acc_.data());
  }

 private:
  const TGaussianKernel& kernel_;
  int n_, ch_;
  std::vector<uint8_t> padded_;
  std::vector<uint32_t> acc_;
};

}  // namespace

void GaussianBlurLine(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int n, int channels) {
  if (n <= 0 || channels <= 0) return;
  TLineBlur(kernel, n, channels).Run(src, dst);
}

void GaussianBlurRows(const uint8_t* const* srcRows, uint8_t* const* dstRows, int w, int h, int ch, double radius) {
  if (w <= 0 || h <= 0 || ch <= 0) return;
  TGaussianKernel kernel;
  MakeGaussianKernel(kernel, radius);
  const int size = kernel.Size;
  const size_t rowBytes = size_t(w) * ch;

  // Every row is blurred on its own and every column on its own, so bands
  // run in parallel with the single-threaded result. Rows first, into a
  // work plane (every byte is written, so it needs no clearing).
  TPixelMemory plane = TPixelMemory::Uninitialised(rowBytes * size_t(h));
  const auto planeRow = [&](int y) { return plane.Data() + rowBytes * size_t(y); };
  ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
    TLineBlur line(kernel, w, ch);
    for (int y = y0; y < y1; ++y) line.Run(srcRows[y], planeRow(y));
  });

  // Columns: each target row is the weighted sum of the plane's rows around
  // it (rows past the top or bottom repeat the first or last one), summed in
  // strips of columns so that the rows in reach stay in the cache.
  ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
    std::vector<uint32_t> acc(std::min(kStrip, rowBytes));
    const uint8_t* taps[201];
    for (size_t x0 = 0; x0 < rowBytes; x0 += kStrip) {
      const size_t len = std::min(kStrip, rowBytes - x0);
      for (int y = y0; y < y1; ++y) {
        for (int j = -size; j <= size; ++j) taps[j + size] = planeRow(std::clamp(y + j, 0, h - 1)) + x0;
        SumTaps(kernel, taps, dstRows[y] + x0, len, acc.data());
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
