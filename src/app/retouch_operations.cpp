#include "app/retouch_operations.h"

#include <algorithm>
#include <cmath>

#include "dialogs/resample32.h"

namespace {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The pixel blended with a top colour in a mode at a transparency percent.
TRetouchPixel Blend(Tmypix& pix, int mode, int transparency, TRetouchPixel top, TRetouchPixel base) {
  TRetouchPixel out = top;
  pix.BlendPixel(mode, transparency, top.R, top.G, top.B, base.R, base.G, base.B, out.R, out.G, out.B);
  return out;
}

Tmypix& PixOf(const TRetouchContext& c) {
  static thread_local Tmypix local;
  return c.Pix ? *c.Pix : local;
}

}  // namespace

// --- The brush mask -------------------------------------------------------------------------

void BuildBrushMask(TBrushMask& mask, const TBrushMaskOptions& o) {
  const int r = std::max(0, o.Radius);
  mask.Side = 2 * r;
  mask.Cells.assign(size_t(mask.Side) * size_t(mask.Side), 255);
  mask.Mean = 0;
  if (r == 0) return;  // nothing to paint, and nothing to divide by
  const int side = mask.Side;
  std::vector<double> d(size_t(side) * size_t(side));
  if (o.Brush && !o.Brush->Empty()) {
    TBitmap brush;
    brush.Assign(*o.Brush);
    brush.SetPixelFormat(pf24bit);
    Resample32(brush, side, side, resample32::MitchellFilter, 2.0f);
    brush.SetPixelFormat(pf24bit);
    for (int i = 0; i < side; ++i) {
      const uint8_t* p = brush.ScanLine(i);
      for (int j = 0; j < side; ++j) d[size_t(i) * size_t(side) + size_t(j)] = p[3 * j + 2] / 255.0;
    }
  } else {
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        double s = 0;
        if (o.Jitter) s = RandomFloat() > 0.5 ? 1 : -1;
        const double dx = RandomFloat() * s + (i - r);
        const double dy = RandomFloat() * s + (j - r);
        d[size_t(i) * size_t(side) + size_t(j)] = std::pow(std::sqrt(dx * dx + dy * dy) / (0.98 * r), 0.85);
      }
  }
  const double m = o.Opacity + (1 - o.Amount) * (1 - o.Opacity);
  double sum = 0;
  for (size_t k = 0; k < d.size(); ++k) {
    double v = o.UsesAmount ? m + d[k] * (1 - m) : o.Opacity + (1 - o.Opacity) * d[k];
    if (v > 1) v = 1;
    mask.Cells[k] = Round(v * 255);
    sum += mask.Cells[k];
  }
  mask.Mean = sum / double(d.size());
}

void RotateBrush(const TBrushMask& master, TBrushMask& mask, double angle) {
  const int side = master.Side, r = side / 2;
  mask.Side = side;
  mask.Cells.assign(master.Cells.size(), 255);
  mask.Mean = master.Mean;
  const float cs = float(std::cos(angle)), sn = float(std::sin(angle));
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const float u = cs * float(i - r) + float(r) + sn * float(j - r);
      const float v = float(r) + cs * float(j - r) - sn * float(i - r);
      const int iu = int(u), iv = int(v);  // cut toward zero
      int value = 255;
      if (iu > 0 && iu < side - 1 && iv > 0 && iv < side - 1) {
        const float fu = u - float(iu), fv = v - float(iv);
        value = Round((1 - fu) * (1 - fv) * master.At(iu, iv) + (1 - fu) * fv * master.At(iu, iv + 1) +
                      fu * (1 - fv) * master.At(iu + 1, iv) + fu * fv * master.At(iu + 1, iv + 1));
      } else if (iu >= 0 && iu <= side - 1 && iv >= 0 && iv <= side - 1) {
        value = master.At(iu, iv);
      }
      mask.Row(i)[j] = value;
    }
}

void BuildRestoreCurveTable(TRestoreCurveTable& table) {
  table.assign(256 * 256, 0);
  for (int t = 0; t < 256; ++t)
    for (int b = 0; b < 256; ++b) {
      const double e = 1.2 + std::sqrt(t / 350.0);
      const int v = t - Round(t * std::pow((255 - b) / 255.0, e));
      table[size_t(t) * 256 + size_t(b)] = uint8_t(std::max(0, v));
    }
}

// --- Retouch operations ----------------------------------------------------------------------

TRetouchPixel RedEyePixel(TRetouchPixel p, TColor eye) {
  const int g = (16 * p.R + 66 * p.G + 18 * p.B) / 100;
  const auto channel = [g](int e) {
    const int m = e * g / 255;
    return Clamp255(((e + g - m) * g + (255 - g) * m) / 255);
  };
  return {channel(GetRValue(eye)), channel(GetGValue(eye)), channel(GetBValue(eye))};
}

TRetouchPixel RetouchPixel(int source, TRetouchPixel p, const TRetouchContext& c) {
  const double a = c.Amount;
  switch (source) {
    case psTexture: {
      const int x = Round((255 - c.BrushValue) / 2.55 * a / 100);
      return Blend(PixOf(c), c.TextureBlendMode, Round(100.0 - x), c.Texel, p);
    }
    case psRedEye: return RedEyePixel(p, c.EyeColor);
    case psBrightness: {
      const int k = Round(a);
      const auto f = [k](int v) { return Clamp255((2 * (255 - v) * k * v / 255 + 255 * v) / 255); };
      return {f(p.R), f(p.G), f(p.B)};
    }
    case psSaturation: {
      const int avg = Round((p.R + p.G + p.B) / 3.0);
      const auto f = [avg, a](int v) { return Clamp255(Round((v - avg) * a / 100 + v)); };
      return {f(p.R), f(p.G), f(p.B)};
    }
    case psContrast: {
      const auto f = [a](int v) { return Clamp255(Round((v - 127) * a / 100 + v)); };
      return {f(p.R), f(p.G), f(p.B)};
    }
    case psRed: return {Clamp255(Round(p.R + a)), p.G, p.B};
    case psGreen: return {p.R, Clamp255(Round(p.G + a)), p.B};
    case psBlue: return {p.R, p.G, Clamp255(Round(p.B + a))};
    case psYellow:
    case psMagenta:
    case psCyan: {
      Tmypix& pix = PixOf(c);
      int cc, mm, yy, kk;
      pix.RGBToCMYK(p.R, p.G, p.B, cc, mm, yy, kk);
      int& named = source == psYellow ? yy : (source == psMagenta ? mm : cc);
      named = Round(named + a);
      cc = Clamp255(cc), mm = Clamp255(mm), yy = Clamp255(yy);
      TRetouchPixel out;
      pix.CMYKToRGB(cc, mm, yy, kk, out.R, out.G, out.B);
      return out;
    }
    case psGradientReplace:
    case psLocalGradient:
    case psGlobalGradient: {
      if (!c.Ramp) return p;
      const TRGBTriple t = (*c.Ramp)[size_t((p.R + p.G + p.B) / 3)];
      return Blend(PixOf(c), c.GradientBlendMode, Round(100 - a), {t.rgbtRed, t.rgbtGreen, t.rgbtBlue}, p);
    }
    default: return p;
  }
}

// --- Kernels -------------------------------------------------------------------------------------

const TRetouchKernel& RetouchKernel(int source) {
  static const std::array<TRetouchKernel, 6> kernels = {{
      {{-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8},  // sharpen
      {{1, 1, 1, 1, 0, 1, 1, 1, 1}, 8},           // blur
      {{-1, -1, -1, 0, 1, 0, 1, 1, 1}, 1},        // emboss up
      {{1, 1, 1, 0, 1, 0, -1, -1, -1}, 1},        // emboss down
      {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},        // emboss left
      {{1, 0, -1, 1, 1, -1, 1, 0, -1}, 1},        // emboss right
  }};
  return kernels[size_t(std::clamp(source - psSharpen, 0, 5))];
}

void ApplyKernelAt(TBitmap& work, const TBitmap& source, int radius, int cy, int cx, const TRect& area,
                   const TRetouchKernel& kernel, Tmypix& pix) {
  const int bpp = source.PixelFormat() == pf32bit ? 4 : 3;
  const int w = std::min(source.Width(), work.Width()), h = std::min(source.Height(), work.Height());
  const int y0 = std::max({cy - radius, area.Top, 0}), y1 = std::min({cy + radius, area.Bottom - 1, h - 1});
  const int x0 = std::max({cx - radius, area.Left, 1}), x1 = std::min({cx + radius, area.Right - 1, w - 2});
  std::array<uint8_t, 9> samples{};
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* rows[3] = {source.ScanLine(y > 0 ? y - 1 : y), source.ScanLine(y),
                              source.ScanLine(y < source.Height() - 1 ? y + 1 : y)};
    uint8_t* out = work.ScanLine(y);
    for (int x = x0; x <= x1; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        for (int k = 0; k < 9; ++k) samples[size_t(k)] = rows[k / 3][size_t(x - 1 + k % 3) * bpp + ch];
        out[size_t(x) * bpp + ch] = uint8_t(pix.KernelSum3x3(kernel.Weights, samples, kernel.Divisor));
      }
  }
}
