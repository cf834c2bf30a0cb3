// Separable Gaussian blur, the soft drop shadow cast through the alpha
// channel, and the processing module's presets (3 x 3 filters, the raw
// clipboard format name).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "imaging/value_conversions.h"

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

// One output value of a pass over `channels`-byte pixels: the taps over the
// neighbours x + d, clamped into the run, rounded from 16 fractional bits.
inline uint8_t BlurTap(const TGaussKernel& k, const uint8_t* src, int count, int channels, int x, int c) {
  const int half = k.halfWidth;
  int64_t sum = 0;
  for (int d = -half; d <= half; ++d) {
    const int sx = std::clamp(x + d, 0, count - 1);
    sum += int64_t(k.taps[d + 100]) * src[sx * channels + c];
  }
  return uint8_t(std::min<int64_t>((sum + 32768) >> 16, 255));
}

void BlurRun(const TGaussKernel& k, const uint8_t* src, uint8_t* dst, int count, int channels) {
  for (int x = 0; x < count; ++x)
    for (int c = 0; c < channels; ++c) dst[x * channels + c] = BlurTap(k, src, count, channels, x, c);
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
  const double factor = 100.0 / (W + H);
  auto report = [&](int step) {
    if (progress.Assigned()) progress.Report(std::min(100, Trunc(step * factor)));
  };
  // Rows: blurred into a buffer and copied back.
  std::vector<uint8_t> in(size_t(std::max(W, H)) * ch), out(in.size());
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    std::memcpy(in.data(), row, size_t(W) * ch);
    BlurRun(kernel, in.data(), out.data(), W, ch);
    std::memcpy(row, out.data(), size_t(W) * ch);
    report(y);
  }
  // Columns: gathered a block at a time into contiguous runs, blurred, written back.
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
      report(H + bx + i);
    }
    for (int y = 0; y < H; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      for (int i = 0; i < n; ++i)
        std::memcpy(row + size_t(bx + i) * ch, block.data() + (size_t(i) * H + y) * ch, size_t(ch));
    }
  }
  bitmap.ReleaseMappedRows();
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
