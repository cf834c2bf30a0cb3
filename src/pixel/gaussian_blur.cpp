// Gaussian blur: the 16.16 fixed-point kernel, the blur of one line, the
// separable blur of a whole bitmap and Tmypix::GaussianBlurRect.
#include "pixel/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/imaging_proc.h"
#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/pixel_memory.h"

void MakeGaussianKernel(TGaussianKernel& kernel, double radius) {
  // A negative radius gives the same t * t as its magnitude; only 0 (and a
  // value that is not a number) would make j / radius useless: the centre tap alone.
  if (radius == 0 || std::isnan(radius)) {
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

// Strips of columns for the column pass: the rows in reach stay in the cache.
constexpr size_t kStrip = 1536;

}  // namespace

void GaussianBlurLine(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int n, int channels) {
  std::vector<uint8_t> padded;
  BlurPaddedRun(kernel.FixedWeights.data() + 100, kernel.Size, src, dst, n, channels, padded);
}

void GaussianBlurRows(const uint8_t* const* srcRows, uint8_t* const* dstRows, int w, int h, int ch, double radius) {
  if (w <= 0 || h <= 0 || ch <= 0) return;
  TGaussianKernel kernel;
  MakeGaussianKernel(kernel, radius);
  const int size = kernel.Size;
  const size_t rowBytes = size_t(w) * ch;

  // Every row is blurred on its own and every column on its own, so bands
  // run in parallel with the single-threaded result. Rows first, into a
  // work plane (every byte is written, so it needs no clearing). No memory
  // for the buffers is out of memory, as for any other allocation.
  TPixelMemory plane;
  try {
    plane = TPixelMemory::Uninitialised(rowBytes * size_t(h));
  } catch (const EOutOfResources&) {
    throw EOutOfResources("Out of memory");
  }
  const auto planeRow = [&](int y) { return plane.Data() + rowBytes * size_t(y); };
  try {
    ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
      std::vector<uint8_t> padded;
      for (int y = y0; y < y1; ++y)
        BlurPaddedRun(kernel.FixedWeights.data() + 100, size, srcRows[y], planeRow(y), w, ch, padded);
    });
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Out of memory");
  }

  // Columns: each target row is the weighted sum of the plane's rows around
  // it (rows past the top or bottom repeat the first or last one), summed in
  // strips of columns so that the rows in reach stay in the cache.
  ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
    const uint8_t* taps[201];
    for (size_t x0 = 0; x0 < rowBytes; x0 += kStrip) {
      const size_t len = std::min(kStrip, rowBytes - x0);
      for (int y = y0; y < y1; ++y) {
        for (int j = -size; j <= size; ++j) taps[j + size] = planeRow(std::clamp(y + j, 0, h - 1)) + x0;
        SumGaussTaps(kernel.FixedWeights.data() + 100, size, taps, dstRows[y] + x0, len);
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
