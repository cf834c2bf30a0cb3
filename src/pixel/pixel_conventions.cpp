// The pixel library's shared conventions: the shared instance, block copies
// and fills on row pointers, the small operations every module uses, the grey
// palette, the checkerboard and the general 3 x 3 convolution.
#include "pixel/pixel_conventions.h"

#include <vector>

#include "pixel/pixlib.h"
#include "platform/canvas.h"

Tmypix* PixelLib = nullptr;

Tmypix& Pix() {
  static Tmypix local;
  return PixelLib ? *PixelLib : local;
}

namespace pixel {

void DrawBitmapAt(TBitmap& target, int x, int y, const TBitmap& source) {
  const int tb = ColorBytesPerPixel(target), sb = ColorBytesPerPixel(source);
  if (tb == 0 || sb == 0 || target.Canvas().CopyMode != cmSrcCopy) {
    target.Canvas().Draw(x, y, source);
    return;
  }
  const TRect area = IntersectRect(Bounds(x, y, source.Width(), source.Height()),
                                   TRect{0, 0, target.Width(), target.Height()});
  if (area.IsEmpty()) return;
  for (int ty = area.Top; ty < area.Bottom; ++ty) {
    const uint8_t* s = source.ScanLine(ty - y) + size_t(area.Left - x) * sb;
    uint8_t* d = target.ScanLine(ty) + size_t(area.Left) * tb;
    const int n = area.Width();
    if (tb == sb) {
      std::memcpy(d, s, size_t(n) * tb);
    } else {
      for (int i = 0; i < n; ++i, s += sb, d += tb) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (tb == 4) d[3] = 0;  // a 24-bit source is opaque
      }
    }
  }
  target.Changed();
}

void FillRectColor(TBitmap& bmp, const TRect& r, TColor color) {
  const int bpp = ColorBytesPerPixel(bmp);
  if (bpp == 0) {
    TBrush saved = bmp.Canvas().Brush;
    bmp.Canvas().Brush.Color = color;
    bmp.Canvas().Brush.Style = bsSolid;
    bmp.Canvas().FillRect(r);
    bmp.Canvas().Brush = saved;
    return;
  }
  const TRect area = ClipToBitmap(r, bmp);
  if (area.IsEmpty()) return;
  const uint8_t b = GetBValue(color), g = GetGValue(color), rr = GetRValue(color);
  for (int y = area.Top; y < area.Bottom; ++y) {
    uint8_t* p = bmp.ScanLine(y) + size_t(area.Left) * bpp;
    for (int x = area.Left; x < area.Right; ++x, p += bpp) {
      p[0] = b;
      p[1] = g;
      p[2] = rr;
      if (bpp == 4) p[3] = 0;
    }
  }
  bmp.Changed();
}

void CopyAs24(const TBitmap& source, TBitmap& copy) {
  copy.Assign(source);
  copy.SetPixelFormat(pf24bit);
}

// One output channel of the 3 x 3 convolution: the weighted sum divided with
// truncation toward zero, clamped.
static inline uint8_t ConvolveChannel(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                      const std::array<int, 9>& k, int divisor) {
  const int sum = k[0] * up[-3] + k[1] * up[0] + k[2] * up[3] + k[3] * mid[-3] + k[4] * mid[0] + k[5] * mid[3] +
                  k[6] * down[-3] + k[7] * down[0] + k[8] * down[3];
  return ClampByte(sum / divisor);
}

// The 3 x 3 convolution of r (columns inside the picture) read from src,
// then the border copies.
void ConvolveRect(TBitmap& bmp, const TBitmap& src, const TRect& r, const std::array<int, 9>& k, int d);

}  // namespace pixel

using namespace pixel;

void Tmypix::ResetBitmap24(TBitmap& bmp) {
  bmp.Assign(TBitmap());  // nothing: size, palette and pixels go
  bmp.SetPixelFormat(pf24bit);
}

void Tmypix::ClearAlphaRect(TBitmap& bmp, int left, int top, int right, int bottom) {
  if (bmp.PixelFormat() != pf32bit) return;
  // Columns are kept inside the row (beyond it lies other memory); a row
  // outside the bitmap raises the bitmap's exception, after the rows before it.
  const int l = std::max(left, 0), r = std::min(right, bmp.Width());
  WalkRows(bmp, top, bottom, l < r, [&](uint8_t* row) {
    for (int x = l; x < r; ++x) row[size_t(x) * 4 + 3] = 0;
  });
}

void Tmypix::MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue, TRGBTriple& triple) {
  triple.rgbtRed = red;
  triple.rgbtGreen = green;
  triple.rgbtBlue = blue;
}

void Tmypix::ClampRGB(int& red, int& green, int& blue) {
  red = ClampByte(red);
  green = ClampByte(green);
  blue = ClampByte(blue);
}

int Tmypix::KernelSum3x3(const std::array<int, 9>& k, const std::array<uint8_t, 9>& p, int divisor) {
  if (divisor == 0) divisor = 1;  // a zero divisor would divide by zero: take the plain sum
  int64_t sum = 0;
  for (int i = 0; i < 9; ++i) sum += int64_t(k[i]) * p[i];
  return ClampByte(Round(double(sum) / divisor));
}

void Tmypix::MakeLevelsTable(int low, int high, std::array<int, 256>& table) {
  const int d = high == low ? 1 : high - low;
  for (int i = 0; i < 256; ++i) table[i] = Round(double(i - low) * 255 / d);
}

void Tmypix::SetGrayPalette(TBitmap& bmp) {
  std::vector<TRGBQuad> pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  bmp.SetPalette(pal);  // only palette formats take it
}

void Tmypix::GrayToRGB24(TBitmap& bmp) {
  TBitmap out(bmp.Width(), bmp.Height(), pf24bit);
  if (bmp.PixelFormat() == pf8bit) {
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* s = bmp.ScanLine(y);
      uint8_t* d = out.ScanLine(y);
      for (int x = 0; x < bmp.Width(); ++x, d += 3) d[0] = d[1] = d[2] = s[x];
    }
  } else {
    // Not a byte-per-pixel picture: its grey is its red channel.
    TBitmap copy;
    CopyAs24(bmp, copy);
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* s = copy.ScanLine(y);
      uint8_t* d = out.ScanLine(y);
      for (int x = 0; x < bmp.Width(); ++x, d += 3, s += 3) d[0] = d[1] = d[2] = s[2];
    }
  }
  bmp.Assign(out);
}

void Tmypix::ToGrayMask8(TBitmap& bmp) {
  bmp.SetPixelFormat(pf24bit);
  TBitmap out(bmp.Width(), bmp.Height(), pf8bit);
  SetGrayPalette(out);
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* s = bmp.ScanLine(y);
    uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, s += 3) d[x] = uint8_t((s[0] + s[1] + s[2]) / 3);
  }
  bmp.Assign(out);
}

void Tmypix::DrawCheckerboard(TBitmap& bmp, int left, int top, int right, int bottom) {
  const int s = std::max(1, Round(std::min(right - left, bottom - top) / 10.0));
  // Only the brush colour changes: the squares are filled with the caller's brush style.
  TCanvas& canvas = bmp.Canvas();
  canvas.Brush.Color = 0x808080;
  int band = 0;
  for (int by = top; by < bottom; by += s, ++band) {
    for (int bx = left + (band % 2 == 1 ? s : 0); bx < right; bx += 2 * s) canvas.FillRect({bx, by, bx + s, by + s});
  }
}

void Tmypix::Convolve3x3(TBitmap& bmp, int left, int top, int right, int bottom, const std::array<int, 9>& k,
                         uint16_t divisor) {
  bmp.SetPixelFormat(pf24bit);
  if (left >= right || top >= bottom) return;
  // Columns are kept inside the rows (beyond them lies other memory); rows
  // are not narrowed: a row outside the bitmap raises the bitmap's exception.
  const TRect r{std::max(left, 0), top, std::min(right, bmp.Width()), bottom};
  const int d = divisor == 0 ? 1 : divisor;  // a zero divisor would divide by zero
  TBitmap src;
  src.Assign(bmp);
  try {
    ConvolveRect(bmp, src, r, k, d);
  } catch (...) {
    bmp.Changed();  // what was written before the failing row stays
    throw;
  }
  bmp.Changed();
}

namespace pixel {

void ConvolveRect(TBitmap& bmp, const TBitmap& src, const TRect& r, const std::array<int, 9>& k, int d) {
  for (int y = r.Top + 1; y <= r.Bottom - 2; ++y) {
    const uint8_t* up = src.ScanLine(y - 1);
    const uint8_t* mid = src.ScanLine(y);
    const uint8_t* down = src.ScanLine(y + 1);
    uint8_t* out = bmp.ScanLine(y);
    for (int x = r.Left + 1; x <= r.Right - 2; ++x) {
      const size_t o = size_t(x) * 3;
      for (int c = 0; c < 3; ++c) out[o + c] = ConvolveChannel(up + o + c, mid + o + c, down + o + c, k, d);
    }
  }
  // Border pixels take a copy of their inner neighbour: the outer columns
  // first, then the outer rows, each across the rectangle. A rectangle one
  // pixel wide (or high) takes the neighbour after it and then the one before
  // it; a neighbour beyond the picture is not read. A row of the rectangle
  // outside the picture raises the bitmap's exception.
  const int w = bmp.Width();
  const bool columns = r.Left < r.Right;
  for (int y = r.Top; y < r.Bottom; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    if (!columns) continue;
    if (r.Left + 1 < w) std::memcpy(row + size_t(r.Left) * 3, row + size_t(r.Left + 1) * 3, 3);
    if (r.Right - 2 >= 0) std::memcpy(row + size_t(r.Right - 1) * 3, row + size_t(r.Right - 2) * 3, 3);
  }
  // The rectangle's rows were all reached above; only a neighbour row beyond
  // the picture (a one-row rectangle on its first or last row) is skipped.
  const size_t span = size_t(std::max(r.Right - r.Left, 0)) * 3;
  const size_t from = size_t(std::min(r.Left, w)) * 3;
  const int h = bmp.Height();
  if (r.Top + 1 < h) std::memmove(bmp.ScanLine(r.Top) + from, bmp.ScanLine(r.Top + 1) + from, span);
  if (r.Bottom - 2 >= 0) std::memmove(bmp.ScanLine(r.Bottom - 1) + from, bmp.ScanLine(r.Bottom - 2) + from, span);
}

}  // namespace pixel
