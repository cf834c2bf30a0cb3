// Neighbourhood operations of the bitmap editor: integer convolution with
// preset or caller's kernels, the unsharp mask with its edge threshold, the
// edge-preserving smoothing with its noise-removal wrapper, and the
// smoothing of dark parts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/be_mask.h"
#include "pixel/be_walk.h"
#include "pixel/bitmap_editor.h"
#include "pixel/gaussian_blur.h"
#include "platform/parallel.h"

namespace {

// 3x3 presets as nine weights and the divisor; the 5x5 ones (3 and 13) as
// 25 weights and the divisor.
const std::vector<int> kPresets[14] = {
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 1, 1, 0, 1, 1, 4},
    {1, 2, 1, 2, 20, 2, 1, 2, 1, 32},
    {1, 2, 4, 2, 1, 2, 4, 6, 4, 2, 4, 6, 8, 6, 4, 2, 4, 6, 4, 2, 1, 2, 4, 2, 1, 84},
    {-1, -2, -1, -2, 28, -2, -1, -2, -1, 16},
    {0, -1, 0, -1, 6, -1, 0, -1, 0, 2},
    {-5, -5, -5, -5, 42, -5, -5, -5, -5, 2},
    {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1},
    {0, -1, 0, -1, 1, 1, 0, 1, 0, 1},
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 1, 1, 1, -8, 1, 1, 1, 1, 1},
    {4, 4, 4, 4, -33, 4, 4, 4, 4, 1},
    {0, -1, -1, 0, 2, 0, 0, 0, 0, 1},
    {1, 1, 1, 1, 1, 1, -1, 0, -1, 1, 1, 0, -12, 0, 1, 1, -1, 0, -1, 1, 1, 1, 1, 1, 1, 1},
};

// Copies an exclusive rectangle of a picture into a bitmap of its size and format.
void CopyRect(TBitmap& dest, const TBitmap& source, const TRect& r) {
  CopyAreaToBitmap(dest, source, {r.Left, r.Top, r.Right - 1, r.Bottom - 1});
}

// A copy of src blurred in 24 bits and brought back to src's format. The 4th
// byte of 32-bit pixels (the layer transparency) is kept, not reset to 0.
void BlurredInOwnFormat(const TBitmap& src, TBitmap& out, double radius) {
  out.Assign(src);
  if (src.PixelFormat() == pf24bit) {
    GaussianBlurBitmap(out, radius);
    return;
  }
  out.SetPixelFormat(pf24bit);
  GaussianBlurBitmap(out, radius);
  if (!src.Palette().empty()) {
    // Back into src's own palette, so that its bytes mean the same colours
    // as src's and the picture's (a plain format change would bring in a
    // default palette).
    TBitmap blurred;
    blurred.Assign(out);
    out.SetSize(0, 0);
    out.SetPixelFormat(src.PixelFormat());
    out.SetPalette(src.Palette());
    out.SetSize(src.Width(), src.Height());
    out.Canvas().Draw(0, 0, blurred);
    return;
  }
  out.SetPixelFormat(src.PixelFormat());
  if (src.PixelFormat() == pf32bit)
    for (int y = 0; y < src.Height(); ++y) {
      const uint8_t* s = src.ScanLine(y);
      uint8_t* d = out.ScanLine(y);
      for (int x = 0; x < src.Width(); ++x) d[4 * x + 3] = s[4 * x + 3];
    }
}

}  // namespace

void Tbitmapeditor::LoadKernel(TbeKernel& kernel, int& divisor, const std::vector<int>& values) {
  const auto value = [&](size_t i) { return i < values.size() ? values[i] : 0; };
  kernel.fill(0);
  if (values.size() == 10) {
    for (size_t row = 0; row < 3; ++row)
      for (size_t col = 0; col < 3; ++col) kernel[6 + row * 5 + col] = value(row * 3 + col);
    divisor = value(9);
    return;
  }
  for (size_t i = 0; i < 25; ++i) kernel[i] = value(i);
  divisor = value(25);
}

bool Tbitmapeditor::LoadPresetKernel(TbeKernel& kernel, int& divisor, TbeKernelPreset preset) {
  if (preset < 0 || preset > 13) return false;
  LoadKernel(kernel, divisor, kPresets[preset]);
  return true;
}

void Tbitmapeditor::Convolve(TBitmap& bmp, const TbeArea& area, int divisor, const TbeKernel& kernel) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  if (divisor == 0) divisor = 1;
  // A 5x5 walk only when the outer ring has weights.
  int r = 1;
  for (int i = 0; i < 25; ++i)
    if ((i / 5 == 0 || i / 5 == 4 || i % 5 == 0 || i % 5 == 4) && kernel[size_t(i)] != 0) r = 2;
  TBitmap copy;
  copy.Assign(bmp);
  const int bpp = w.L.BytesPerPixel, n = w.L.LastByte + 1;
  const int x0 = w.A.Left + r, x1 = w.A.Right - r;
  if (w.Empty()) {
    Progress(0);
    return;
  }
  // The kernel's non-zero taps as (byte offset in the row, weight).
  struct TTap {
    int dy;
    ptrdiff_t dx;
    int weight;
  };
  std::vector<TTap> taps;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (int k = kernel[size_t((dy + 2) * 5 + dx + 2)]; k != 0) taps.push_back({dy, ptrdiff_t(dx) * bpp, k});
  // An area too narrow for the kernel still walks (and reports) its rows.
  WalkRows(w.A.Top + r, w.A.Bottom - r, std::max(0, x1 - x0 + 1), [&](int y0, int y1) {
    std::vector<const uint8_t*> rows(taps.size());
    for (int y = y0; y < y1; ++y) {
      for (size_t t = 0; t < taps.size(); ++t) rows[t] = copy.ScanLine(y + taps[t].dy) + taps[t].dx;
      uint8_t* p = bmp.ScanLine(y);
      for (int x = x0; x <= x1; ++x) {
        const size_t at = size_t(x) * bpp;
        for (int i = 0; i < n; ++i) {
          int sum = 0;
          for (size_t t = 0; t < taps.size(); ++t) sum += rows[t][at + i] * taps[t].weight;
          p[at + i] = ClampByte(sum / divisor);
        }
      }
    }
  }, w.A.Top, w.A.Bottom);
  bmp.Changed();
}

void Tbitmapeditor::ConvolvePreset(TBitmap& bmp, const TbeArea& area, TbeKernelPreset preset) {
  TbeKernel kernel;
  int divisor = 1;
  if (!LoadPresetKernel(kernel, divisor, preset)) return;
  Convolve(bmp, area, divisor, kernel);
}

TbeTable256 Tbitmapeditor::UnsharpTable(float amount) {
  TbeTable256 t;
  for (int i = 0; i < 256; ++i) {
    const double k = (0.008 * i + 0.99 * (255 - i)) * amount / 255;
    for (int j = 0; j < 256; ++j) t[i][j] = ClampByte(i + Round(k * (i - j)));
  }
  return t;
}

namespace {

// The edge strength of the pixel at column x of row `mid`: how far the mean
// of its eight neighbours' colour bytes lies from the mean of its own.
inline int EdgeStrength(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int x, int bpp, int n) {
  const auto sum = [n](const uint8_t* p) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += p[i];
    return s;
  };
  const size_t l0 = size_t(x - 1) * bpp, c0 = size_t(x) * bpp, r0 = size_t(x + 1) * bpp;
  const int around = sum(up + l0) + sum(up + c0) + sum(up + r0) + sum(mid + l0) + sum(mid + r0) + sum(down + l0) +
                     sum(down + c0) + sum(down + r0);
  return std::abs(around / (8 * n) - sum(mid + c0) / n);
}

}  // namespace

void Tbitmapeditor::BuildThresholdTable(TbeTreshtable& table, const TBitmap& bmp) {
  const TbePixelFormatCode code = GetPixelFormatCode(bmp);
  if (code == kbeUnsupported) return;
  const TbePixelLayout l = GetPixelLayout(code, true);
  const int w = bmp.Width(), h = bmp.Height(), bpp = l.BytesPerPixel, n = l.LastByte + 1;
  table.Columns = w;
  table.Rows = h;
  table.Cells.assign(size_t(w) * size_t(h), 0);
  ParallelRowsByPixels(1, h - 1, w, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t *up = bmp.ScanLine(y - 1), *mid = bmp.ScanLine(y), *down = bmp.ScanLine(y + 1);
      for (int x = 1; x < w - 1; ++x) table.At(x, y) = EdgeStrength(up, mid, down, x, bpp, n);
    }
  });
}

void Tbitmapeditor::UnsharpMask(TBitmap& bmp, const TbeArea& area, double radius, float amount, int threshold) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  if (w.Empty()) {
    // Nothing to blur or sharpen: the stages are reported all the same.
    for (int stage : {25, 60, 100, 0}) Progress(stage);
    return;
  }
  // c1: the area widely blurred; c2: barely smoothed. The result pushes c2
  // away from c1. Only 8- and 24-bit pictures are blurred; for the others
  // both copies are the area itself, so the walk below leaves every byte as
  // it is (T[s][s] = s) but still reports its rows.
  const int bpp = w.L.BytesPerPixel, n = std::min(3, w.L.LastByte + 1);
  const int aw = w.Width(), ah = w.A.Bottom - w.A.Top + 1;
  const bool blurs = bmp.PixelFormat() == pf8bit || bmp.PixelFormat() == pf24bit;
  std::vector<const uint8_t*> source(static_cast<size_t>(ah));
  for (int y = 0; y < ah; ++y) source[size_t(y)] = bmp.ScanLine(w.A.Top + y) + size_t(w.A.Left) * bpp;
  const auto copyOrBlur = [&](be::TWorkPlane& c, double r) {
    c.Allocate(aw, ah, bpp);
    if (blurs) {
      GaussianBlurRows(source.data(), c.Rows.data(), aw, ah, bpp, r);
    } else {
      for (int y = 0; y < ah; ++y) std::memcpy(c.Rows[size_t(y)], source[size_t(y)], size_t(aw) * size_t(bpp));
    }
  };
  be::TWorkPlane c1, c2;
  copyOrBlur(c2, 0.6);
  Progress(25);
  copyOrBlur(c1, radius);
  Progress(60);
  const TbeTable256 t = UnsharpTable(amount);
  Progress(100);
  const int width = aw - 1;  // the last column stays as it is
  WalkRows(w.A.Top, w.A.Bottom - 1, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int ly = y - w.A.Top;
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      const uint8_t* s = c2.Rows[size_t(ly)];
      const uint8_t* b = c1.Rows[size_t(ly)];
      // The edge strength of c1 (0 along its border).
      const bool inner = ly >= 1 && ly <= ah - 2;
      const uint8_t* up = inner ? c1.Rows[size_t(ly - 1)] : nullptr;
      const uint8_t* down = inner ? c1.Rows[size_t(ly + 1)] : nullptr;
      for (int x = 0; x < width; ++x, p += bpp, s += bpp, b += bpp) {
        if (threshold > 0) {
          const int e = inner && x >= 1 && x <= aw - 2 ? EdgeStrength(up, c1.Rows[size_t(ly)], down, x, bpp, n) : 0;
          // c is a stored single; the mix itself is computed wide.
          const double c = std::min(float(e) / float(threshold), 1.0f);
          for (int i = 0; i < n; ++i) p[i] = ClampByte(Round((1 - c) * s[i] + c * t[s[i]][b[i]]));
        } else {
          for (int i = 0; i < n; ++i) p[i] = t[s[i]][b[i]];
        }
      }
    }
  }, w.A.Top, w.A.Bottom);
  bmp.Changed();
}

void Tbitmapeditor::SelectiveSmooth(TBitmap& bmp, const TbeArea& area, float limit) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // The blurred copy; for 8- and 16-bit pictures it is brought back to the
  // picture's format so that its bytes match the picture's byte for byte.
  TBitmap c;
  c.Assign(bmp);
  c.SetPixelFormat(pf24bit);
  GaussianBlurBitmap(c, std::min((3.0 * bmp.Height() + 3.0 * bmp.Width()) / 2400 + 1.1, double(limit)));
  if (bmp.PixelFormat() == pf8bit || bmp.PixelFormat() == pf16bit) c.SetPixelFormat(bmp.PixelFormat());
  const int bpp = w.L.BytesPerPixel, cbpp = GetPixelLayout(GetPixelFormatCode(c), false).BytesPerPixel;
  const int n = w.L.LastByte + 1;
  const int x0 = w.A.Left + 1, x1 = w.A.Right - 2;
  WalkRows(w.A.Top + 1, w.A.Bottom - 2, std::max(0, x1 - x0 + 1), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(x0) * bpp;
      const uint8_t* s = c.ScanLine(y) + size_t(x0) * cbpp;
      for (int x = x0; x <= x1; ++x, p += bpp, s += cbpp) {
        int d = 0;
        for (int i = 0; i < n; ++i) d += p[i] - s[i];
        // Close to its blurred value: replaced by it; far: kept.
        const int h = std::max(255 - 5 * std::abs(d), 0);
        for (int i = 0; i < n; ++i) p[i] = uint8_t(((255 - h) * p[i] + h * s[i]) / 255);
      }
    }
  }, w.A.Top, w.A.Bottom);
  bmp.Changed();
}

void Tbitmapeditor::RemoveRGBNoise(TBitmap& bmp, const TbeArea& area, int opacity) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // The whole copy is smoothed, so the area's own edge pixels are smoothed
  // too and a selection gets no unsmoothed frame. The blend takes the area's
  // numbers as they came, as a rectangle whose right and bottom are
  // exclusive: callers pass the processing rectangle itself.
  TBitmap smooth;
  smooth.Assign(bmp);
  SelectiveSmooth(smooth, WholeArea(smooth), 5);
  BlendBitmap(smooth, bmp, {0, 0}, {area.Left, area.Top, area.Right, area.Bottom}, opacity, 0);
}

void Tbitmapeditor::SmoothShadows(TBitmap& bmp, const TRect& rect, int strength) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported || bmp.Empty()) return;
  const TRect r = IntersectRect(rect, {0, 0, bmp.Width(), bmp.Height()});
  if (r.IsEmpty()) return;
  const double r1 = strength == 0 ? 2.0 : 0.4, r2 = strength == 0 ? 4.0 : 0.8;
  // The mask: the area's brightness, blurred; bright parts keep their detail.
  TBEMask mask;
  {
    TBitmap a;
    CopyRect(a, bmp, r);
    if (a.PixelFormat() == pf16bit) a.SetPixelFormat(pf24bit);
    ConvertToGrey8(a);
    GaussianBlurBitmap(a, r1);
    mask.MakeFromBrightness(a, 0);
  }
  TBitmap b, d;
  CopyRect(b, bmp, r);
  BlurredInOwnFormat(b, d, r2);
  mask.MergeThroughMask(d, b, false, 0, 255);
  const size_t rowBytes = size_t(d.Width()) * size_t(GetPixelLayout(GetPixelFormatCode(d), false).BytesPerPixel);
  for (int y = 0; y < d.Height(); ++y)
    std::memcpy(bmp.ScanLine(r.Top + y) + size_t(r.Left) * (rowBytes / size_t(d.Width())), d.ScanLine(y), rowBytes);
  bmp.Changed();
}
