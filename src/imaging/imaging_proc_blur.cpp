// Separable Gaussian blur, the soft drop shadow cast through the alpha
// channel, and the processing module's presets (3 x 3 filters, the raw
// clipboard format name).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "imaging/value_conversions.h"
#include "platform/parallel.h"
#include "platform/row_kernels.h"
#include "platform/text_utils.h"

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

// Entries summed at a time: the accumulators stay in the first-level cache
// while every tap adds to them.
constexpr size_t kTapStrip = 1536;

}  // namespace

void SumGaussTaps(const int32_t* centre, int half, const uint8_t* const* taps, uint8_t* dst, size_t count) {
  uint32_t acc[kTapStrip];
  for (size_t x0 = 0; x0 < count; x0 += kTapStrip) {
    const size_t len = std::min(kTapStrip, count - x0);
    std::fill_n(acc, len, 0u);
    AccumulateRow(acc, taps[half] + x0, uint32_t(centre[0]), len);
    // The two taps at distance d share one multiplication where their
    // weights are equal, as in a symmetric kernel.
    for (int d = 1; d <= half; ++d) {
      const uint32_t before = uint32_t(centre[-d]), after = uint32_t(centre[d]);
      if (before == after) {
        if (after != 0) AccumulateRowPair(acc, taps[half - d] + x0, taps[half + d] + x0, after, len);
      } else {
        AccumulateRow(acc, taps[half - d] + x0, before, len);
        AccumulateRow(acc, taps[half + d] + x0, after, len);
      }
    }
    StoreRowRounded(acc, dst + x0, len, 32768, 16);
  }
}

void BlurPaddedRun(const int32_t* centre, int half, const uint8_t* src, uint8_t* dst, int count, int channels,
                   std::vector<uint8_t>& padded) {
  if (count <= 0 || channels <= 0) return;
  const size_t ch = size_t(channels), n = size_t(count) * ch;
  padded.resize(n + 2 * size_t(half) * ch);
  uint8_t* run = padded.data() + size_t(half) * ch;
  std::memcpy(run, src, n);
  for (size_t i = 1; i <= size_t(half); ++i) {
    std::memcpy(run - i * ch, src, ch);
    std::memcpy(run + n + (i - 1) * ch, src + n - ch, ch);
  }
  const uint8_t* taps[201];
  for (int d = -half; d <= half; ++d) taps[d + half] = run + ptrdiff_t(d) * ptrdiff_t(ch);
  SumGaussTaps(centre, half, taps, dst, n);
}

namespace {

void BlurRun(const TGaussKernel& k, const uint8_t* src, uint8_t* dst, int count, int channels) {
  std::vector<uint8_t> padded;
  BlurPaddedRun(k.taps + 100, k.halfWidth, src, dst, count, channels, padded);
}

// Progress of the blur: after row y trunc(y x factor), after column x
// trunc((H + x) x factor), on the calling thread.
class TBlurProgress {
 public:
  TBlurProgress(const TIEProgressRec& progress, int steps) : progress_(progress), factor_(100.0 / steps) {}
  void StepsDone(int upTo) {
    if (!progress_.Assigned()) return;
    for (; next_ < upTo; ++next_) progress_.Report(Trunc(next_ * factor_));
  }

 private:
  const TIEProgressRec& progress_;
  double factor_;
  int next_ = 0;
};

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
  if (bitmap.Location() == ieTempFile || progress.Assigned()) {
    // Rows mapped one at a time from the file, or a listener that counts
    // every row and column: one thread, a row and a block of columns at a
    // time (the same sums as the banded road below).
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
  ParallelRowsByPixels(0, H, W, [&](int y0, int y1) {
    std::vector<uint8_t> padded;
    for (int y = y0; y < y1; ++y)
      BlurPaddedRun(kernel.taps + 100, kernel.halfWidth, rows[size_t(y)], rows[size_t(y)], W, ch, padded);
  });

  // Columns: a strip of bytes is gathered from every row into a buffer with
  // halfWidth copies of the first and last row above and below it, blurred
  // down its length and written back. A strip holds whole pixels.
  const int half = kernel.halfWidth;
  const size_t strip = size_t(ch) * 256;
  const int strips = int((rowBytes + strip - 1) / strip);
  ParallelRowsByPixels(
      0, strips, int64_t(H) * 256,
      [&](int s0, int s1) {
        std::vector<uint8_t> buffer;
        const uint8_t* taps[201];
        for (int s = s0; s < s1; ++s) {
          const size_t x0 = size_t(s) * strip, len = std::min(strip, rowBytes - x0);
          buffer.resize((size_t(H) + 2 * size_t(half)) * len);
          const auto bufferRow = [&](int i) { return buffer.data() + size_t(i + half) * len; };
          for (int i = -half; i < H + half; ++i) std::memcpy(bufferRow(i), rows[size_t(std::clamp(i, 0, H - 1))] + x0, len);
          for (int y = 0; y < H; ++y) {
            for (int d = -half; d <= half; ++d) taps[d + half] = bufferRow(y + d);
            SumGaussTaps(kernel.taps + 100, half, taps, rows[size_t(y)] + x0, len);
          }
        }
      });
}

// ===========================================================================
// Soft shadow

void AddSoftShadowCore(TIEBitmap& bitmap, int offsetX, int offsetY, const TIEProgressRec& progress, TIERGB colour,
                       bool adjustSize, double radius) {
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
  // The undo list shows the radius as the user writes numbers.
  std::string text = FloatToStrDot(radius);
  std::replace(text.begin(), text.end(), '.', UserDecimalSeparator());
  RunOperation(TIELayoutSet{ieGray8, ieRGB24}, "Blur " + text,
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

// Filled when the program starts; an earlier reader still finds them full.
[[maybe_unused]] const bool presetsFilledAtStart = (Presets(), true);

}  // namespace

std::vector<TIEFilterPreset>& IEPresetFilters() { return Presets().filters; }
std::vector<std::string>& IEPresetFilterNames() { return Presets().names; }

void AddPresetFilter(const TIEFilterPreset& filter, const std::string& name) {
  Presets().filters.push_back(filter);
  Presets().names.push_back(name);
}

const char* const IEClipboardRawFormatName = "IMAGING RAW FORMAT";
