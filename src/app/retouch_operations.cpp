/*
 * Builds a square brush mask of per-cell strengths (0 full effect, 255 none), turns it by an
 * angle, tabulates the layer-transparency curve, and maps each paint source to a per-pixel colour
 * operation or a 3 x 3 kernel. BuildBrushMask runs first, and RotateBrush reads its result as the
 * master. Every per-pixel operation here takes red, green and blue by reference and reads its
 * amount and second colour from a TRetouchContext. RetouchPixel dispatches through the
 * RetouchOperations table, while ApplyKernelAt runs a kernel from RetouchKernel over a square
 * around one point.
 */
#include "app/retouch_operations.h"

#include <algorithm>
#include <cmath>

#include "dialogs/resample32.h"

namespace {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The pixel blended with a top colour in a mode at a transparency percent.
TRetouchPixel Blend(Tmypix& pix, int mode, int transparency, TRetouchPixel top, TRetouchPixel base) {
  // out starts as the top colour so it holds defined values before its channels are passed to
  // BlendPixel.
  TRetouchPixel out = top;
  pix.BlendPixel(mode, transparency, top.R, top.G, top.B, base.R, base.G, base.B, out.R, out.G, out.B);
  return out;
}

Tmypix& PixOf(const TRetouchContext& c) {
  // Without a Pix in the context, each thread falls back to its own Tmypix, made on first use, so
  // brush-stroke threads do not share one.
  static thread_local Tmypix local;
  return c.Pix ? *c.Pix : local;
}

}  // namespace

// --- The brush mask -------------------------------------------------------------------------

void BuildBrushMask(TBrushMask& mask, const TBrushMaskOptions& o) {
  // A negative radius counts as 0. The mask is 2r cells wide, so radius 10 gives 20 x 20 = 400
  // cells, all first set to 255, no effect.
  const int r = std::max(0, o.Radius);
  mask.Side = 2 * r;
  mask.Cells.assign(size_t(mask.Side) * size_t(mask.Side), 255);
  mask.Mean = 0;
  if (r == 0) return;  // nothing to paint, and nothing to divide by
  const int side = mask.Side;
  // d holds each cell's raw value, 0 at full strength and about 1 at the rim, before opacity is
  // applied.
  std::vector<double> d(size_t(side) * size_t(side));
  if (o.Brush && !o.Brush->Empty()) {
    TBitmap brush;
    brush.Assign(*o.Brush);
    brush.SetPixelFormat(pf24bit);
    // The brush is resampled to exactly side x side so that row i and column j address d directly.
    // It is set to 24-bit again because the loop reads three bytes per pixel.
    Resample32(brush, side, side, resample32::MitchellFilter, 2.0f);
    brush.SetPixelFormat(pf24bit);
    for (int i = 0; i < side; ++i) {
      const uint8_t* p = brush.ScanLine(i);
      // Byte 2 of each 24-bit pixel, the red channel, scaled to 0..1, gives d, so black brush
      // pixels paint fully.
      for (int j = 0; j < side; ++j) d[size_t(i) * size_t(side) + size_t(j)] = p[3 * j + 2] / 255.0;
    }
  } else {
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        double s = 0;
        // Without Jitter, s stays 0 and the random offsets below vanish, though RandomFloat is
        // still drawn. With Jitter, both axes shift by a random amount of the same sign.
        if (o.Jitter) s = RandomFloat() > 0.5 ? 1 : -1;
        const double dx = RandomFloat() * s + (i - r);
        const double dy = RandomFloat() * s + (j - r);
        // This is the distance from the centre (r, r) over 0.98 r, raised to 0.85. With r = 10 the
        // centre gives 0, and cell (0, 10) gives (10 / 9.8)^0.85, about 1.017, which the clamp
        // below cuts to 1.
        d[size_t(i) * size_t(side) + size_t(j)] = std::pow(std::sqrt(dx * dx + dy * dy) / (0.98 * r), 0.85);
      }
  }
  // m is the floor of the UsesAmount brushes. With Opacity 0.2 and Amount 0.5, m = 0.2 + 0.5 x 0.8
  // = 0.6, so even the centre (d = 0) gets 0.6 x 255 = 153 and the effect stays partial.
  const double m = o.Opacity + (1 - o.Amount) * (1 - o.Opacity);
  double sum = 0;
  for (size_t k = 0; k < d.size(); ++k) {
    // Without UsesAmount only the opacity lifts the floor: Opacity 0 with d = 0 gives 0, the full
    // effect.
    double v = o.UsesAmount ? m + d[k] * (1 - m) : o.Opacity + (1 - o.Opacity) * d[k];
    if (v > 1) v = 1;
    mask.Cells[k] = Round(v * 255);
    sum += mask.Cells[k];
  }
  // Mean averages every cell of the square, corners included.
  mask.Mean = sum / double(d.size());
}

// Each target cell (i, j) samples the master at (u, v), the cell turned by angle about (r, r).
// With angle 0, u = i and v = j, so the master is copied. Mean is carried over from the master,
// not recomputed.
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
      // Bilinear weighting needs iu + 1 and iv + 1 inside the square, hence the strict bounds. On
      // the outer row or column the nearest cell is taken instead, and beyond the square the cell
      // keeps 255. Because int() cuts toward zero, a u just below 0 also lands on column 0.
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
      // The exponent grows with t. For t = 200 and b = 128, e is about 1.956, t (127/255)^e is
      // about 51.1, which rounds to 51, and the new transparency is 149. b = 0 always gives 0, and
      // b = 255 keeps t.
      const double e = 1.2 + std::sqrt(t / 350.0);
      const int v = t - Round(t * std::pow((255 - b) / 255.0, e));
      table[size_t(t) * 256 + size_t(b)] = uint8_t(std::max(0, v));
    }
}

// --- Retouch operations ----------------------------------------------------------------------

TRetouchPixel RedEyePixel(TRetouchPixel p, TColor eye) {
  // The weights sum to 100, so white gives the grey level 255.
  const int g = (16 * p.R + 66 * p.G + 18 * p.B) / 100;
  const auto channel = [g](int e) {
    // m multiplies the eye channel by the grey, and e + g - m screens them; g itself mixes the
    // two. For g = 128, e = 0 gives 16384 / 255 = 64 and e = 255 gives (255 x 128 + 127 x 128) /
    // 255 = 191.
    const int m = e * g / 255;
    return Clamp255(((e + g - m) * g + (255 - g) * m) / 255);
  };
  // The pixel's own hue is dropped: only its grey level and the eye colour shape the result.
  return {channel(GetRValue(eye)), channel(GetGValue(eye)), channel(GetBValue(eye))};
}

namespace {

void Put(const TRetouchPixel& p, int& red, int& green, int& blue) { red = p.R, green = p.G, blue = p.B; }

// The named CMYK component moved by the amount, the pixel converted back.
void RetouchCMYK(int& component, int& red, int& green, int& blue, int& c, int& m, int& y, const TRetouchContext& context) {
  Tmypix& pix = PixOf(context);
  int k;
  pix.RGBToCMYK(red, green, blue, c, m, y, k);
  // component is a reference to one of c, m or y, so this moves the freshly converted component.
  // Amount may be negative; the next line clamps it back to 0..255.
  component = Round(component + context.Amount);
  c = Clamp255(c), m = Clamp255(m), y = Clamp255(y);
  pix.CMYKToRGB(c, m, y, k, red, green, blue);
}

}  // namespace

void RetouchTexture(int& red, int& green, int& blue, const TRetouchContext& c) {
  // x is the brush strength as a percent, scaled by Amount. BrushValue 0 and Amount 50 give 255 /
  // 2.55 x 0.5 = 50, so the texel blends at transparency 50. BrushValue 255 gives x = 0 and
  // transparency 100.
  const int x = Round((255 - c.BrushValue) / 2.55 * c.Amount / 100);
  Put(Blend(PixOf(c), c.TextureBlendMode, Round(100.0 - x), c.Texel, {red, green, blue}), red, green, blue);
}

void RedEyePixel(int& red, int& green, int& blue, const TRetouchContext& c) {
  Put(RedEyePixel({red, green, blue}, c.EyeColor), red, green, blue);
}

void RetouchBrightness(int& red, int& green, int& blue, const TRetouchContext& c) {
  const int k = Round(c.Amount);
  // Each channel moves by 2 k v (255 - v) / 255^2, so black and white stay fixed and midtones move
  // most. With k = 50, 100 becomes 123 after the truncating divisions; a negative k darkens.
  const auto f = [k](int v) { return Clamp255((2 * (255 - v) * k * v / 255 + 255 * v) / 255); };
  red = f(red), green = f(green), blue = f(blue);
}

void RetouchSaturation(int& red, int& green, int& blue, const TRetouchContext& c) {
  const int avg = Round((red + green + blue) / 3.0);
  const double a = c.Amount;
  // Each channel moves away from the pixel's average by Amount percent of its distance. (200, 100,
  // 60) has average 120, and Amount 50 turns it into (240, 90, 30). Amount -100 sets every channel
  // to the average.
  const auto f = [avg, a](int v) { return Clamp255(Round((v - avg) * a / 100 + v)); };
  red = f(red), green = f(green), blue = f(blue);
}

void RetouchContrast(int& red, int& green, int& blue, const TRetouchContext& c) {
  const double a = c.Amount;
  // This is the same stretch about the fixed level 127: Amount 50 takes 207 to 247.
  const auto f = [a](int v) { return Clamp255(Round((v - 127) * a / 100 + v)); };
  red = f(red), green = f(green), blue = f(blue);
}

// Amount is added straight to the one channel, then clamped.
void RetouchRed(int& red, int&, int&, const TRetouchContext& c) { red = Clamp255(Round(red + c.Amount)); }
void RetouchGreen(int&, int& green, int&, const TRetouchContext& c) { green = Clamp255(Round(green + c.Amount)); }
void RetouchBlue(int&, int&, int& blue, const TRetouchContext& c) { blue = Clamp255(Round(blue + c.Amount)); }

void RetouchYellow(int& red, int& green, int& blue, const TRetouchContext& c) {
  int cc, mm, yy;
  // yy is passed both as the component to move and as the yellow output, so the converted yellow
  // is what shifts.
  RetouchCMYK(yy, red, green, blue, cc, mm, yy, c);
}

void RetouchMagenta(int& red, int& green, int& blue, const TRetouchContext& c) {
  int cc, mm, yy;
  RetouchCMYK(mm, red, green, blue, cc, mm, yy, c);
}

void RetouchCyan(int& red, int& green, int& blue, const TRetouchContext& c) {
  int cc, mm, yy;
  RetouchCMYK(cc, red, green, blue, cc, mm, yy, c);
}

void RetouchGradient(int& red, int& green, int& blue, const TRetouchContext& c) {
  if (!c.Ramp) return;  // no colour map: the pixel stays
  // The mean of the channels, 0 to 255, picks the ramp entry, so the ramp needs 256 entries. That
  // colour is blended over the pixel at transparency 100 - Amount.
  const TRGBTriple t = (*c.Ramp)[size_t((red + green + blue) / 3)];
  Put(Blend(PixOf(c), c.GradientBlendMode, Round(100 - c.Amount), {t.rgbtRed, t.rgbtGreen, t.rgbtBlue},
            {red, green, blue}),
      red, green, blue);
}

// The table is indexed by TPaintSource. Slot 0, the colour source, is null, and slots 12 to 14
// share RetouchGradient. The kernel sources from 15 up have no slot.
const std::array<TRetouchOperation, psGlobalGradient + 1> RetouchOperations = {
    nullptr,           RetouchTexture,    RedEyePixel,     RetouchBrightness, RetouchSaturation,
    RetouchContrast,   RetouchRed,        RetouchGreen,    RetouchBlue,       RetouchYellow,
    RetouchMagenta,    RetouchCyan,       RetouchGradient, RetouchGradient,   RetouchGradient,
};

TRetouchPixel RetouchPixel(int source, TRetouchPixel p, const TRetouchContext& c) {
  // The colour source and any source outside 0..14, such as psSharpen (15), return the pixel
  // unchanged.
  if (source < 0 || source >= int(RetouchOperations.size()) || !RetouchOperations[size_t(source)]) return p;
  RetouchOperations[size_t(source)](p.R, p.G, p.B, c);
  return p;
}

// --- Kernels -------------------------------------------------------------------------------------

const TRetouchKernel& RetouchKernel(int source) {
  // Weights run row by row over the neighbourhood. In sharpen, the centre 16 minus eight
  // neighbours, over 8, leaves a flat area unchanged: (16 - 8) / 8 = 1.
  static const std::array<TRetouchKernel, 6> kernels = {{
      {{-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8},  // sharpen
      {{1, 1, 1, 1, 0, 1, 1, 1, 1}, 8},           // blur
      {{-1, -1, -1, 0, 1, 0, 1, 1, 1}, 1},        // emboss up
      {{1, 1, 1, 0, 1, 0, -1, -1, -1}, 1},        // emboss down
      {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},        // emboss left
      {{1, 0, -1, 1, 1, -1, 1, 0, -1}, 1},        // emboss right
  }};
  // Sources below psSharpen map to sharpen, and those above psEmbossRight map to emboss right.
  return kernels[size_t(std::clamp(source - psSharpen, 0, 5))];
}

void ApplyKernelAt(TBitmap& work, const TBitmap& source, int radius, int cy, int cx, const TRect& area,
                   const TRetouchKernel& kernel, Tmypix& pix) {
  // Only channels 0 to 2 are written, so a 32-bit pixel's fourth byte keeps its value.
  const int bpp = source.PixelFormat() == pf32bit ? 4 : 3;
  const int w = std::min(source.Width(), work.Width()), h = std::min(source.Height(), work.Height());
  // The square of side 2 radius + 1 around (cx, cy) is cut to the area, whose Bottom and Right are
  // exclusive, and to both pictures.
  const int y0 = std::max({cy - radius, area.Top, 0}), y1 = std::min({cy + radius, area.Bottom - 1, h - 1});
  // Columns run from 1 to w - 2 so that x - 1 and x + 1 stay inside the row; the outer columns
  // keep the work copy's value.
  const int x0 = std::max({cx - radius, area.Left, 1}), x1 = std::min({cx + radius, area.Right - 1, w - 2});
  std::array<uint8_t, 9> samples{};
  for (int y = y0; y <= y1; ++y) {
    // At the first and last rows, the missing neighbour row is replaced by the row itself.
    const uint8_t* rows[3] = {source.ScanLine(y > 0 ? y - 1 : y), source.ScanLine(y),
                              source.ScanLine(y < source.Height() - 1 ? y + 1 : y)};
    uint8_t* out = work.ScanLine(y);
    for (int x = x0; x <= x1; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // Sample k comes from row k / 3 and column x - 1 + k % 3, matching the reading order of
        // the weights.
        for (int k = 0; k < 9; ++k) samples[size_t(k)] = rows[k / 3][size_t(x - 1 + k % 3) * bpp + ch];
        out[size_t(x) * bpp + ch] = uint8_t(pix.KernelSum3x3(kernel.Weights, samples, kernel.Divisor));
      }
  }
}
