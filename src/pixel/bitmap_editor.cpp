// The bitmap editor's shared machinery: formats and layouts, areas, the row
// walk with its progress, lookup tables, negative, nearest-neighbour resize,
// and its own blend modes with the colour recombinations behind them.
#include "pixel/bitmap_editor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "pixel/be_color.h"
#include "pixel/be_walk.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

// ---------------------------------------------------------------------------
// Formats, layouts, areas
// ---------------------------------------------------------------------------

TbePixelFormatCode GetPixelFormatCode(const TBitmap& bmp) {
  // Codes 0 to 3 stand for 8, 16, 24 and 32 bits, so a code plus one is the pixel's byte count,
  // which GetPixelLayout relies on.
  switch (bmp.PixelFormat()) {
    case pf8bit: return 0;
    case pf16bit: return 1;
    case pf24bit: return 2;
    case pf32bit: return 3;
    default: return kbeUnsupported;
  }
}

TbePixelLayout GetPixelLayout(TbePixelFormatCode code, bool colourBytesOnly) {
  // A code outside 0..3 gives a value-initialised layout; otherwise BytesPerPixel is code + 1 and
  // LastByte the last byte walked: code 3 gives {4, 2} with colourBytesOnly and {4, 3} without,
  // and code 2 gives {3, 2} either way.
  if (code < 0 || code > 3) return {};
  const int bpp = code + 1;
  return {bpp, code == 3 && colourBytesOnly ? 2 : bpp - 1};
}

TbeArea ClipAreaToBitmap(const TbeArea& area, int width, int height) {
  // Each side is clamped alone, so an area wholly outside gives Left > Right or Top > Bottom: {20,
  // 0, 30, 5} on a 10x10 picture becomes {20, 0, 9, 5}, which callers such as Prepare must treat
  // as empty.
  return {std::max(0, area.Left), std::max(0, area.Top), std::min(width - 1, area.Right),
          std::min(height - 1, area.Bottom)};
}

void CopyAreaToBitmap(TBitmap& dest, const TBitmap& source, const TbeArea& area) {
  const TbeArea a = ClipAreaToBitmap(area, source.Width(), source.Height());
  // The max(0, ...) turns an area clipped to nothing into a 0 by 0 destination of the source's
  // format rather than a negative size.
  const int w = std::max(0, a.Right - a.Left + 1), h = std::max(0, a.Bottom - a.Top + 1);
  dest.SetSize(0, 0);  // nothing of the old picture needs converting
  dest.SetPixelFormat(source.PixelFormat());
  if (!source.Palette().empty()) dest.SetPalette(source.Palette());
  dest.SetSize(w, h);
  if (w == 0 || h == 0) return;
  const int bits = BitsPerPixelOf(source.PixelFormat());
  // Byte-aligned formats copy each row with memcpy from the area's left byte; pixels under 8 bits
  // need not start on a byte, so those go through the canvas.
  if (bits >= 8) {
    const size_t bpp = size_t(bits / 8);
    for (int y = 0; y < h; ++y)
      std::memcpy(dest.ScanLine(y), source.ScanLine(a.Top + y) + size_t(a.Left) * bpp, size_t(w) * bpp);
    // Changed is called by hand because the rows were written through ScanLine.
    dest.Changed();
  } else {
    dest.Canvas().CopyRect(TRect{0, 0, w, h}, source, Bounds(a.Left, a.Top, w, h));
  }
}

// ---------------------------------------------------------------------------
// Walking
// ---------------------------------------------------------------------------

void Tbitmapeditor::WalkRows(int top, int bottom, int64_t rowWidth, const std::function<void(int, int)>& rows) {
  // Progress percentages here run over the walked rows themselves.
  WalkRows(top, bottom, rowWidth, rows, top, bottom);
}

void Tbitmapeditor::WalkRows(int top, int bottom, int64_t rowWidth, const std::function<void(int, int)>& rows,
                             int areaTop, int areaBottom) {
  try {
    if (!OnProgress) {
      ParallelRowsByPixels(top, bottom + 1, rowWidth, rows);
    } else {
      // Progress is reported at the rows 50, 100 ... below the area's top,
      // between blocks of rows, on this thread.
      const auto percent = [&](int y) { return Trunc((y - areaTop) * 100.0 / std::max(areaBottom - areaTop, 1)); };
      int y = top;
      while (y <= bottom) {
        const int offset = (y - areaTop) % 50;
        if (offset == 0) Progress(percent(y));
        // Blocks end on multiples of 50 rows from areaTop: with areaTop 0 and top 120, the first
        // block is 120..149 with no report, then 150 reports percent(150) and runs to 199.
        const int next = std::min(y + (offset == 0 ? 50 : 50 - offset), bottom + 1);
        ParallelRowsByPixels(y, next, rowWidth, rows);
        y = next;
      }
    }
  } catch (const EInvalidGraphicOperation&) {
    // A row that cannot be reached ends the walk; rows done stay changed.
  }
  // Runs after a normal end and after a caught exception, so progress is reset either way.
  Progress(0);
}

// ---------------------------------------------------------------------------
// Lookup tables
// ---------------------------------------------------------------------------

void Tbitmapeditor::ApplyCombinedLUTs(TBitmap& bmp, const TbeArea& area, const std::array<const TbeLUT*, 4>& luts,
                                      int lastByte) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // n is lastByte capped at the pixel's last byte, plus one: a 24-bit pixel with lastByte 3 maps 3
  // bytes, an 8-bit pixel maps only its single byte through luts[0].
  const int bpp = w.L.BytesPerPixel, n = std::min(lastByte, bpp - 1) + 1, width = w.Width();
  WalkRows(w.A.Top, w.A.Bottom, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp)
        for (int i = 0; i < n; ++i) p[i] = (*luts[i])[p[i]];
    }
  });
  bmp.Changed();
}

void Tbitmapeditor::ApplyLUT(const TbeLUT& lut, TBitmap& bmp, const TbeArea& area) {
  // The layout is asked with colourBytesOnly, so a 32-bit pixel's fourth byte is left as it is.
  const TbePixelLayout l = GetPixelLayout(GetPixelFormatCode(bmp), true);
  ApplyCombinedLUTs(bmp, area, {&lut, &lut, &lut, &lut}, l.LastByte);
}

void Tbitmapeditor::ApplyChannelLUTs(const std::array<TbeLUT, 4>& channels, const TbeLUT& master,
                                     const TbeArea& area, TBitmap& bmp) {
  std::array<TbeLUT, 4> combined;
  for (size_t i = 0; i < 4; ++i)
    for (int v = 0; v < 256; ++v) combined[i][v] = master[channels[i][v]];
  // lastByte 3 means a 32-bit pixel's fourth byte also goes through combined[3].
  ApplyCombinedLUTs(bmp, area, {&combined[0], &combined[1], &combined[2], &combined[3]}, 3);
}

void Tbitmapeditor::Invert(TBitmap& bmp, const TbeArea& area) {
  TbeLUT lut;
  for (int v = 0; v < 256; ++v) lut[v] = uint8_t(255 - v);
  ApplyLUT(lut, bmp, area);
}

void be::SampleNearest(const TBitmap& src, TBitmap& dst, int newWidth, int newHeight) {
  const int bpp = GetPixelLayout(GetPixelFormatCode(src), false).BytesPerPixel;
  // Emptying dst first means the format and palette change converts no old pixels.
  dst.SetSize(0, 0);
  dst.SetPixelFormat(src.PixelFormat());
  if (!src.Palette().empty()) dst.SetPalette(src.Palette());
  dst.SetSize(newWidth, newHeight);
  const double fx = double(src.Width()) / newWidth, fy = double(src.Height()) / newHeight;
  std::vector<int> column(static_cast<size_t>(newWidth));
  // Source byte offsets are computed once per column: source width 10 to newWidth 4 gives fx 2.5
  // and columns 0, 2, 5 and 7, each times bpp.
  for (int c = 0; c < newWidth; ++c) column[size_t(c)] = Trunc(c * fx) * bpp;
  ParallelRowsByPixels(0, newHeight, newWidth, [&](int y0, int y1) {
    for (int r = y0; r < y1; ++r) {
      // Every destination row reads a single source row, Trunc(r * fy).
      const uint8_t* s = src.ScanLine(Trunc(r * fy));
      uint8_t* d = dst.ScanLine(r);
      for (int c = 0; c < newWidth; ++c, d += bpp) std::memcpy(d, s + column[size_t(c)], size_t(bpp));
    }
  });
}

void Tbitmapeditor::ResizeNearest(TBitmap& bmp, int newWidth, int newHeight) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported || bmp.Empty() || newWidth < 1 || newHeight < 1) return;
  if (newWidth == bmp.Width() && newHeight == bmp.Height()) return;
  TBitmap work;
  // The sample goes into a separate bitmap because SampleNearest reads src while it writes dst,
  // and the result is then assigned back.
  be::SampleNearest(bmp, work, newWidth, newHeight);
  bmp.Assign(work);
}

// ---------------------------------------------------------------------------
// Blend modes
// ---------------------------------------------------------------------------

uint8_t Tbitmapeditor::BlendBytes(int a, int b, TBEBlendMode mode, int weight) {
  int r;
  switch (mode) {
    // a is the lower byte and b the upper; with a = b = 128 this gives (32768 + 16384 - 16448) /
    // 255 = 128.
    case 1: r = (2 * a * b + a * a - (2 * a * a * b) / 255) / 255; break;
    case 3: r = (a + b) / 2; break;
    case 4: {
      const int e = a * b / 255;
      // With a = 100 and b = 200: e = 78, then (200 * 222 + 55 * 78) / 255 = 190.
      r = (b * (a + b - e) + (255 - b) * e) / 255;
      break;
    }
    case 5: r = a * b / 255; break;
    case 6: r = 255 - (255 - b) * (255 - a) / 255; break;
    case 7: r = std::abs(a - b); break;
    case 15: r = std::min(a, b); break;
    case 16: r = std::max(a, b); break;
    default: r = b; break;  // 0, and modes this routine is never given
  }
  r = ClampByte(r);
  // A positive weight pulls the result back towards a: weight 255 gives a, and a = 0, r = 255,
  // weight 128 gives 127 * 255 / 255 = 127. A weight of 0 or less leaves the mode's result.
  if (weight > 0) r = ClampByte((a * weight + (255 - weight) * r) / 255);
  return uint8_t(r);
}

namespace {

// Bytes 0..2 of a pixel as red, green, blue.
inline int R(const TbePixel& p) { return p[2]; }
inline int G(const TbePixel& p) { return p[1]; }
inline int B(const TbePixel& p) { return p[0]; }

TbePixel FromFractions(const TbePixel& base, float red, float green, float blue) {
  // Starting from base keeps its fourth byte; only bytes 0 to 2 come from the fractions.
  TbePixel r = base;
  r[2] = Tbitmapeditor::ClampByte(Round(255 * red));
  r[1] = Tbitmapeditor::ClampByte(Round(255 * green));
  r[0] = Tbitmapeditor::ClampByte(Round(255 * blue));
  return r;
}

void Hsl(const TbePixel& p, float& h, float& l, float& s) { RGBToHSL(R(p) / 255.0f, G(p) / 255.0f, B(p) / 255.0f, h, l, s); }

// Y of a with the chroma of r (modes 12 to 14).
TbePixel LumaOfWithChromaOf(const TbePixel& a, const TbePixel& r) {
  float ya, cra, cba, yr, cr, cb;
  RGBToYCbCr(R(a), G(a), B(a), ya, cra, cba);
  RGBToYCbCr(R(r), G(r), B(r), yr, cr, cb);
  int red, green, blue;
  YCbCrToRGB(ya, cr, cb, red, green, blue);
  // out starts as a, so its fourth byte is kept.
  TbePixel out = a;
  out[2] = uint8_t(red);
  out[1] = uint8_t(green);
  out[0] = uint8_t(blue);
  return out;
}

}  // namespace

// A colour becomes the pixel byte order blue, green, red, with 0 in the fourth byte.
TbePixel ColorToBePixel(TColor c) { return TbePixel{{GetBValue(c), GetGValue(c), GetRValue(c), 0}}; }

// Weights 0.3, 0.6 and 0.1 in integer form: (5, 0, 0) gives 15 / 10, a half with odd quotient 1,
// so 2; (1, 0, 0) gives 0.
int BeLuminance(int red, int green, int blue) { return be::RoundDiv(3 * red + 6 * green + blue, 10); }

TbePixel PreserveLuminance(const TbePixel& original, const TbePixel& changed) {
  const int yo = BeLuminance(R(original), G(original), B(original));
  const int yn = BeLuminance(R(changed), G(changed), B(changed));
  TbePixel r = changed;
  // Colour bytes are scaled by yo / (yn + 1), the + 1 keeping a black changed pixel from dividing
  // by zero: yo 100 and yn 49 double byte 40 to 80.
  for (int i = 0; i < 3; ++i) r[i] = Tbitmapeditor::ClampByte(Round(double(changed[i]) * yo / (yn + 1)));
  return r;
}

TbePixel MixSaturationHSV(const TbePixel& a, const TbePixel& b, float x) {
  float ha, sa, va, hb, sb, vb;
  PackedToHSV(ha, sa, va, PackBGR(a[0], a[1], a[2]));
  PackedToHSV(hb, sb, vb, PackBGR(b[0], b[1], b[2]));
  TRGBTriple t{a[0], a[1], a[2]};
  // Hue and value come from b; x weights a's saturation against b's, so 1 gives a's saturation
  // (mode 8) and 0.5 the mean (mode 9).
  HSVToTriple(hb, x * sa + (1 - x) * sb, vb, t);
  TbePixel r = a;
  r[0] = t.rgbtBlue;
  r[1] = t.rgbtGreen;
  r[2] = t.rgbtRed;
  return r;
}

namespace {

// The hue of b and the lightness of a, with the saturation of b or of a.
TbePixel HueOfSecond(const TbePixel& a, const TbePixel& b, bool saturationOfSecond) {
  float ha, la, sa, hb, lb, sb;
  Hsl(a, ha, la, sa);
  Hsl(b, hb, lb, sb);
  float red, green, blue;
  HSLToRGB(hb, la, saturationOfSecond ? sb : sa, red, green, blue);
  return FromFractions(a, red, green, blue);
}

}  // namespace

TbePixel BlendColorHSL(const TbePixel& a, const TbePixel& b) { return HueOfSecond(a, b, true); }

TbePixel BlendHueHSL(const TbePixel& a, const TbePixel& b) { return HueOfSecond(a, b, false); }

TbePixel BlendSoftColorHSL(const TbePixel& a, const TbePixel& b) {
  float ha, la, sa, hb, lb, sb;
  Hsl(a, ha, la, sa);
  Hsl(b, hb, lb, sb);
  // m nears 1 as the saturations agree; o falls to 0 once the lightnesses differ by 2/3 or more,
  // for example la 0.5 and lb 0.9 give o = 0.4.
  const float m = 1 - std::fabs(sb - sa) / 1.2f;
  const float o = std::max(0.0f, 1 - 1.5f * std::fabs(lb - la));
  const float w = o * m;
  float s = sb;
  // The new saturation is capped at 1.4 times a's, and otherwise raised to at least sa * la / 5 *
  // (1 - m / 1.5).
  if (s > 1.4f * sa)
    s = 1.4f * sa;
  else
    s = std::max(s, sa * la / 5 * (1 - m / 1.5f));
  float red, green, blue;
  HSLToRGB(hb, lb, s, red, green, blue);
  const TbePixel x = FromFractions(a, red, green, blue);
  TbePixel r = a;
  // w is a stored single; the mix is computed wide.
  const double wd = w;
  // w is o * m: w 0 keeps a, w 1 takes the recoloured pixel.
  for (int i = 0; i < 3; ++i) r[i] = Tbitmapeditor::ClampByte(Round(a[i] * (1 - wd) + x[i] * wd));
  return r;
}

TbePixel Tbitmapeditor::BlendColors(const TbePixel& a, const TbePixel& b, int byteCount, TBEBlendMode mode,
                                    int weight, const TbeTintWeights& tint) {
  // Clamping keeps every index inside the pixel's four bytes.
  byteCount = std::clamp(byteCount, 0, 4);
  TbePixel r = a;
  if (mode == 2) {
    // Tint overlay: b modulated by the grey of a (per-byte mode 4 with b as
    // the base and the grey as the top).
    // The weights are stored singles; each product is taken exactly.
    int g = 0;
    // g is the tint grey: the sum over byteCount bytes of each byte times its weight, rounded per
    // byte.
    for (int i = 0; i < byteCount; ++i) g += Round(double(a[i]) * double(tint.W[size_t(i)]));
    for (int i = 0; i < byteCount; ++i) {
      const int f = b[i] * g / 255;
      const uint8_t y = ClampByte((g * (b[i] + g - f) + (255 - g) * f) / 255);
      // A positive weight mixes back towards a through BlendBytes' mode 0, which takes y before
      // the mix.
      r[i] = weight > 0 ? BlendBytes(a[i], y, 0, weight) : y;
    }
    return r;
  }
  // Modes 8 to 14 work on the whole pixel's colour, not byte by byte.
  if (mode >= 8 && mode <= 14) {
    TbePixel x;
    switch (mode) {
      case 8: x = MixSaturationHSV(a, b, 1.0f); break;
      case 9: x = MixSaturationHSV(a, b, 0.5f); break;
      case 10: x = BlendColorHSL(a, b); break;
      case 11: x = BlendHueHSL(a, b); break;
      case 12: x = LumaOfWithChromaOf(a, PreserveLuminance(a, b)); break;
      case 13: x = LumaOfWithChromaOf(a, BlendHueHSL(a, b)); break;
      default: x = LumaOfWithChromaOf(a, BlendSoftColorHSL(a, b)); break;
    }
    // The routine gives all three colour bytes whatever byteCount is; only
    // the weight's mix goes by byteCount.
    for (int i = 0; i < 3; ++i) r[i] = x[i];
    if (weight > 0)
      for (int i = 0; i < std::min(byteCount, 3); ++i) r[i] = BlendBytes(a[i], x[i], 0, weight);
    return r;
  }
  // Other modes go byte by byte over byteCount bytes; the bytes after these stay as in a.
  for (int i = 0; i < byteCount; ++i) r[i] = BlendBytes(a[i], b[i], mode, weight);
  return r;
}

namespace {

// The process's tint weights. Only the main thread sets them, between
// operations; the row bands of an operation only read them.
std::array<std::atomic<float>, 4>& TintWeightStore() {
  // The store starts at the kTintWeightsW1 weights until SetTintWeights is first called.
  static std::array<std::atomic<float>, 4> store{kTintWeightsW1.W[0], kTintWeightsW1.W[1], kTintWeightsW1.W[2],
                                                 kTintWeightsW1.W[3]};
  return store;
}

}  // namespace

TbeTintWeights CurrentTintWeights() {
  TbeTintWeights t;
  // Each weight is loaded on its own, relaxed; this holds because writes happen only between
  // operations.
  for (size_t i = 0; i < 4; ++i) t.W[i] = TintWeightStore()[i].load(std::memory_order_relaxed);
  return t;
}

TbeTintWeights Tbitmapeditor::SetTintWeights(TColor colour) {
  // x is blue / (blue + red), with max(1) giving x = 0 when both are 0: pure blue gives the W1
  // weights, pure red the W2 weights, equal red and blue halfway.
  const int red = GetRValue(colour), blue = GetBValue(colour);
  // x is kept as a single; each weight is computed wide and rounded to
  // single once, when stored.
  const double x = float(double(blue) / double(std::max(1, blue + red)));
  TbeTintWeights t;
  for (size_t i = 0; i < 4; ++i) {
    t.W[i] = float(x * double(kTintWeightsW1.W[i]) + (1 - x) * double(kTintWeightsW2.W[i]));
    // The stored weights are what CurrentTintWeights gives later; the return value is the same
    // set.
    TintWeightStore()[i].store(t.W[i], std::memory_order_relaxed);
  }
  return t;
}
