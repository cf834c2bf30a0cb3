// Separable Gaussian blur, the soft drop shadow cast through the alpha
// channel, and the processing module's presets (3 x 3 filters, the raw
// clipboard format name).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "imaging/value_conversions.h"
#include "platform/parallel.h"
#include "platform/row_kernels.h"

// ===========================================================================
// Kernel and one-dimensional passes

void MakeGaussKernel(TGaussKernel& kernel, double radius) {
  kernel = TGaussKernel{};
  if (!(radius > 0)) {  // no spread: the identity
    kernel.weights[100] = 1;
    kernel.taps[100] = 65536;
    return;
  }
  double sum = 0;
  for (int d = -100; d <= 100; ++d) {
    const double q = d / radius;
    kernel.weights[d + 100] = std::exp(-q * q / 2);
    sum += kernel.weights[d + 100];
  }
  for (int d = -100; d <= 100; ++d) kernel.taps[d + 100] = Round(kernel.weights[d + 100] * 65536 / sum);
  int half = 100;
  while (half > 1 && kernel.taps[100 + half] == 0 && kernel.taps[100 - half] == 0) --half;
  kernel.halfWidth = uint8_t(half);
}

namespace {

// One pass over a run of `count` pixels of `channels` bytes: each output
// value is the taps over its neighbours x + d, clamped into the run, rounded
// from 16 fractional bits and limited to 255. `ext` holds the run with
// halfWidth copies of its first and last pixel on either side, so no index
// is clamped in the loops; the taps are walked outside, each over the whole
// run. The kernel is symmetric: the two taps at distance d share one sum.
void BlurExtendedRun(const TGaussKernel& k, const uint8_t* ext, uint8_t* out, int count, int channels,
                     std::vector<uint32_t>& acc) {
  const size_t n = size_t(count) * size_t(channels);
  acc.assign(n, 0);
  const uint8_t* centre = ext + size_t(k.halfWidth) * channels;
  AccumulateRow(acc.data(), centre, uint32_t(k.taps[100]), n);
  for (int d = 1; d <= k.halfWidth; ++d) {
    const uint32_t left = uint32_t(k.taps[100 - d]), right = uint32_t(k.taps[100 + d]);
    const uint8_t* l = centre - size_t(d) * channels;
    const uint8_t* r = centre + size_t(d) * channels;
    if (left == right) {
      if (left != 0) AccumulateRowPair(acc.data(), l, r, left, n);
    } else {
      AccumulateRow(acc.data(), l, left, n);
      AccumulateRow(acc.data(), r, right, n);
    }
  }
  StoreRowRounded(acc.data(), out, n, 32768, 16);
}

// Copies a run into `ext` with halfWidth copies of its end pixels on either side.
void ExtendRun(const TGaussKernel& k, const uint8_t* src, int count, int channels, std::vector<uint8_t>& ext) {
  const size_t half = k.halfWidth, ch = size_t(channels), n = size_t(count) * ch;
  ext.resize(n + 2 * half * ch);
  std::memcpy(ext.data() + half * ch, src, n);
  for (size_t i = 0; i < half; ++i) {
    std::memcpy(ext.data() + i * ch, src, ch);
    std::memcpy(ext.data() + (half + size_t(count) + i) * ch, src + n - ch, ch);
  }
}

void BlurRun(const TGaussKernel& k, const uint8_t* src, uint8_t* dst, int count, int channels) {
  if (count <= 0) return;
  std::vector<uint8_t> ext;
  std::vector<uint32_t> acc;
  ExtendRun(k, src, count, channels, ext);
  BlurExtendedRun(k, ext.data(), dst, count, channels, acc);
}

// Progress of the blur: one step a row, then one a column, each value said
// once, in order, on the calling thread.
class TBlurProgress {
 public:
  TBlurProgress(const TIEProgressRec& progress, int steps) : progress_(progress), factor_(100.0 / steps) {}
  void StepsDone(int upTo) {
    if (!progress_.Assigned()) return;
    for (; next_ < upTo; ++next_) {
      const int percent = std::min(100, Trunc(next_ * factor_));
      if (percent != last_) progress_.Report(percent);
      last_ = percent;
    }
  }

 private:
  const TIEProgressRec& progress_;
  double factor_;
  int next_ = 0;
  int last_ = -1;
};

// Runs body(first, last) over [0, count) in bands on all cores; with a
// progress event, in a few waves with the progress said after each.
void InWaves(int count, int64_t unitPixels, const TIEProgressRec& progress,
             const std::function<void(int, int)>& body, const std::function<void(int)>& done) {
  const int waves = progress.Assigned() ? std::min(count, 20) : 1;
  for (int w = 0; w < waves; ++w) {
    const int first = int(int64_t(count) * w / waves), last = int(int64_t(count) * (w + 1) / waves);
    ParallelRowsByPixels(first, last, unitPixels, body);
    done(last);
  }
}

}  // namespace

void BlurRowRGB24(const TGaussKernel& kernel, const uint8_t* source, uint8_t* target, int count) {
  BlurRun(kernel, source, target, count, 3);
}

void BlurRowGray8(const TGaussKernel& kernel, const uint8_t* source, uint8_t* target, int count) {
  BlurRun(kernel, source, target, count, 1);
}

// ===========================================================================
// Blur

void BlurIEBitmap(TIEBitmap& bitmap, const TIEProgressRec& progress, double radius) {
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  if (!(radius > 0) || (l != ieGray8 && l != ieRGB24) || bitmap.IsEmpty()) return;
  TGaussKernel kernel;
  MakeGaussKernel(kernel, radius);
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const int ch = l == ieRGB24 ? 3 : 1;
  const size_t rowBytes = size_t(W) * ch;
  TBlurProgress steps(progress, W + H);
  if (bitmap.Location() == ieTempFile) {
    // Rows mapped one at a time from the file: one thread, a row and a
    // block of columns at a time.
    std::vector<uint8_t> in(std::max(size_t(H) * ch, rowBytes)), out(in.size());
    for (int y = 0; y < H; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      std::memcpy(in.data(), row, rowBytes);
      BlurRun(kernel, in.data(), row, W, ch);
      steps.StepsDone(y + 1);
    }
    constexpr int kBlock = 64;
    std::vector<uint8_t> block(size_t(kBlock) * H * ch);
    for (int bx = 0; bx < W; bx += kBlock) {
      const int n = std::min(kBlock, W - bx);
      for (int y = 0; y < H; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int i = 0; i < n; ++i)
          std::memcpy(block.data() + (size_t(i) * H + y) * ch, row + size_t(bx + i) * ch, size_t(ch));
      }
      for (int i = 0; i < n; ++i) {
        uint8_t* column = block.data() + size_t(i) * H * ch;
        BlurRun(kernel, column, out.data(), H, ch);
        std::memcpy(column, out.data(), size_t(H) * ch);
        steps.StepsDone(H + bx + i + 1);
      }
      for (int y = 0; y < H; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int i = 0; i < n; ++i)
          std::memcpy(row + size_t(bx + i) * ch, block.data() + (size_t(i) * H + y) * ch, size_t(ch));
      }
    }
    bitmap.ReleaseMappedRows();
    return;
  }

  // In memory: every row is blurred on its own, in place, then every strip
  // of columns on its own, so bands of rows and then strips run on all
  // cores with the result of one thread.
  std::vector<uint8_t*> rows(static_cast<size_t>(H));
  for (int y = 0; y < H; ++y) rows[size_t(y)] = bitmap.GetScanline(y);
  InWaves(
      H, W, progress,
      [&](int y0, int y1) {
        std::vector<uint8_t> ext;
        std::vector<uint32_t> acc;
        for (int y = y0; y < y1; ++y) {
          ExtendRun(kernel, rows[size_t(y)], W, ch, ext);
          BlurExtendedRun(kernel, ext.data(), rows[size_t(y)], W, ch, acc);
        }
      },
      [&](int done) { steps.StepsDone(done); });

  // Columns: a strip of bytes is gathered from every row into a buffer with
  // halfWidth copies of the first and last row above and below it, blurred
  // down its length and written back. A strip holds whole pixels.
  const int half = kernel.halfWidth;
  const size_t strip = size_t(ch) * 256;
  const int strips = int((rowBytes + strip - 1) / strip);
  InWaves(
      strips, int64_t(H) * 256, progress,
      [&](int s0, int s1) {
        std::vector<uint8_t> buffer;
        std::vector<uint32_t> acc;
        for (int s = s0; s < s1; ++s) {
          const size_t x0 = size_t(s) * strip, len = std::min(strip, rowBytes - x0);
          buffer.resize((size_t(H) + 2 * size_t(half)) * len);
          const auto bufferRow = [&](int i) { return buffer.data() + size_t(i + half) * len; };
          for (int i = -half; i < H + half; ++i) std::memcpy(bufferRow(i), rows[size_t(std::clamp(i, 0, H - 1))] + x0, len);
          for (int y = 0; y < H; ++y) {
            acc.assign(len, 0);
            AccumulateRow(acc.data(), bufferRow(y), uint32_t(kernel.taps[100]), len);
            for (int d = 1; d <= half; ++d) {
              const uint32_t up = uint32_t(kernel.taps[100 - d]), down = uint32_t(kernel.taps[100 + d]);
              if (up == down) {
                if (up != 0) AccumulateRowPair(acc.data(), bufferRow(y - d), bufferRow(y + d), up, len);
              } else {
                AccumulateRow(acc.data(), bufferRow(y - d), up, len);
                AccumulateRow(acc.data(), bufferRow(y + d), down, len);
              }
            }
            StoreRowRounded(acc.data(), rows[size_t(y)] + x0, len, 32768, 16);
          }
        }
      },
      [&](int done) { steps.StepsDone(H + int(std::min(rowBytes, size_t(done) * strip) / size_t(ch))); });
}

// ===========================================================================
// Soft shadow

void AddSoftShadowCore(TIEBitmap& bitmap, int offsetX, int offsetY, const TIEProgressRec& progress, TIERGB colour,
                       bool adjustSize, double radius) {
  if (bitmap.IsEmpty()) return;
  // 1. The alpha channel (opaque when it was missing) will not be full.
  bitmap.GetAlphaChannel()->SetFull(false);
  // 2. Room for the shadow, the picture centred in a black, transparent border.
  if (adjustSize) {
    const int grow = std::max(2 * std::max(std::abs(offsetX), std::abs(offsetY)) + Trunc(5 * radius), 1);
    bitmap.Resize(bitmap.GetWidth() + grow, bitmap.GetHeight() + grow, 0, 0, 1, 1);
  }
  TIEBitmap* alpha = bitmap.GetAlphaChannel();
  alpha->SetFull(false);
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  // 3. The unblurred alpha.
  std::vector<uint8_t> original(size_t(W) * H);
  for (int y = 0; y < H; ++y) std::memcpy(original.data() + size_t(y) * W, alpha->GetScanline(y), size_t(W));
  alpha->ReleaseMappedRows();
  // 4. and 5. The shadow: the blurred alpha, moved by the offset.
  BlurIEBitmap(*alpha, progress, radius);
  if (offsetX != 0 || offsetY != 0) alpha->MoveRect(0, 0, W - 1, H - 1, offsetX, offsetY, 0);
  // 6. Only fully transparent pixels take the shadow.
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  for (int y = 0; y < H; ++y) {
    uint8_t* a = alpha->GetScanline(y);
    uint8_t* row = (l == ieRGB24 || l == ieBW1) ? bitmap.GetScanline(y) : nullptr;
    const uint8_t* o = original.data() + size_t(y) * W;
    for (int x = 0; x < W; ++x) {
      if (o[x] != 0 || o[x] == a[x]) {
        a[x] = o[x];
        continue;
      }
      if (l == ieRGB24) {
        row[3 * x] = colour.b, row[3 * x + 1] = colour.g, row[3 * x + 2] = colour.r;
      } else if (l == ieBW1) {
        row[x >> 3] &= uint8_t(~IEBitMask[x & 7]);
      }
    }
  }
  alpha->ReleaseMappedRows();
  bitmap.ReleaseMappedRows();
}

// ===========================================================================
// Operations

void TImagingProc::Blur(double radius) {
  RunOperation(TIELayoutSet{ieGray8, ieRGB24}, "Blur " + FloatToStrDot(radius),
               [radius](TIEBitmap& b, int, int, int, int, const TIEProgressRec& p) { BlurIEBitmap(b, p, radius); });
}

void TImagingProc::AddSoftShadow(double radius, int offsetX, int offsetY, bool adjustSize, TColor shadowColor) {
  if (!SyncAttachedBitmap(TIELayoutSet{})) return;
  if (AutoUndo) PushUndoWithCaption("AddSoftShadow", kUndoPicture);
  const TIEProgressRec progress = ProgressRecord();
  AddSoftShadowCore(*work_, offsetX, offsetY, progress, ColorToTIERGB(shadowColor), adjustSize, radius);
  RefreshTarget();
  NotifyWorkDone();
}

// ===========================================================================
// Presets

namespace {

struct TPresets {
  std::vector<TIEFilterPreset> filters;
  std::vector<std::string> names;
  TPresets() {
    const struct {
      const char* name;
      TIEFilterPreset f;
    } builtIn[] = {
        {"None", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
        {"Blur", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
        {"Edges", {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
        {"Emboss", {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
        {"High Pass 1", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
        {"High Pass 2", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
        {"High Pass 3", {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
        {"Low Pass 1", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
        {"Low Pass 2", {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
    };
    for (const auto& p : builtIn) {
      filters.push_back(p.f);
      names.emplace_back(p.name);
    }
  }
};

TPresets& Presets() {
  static TPresets presets;
  return presets;
}

}  // namespace

std::vector<TIEFilterPreset>& IEPresetFilters() { return Presets().filters; }
std::vector<std::string>& IEPresetFilterNames() { return Presets().names; }

void AddPresetFilter(const TIEFilterPreset& filter, const std::string& name) {
  Presets().filters.push_back(filter);
  Presets().names.push_back(name);
}

const char* const IEClipboardRawFormatName = "IMAGING RAW FORMAT";
