// Blending whole pictures or a colour into a picture with the bitmap
// editor's blend modes, the colour and negative variations built on them,
// and the text watermark.
#include <algorithm>
#include <cstring>

#include "pixel/be_mask.h"
#include "pixel/be_walk.h"
#include "pixel/bitmap_editor.h"
#include "platform/canvas.h"

namespace {

// Draws src (same format) into dest at (x, y), clipped; all bytes copied.
void DrawSameFormat(TBitmap& dest, int x, int y, const TBitmap& src) {
  const int bpp = GetPixelLayout(GetPixelFormatCode(src), false).BytesPerPixel;
  const TRect r = IntersectRect(Bounds(x, y, src.Width(), src.Height()), {0, 0, dest.Width(), dest.Height()});
  if (r.IsEmpty() || bpp == 0 || dest.PixelFormat() != src.PixelFormat()) return;
  for (int ty = r.Top; ty < r.Bottom; ++ty)
    std::memcpy(dest.ScanLine(ty) + size_t(r.Left) * bpp, src.ScanLine(ty - y) + size_t(r.Left - x) * bpp,
                size_t(r.Width()) * bpp);
  dest.Changed();
}

// The share of the picture kept, 255 - opacity. An opacity below 0
// extrapolates away from the top; past a million every changed byte is
// already held at 0 or 255, and bounding there keeps the products in an int.
int BlendWeight(int opacity) { return 255 - std::max(opacity, -1000000); }

}  // namespace

void Tbitmapeditor::BlendBitmap(const TBitmap& top, TBitmap& dest, TPoint pos, const TRect& rect, int opacity,
                                TBEBlendMode mode) {
  if (top.PixelFormat() != dest.PixelFormat() || top.Empty()) return;
  be::TWalk w;
  if (!be::Prepare(dest, WholeArea(dest), false, w)) return;
  // The overlap of the rectangle and the placed top picture, kept inside Dest.
  const int x0 = std::max({rect.Left, pos.X, 0});
  const int x1 = std::min({rect.Right - 1, pos.X + top.Width() - 1, dest.Width() - 1});
  const int y0 = std::max({rect.Top, pos.Y, 0});
  const int y1 = std::min({rect.Bottom - 1, pos.Y + top.Height() - 1, dest.Height() - 1});
  // Rows whose overlap has no column are still walked: the progress reports
  // go by rows.
  const int bpp = w.L.BytesPerPixel, weight = BlendWeight(opacity);
  const TbeTintWeights tint = CurrentTintWeights();
  WalkRows(y0, y1, std::max(x1 - x0 + 1, 0), [&](int r0, int r1) {
    for (int y = r0; y < r1 && x0 <= x1; ++y) {
      uint8_t* d = dest.ScanLine(y) + size_t(x0) * bpp;
      const uint8_t* t = top.ScanLine(y - pos.Y) + size_t(x0 - pos.X) * bpp;
      for (int x = x0; x <= x1; ++x, d += bpp, t += bpp) {
        if (mode == 2) {
          // Hue and value of the top with the saturation of the base, tinted.
          const TbePixel dp = be::LoadPixel(d, bpp);
          const TbePixel tp = MixSaturationHSV(dp, be::LoadPixel(t, bpp), 1.0f);
          be::StorePixel(d, BlendColors(dp, tp, bpp, 2, weight, tint), bpp);
        } else if (IsWholePixelMode(mode)) {
          be::StorePixel(d, BlendColors(be::LoadPixel(d, bpp), be::LoadPixel(t, bpp), bpp, mode, weight), bpp);
        } else {
          for (int i = 0; i < bpp; ++i) d[i] = BlendBytes(d[i], t[i], mode, weight);
        }
      }
    }
  });
  dest.Changed();
}

void Tbitmapeditor::BlendColor(TBitmap& bmp, const TbeArea& area, TBEBlendMode mode, int opacity, TColor colour) {
  if (opacity == 0) return;
  const TbePixel c = ColorToBePixel(colour);
  const int weight = BlendWeight(opacity);
  if (!IsWholePixelMode(mode)) {
    // Byte by byte: one table per byte position.
    std::array<TbeLUT, 4> luts;
    for (int i = 0; i < 4; ++i)
      for (int v = 0; v < 256; ++v) luts[size_t(i)][size_t(v)] = BlendBytes(v, c[i], mode, weight);
    const TbePixelLayout l = GetPixelLayout(GetPixelFormatCode(bmp), true);
    ApplyCombinedLUTs(bmp, area, {&luts[0], &luts[1], &luts[2], &luts[3]}, l.LastByte);
    return;
  }
  BlendColorPixels(bmp, area, c, mode, weight, CurrentTintWeights());
}

void Tbitmapeditor::TintWithColor(TBitmap& bmp, const TbeArea& area, int opacity, TColor colour) {
  if (opacity == 0) return;
  // The colour's weights stay set for every later mode-2 blend, also when
  // this picture cannot be tinted.
  BlendColorPixels(bmp, area, ColorToBePixel(colour), 2, BlendWeight(opacity), SetTintWeights(colour));
}

void Tbitmapeditor::BlendColorPixels(TBitmap& bmp, const TbeArea& area, const TbePixel& colour, TBEBlendMode mode,
                                     int weight, const TbeTintWeights& tint) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  const int bpp = w.L.BytesPerPixel, n = w.L.LastByte + 1, width = w.Width();
  WalkRows(w.A.Top, w.A.Bottom, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp)
        be::StorePixel(p, BlendColors(be::LoadPixel(p, bpp), colour, bpp, mode, weight, tint), n);
    }
  });
  bmp.Changed();
}

namespace {

// Steps shared by the two variations: c is the area of the picture, g a copy
// whose bright parts are made negative through their own brightness.
struct TVariationStart {
  TBitmap C, G;
  TbeArea Local;
  TBEMask Mask;
};

bool StartVariation(Tbitmapeditor& ed, const TBitmap& bmp, const TbeArea& area, TVariationStart& v) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w) || w.Empty()) return false;
  CopyAreaToBitmap(v.C, bmp, w.A);
  v.G.Assign(v.C);
  v.Local = {0, 0, v.C.Width(), v.C.Height()};
  v.Mask.MakeFromBrightness(v.G, 0);
  ed.Invert(v.C, v.Local);
  v.Mask.MergeThroughMask(v.G, v.C, false, 0, 255);
  return true;
}

}  // namespace

void Tbitmapeditor::ColorVariation(TBitmap& bmp, const TbeArea& area, TBEBlendMode mode, int opacity,
                                   TColor colour) {
  TVariationStart v;
  if (!StartVariation(*this, bmp, area, v)) return;
  int mean = 0, high = 255, low = 0;
  GetLuminanceLevels(v.G, v.Local, mean, high, low);
  StretchLuminance(v.G, v.Local, low, high);
  BlendColor(v.G, v.Local, mode, 255, colour);
  // The darker of itself and the original, at the given opacity.
  const TbeArea a = ClipAreaToBitmap(area, bmp.Width(), bmp.Height());
  CopyAreaToBitmap(v.C, bmp, a);
  BlendBitmap(v.C, v.G, {0, 0}, {0, 0, v.C.Width(), v.C.Height()}, opacity, 15);
  DrawSameFormat(bmp, a.Left, a.Top, v.G);
}

void Tbitmapeditor::NegativeVariations(TBitmap& bmp, const TbeArea& area, TBEBlendMode mode, int opacity,
                                       TColor colour) {
  TVariationStart v;
  if (!StartVariation(*this, bmp, area, v)) return;
  int mean = 0, high = 255, low = 0;
  GetLuminanceLevels(v.G, v.Local, mean, high, low);
  StretchLuminance(v.G, v.Local, low, std::min(255, Round(high * 1.05)));
  const TbeArea a = ClipAreaToBitmap(area, bmp.Width(), bmp.Height());
  // The contours of the negative take the lightly coloured original.
  CopyAreaToBitmap(v.C, bmp, a);
  TBEMask contours;
  contours.MakeContourMask(v.G, 0);
  BlendColor(v.C, v.Local, mode, 50, colour);
  contours.MergeThroughMask(v.G, v.C, false, 0, 255);
  CopyAreaToBitmap(v.C, bmp, a);
  BlendBitmap(v.C, v.G, {0, 0}, {0, 0, v.C.Width(), v.C.Height()}, opacity, 12);
  ApplyCurve(v.G, v.Local, {}, {}, {}, {{0, 0}, {115.5882, 97.3636}, {186.1765, 153.9273}, {255, 255}});
  DrawSameFormat(bmp, a.Left, a.Top, v.G);
}

void Tbitmapeditor::DrawTextWatermark(TBitmap& bmp, TPoint pos, int transparency, int style, const TFont& font,
                                      const std::string& text) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported || bmp.Empty()) return;
  // The font's colour gives the tone amounts of style 2; the text itself is
  // drawn white on black so that its brightness is its shape.
  const TColor colour = font.Color;
  const int chans[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
  const int m = (chans[0] + chans[1] + chans[2]) / 3;
  std::array<int, 4> amounts{};
  for (int i = 0; i < 3; ++i) {
    const int d = chans[i] - m;
    amounts[size_t(i)] = d < 0 ? std::max(Round(0.55 * d) + 90, -255) : std::min(255, d + 90);
  }
  TBitmap t;
  t.SetPixelFormat(bmp.PixelFormat());
  t.Canvas().Font = font;
  t.Canvas().Font.Color = clWhite;
  const int tw = t.Canvas().TextWidth(text), th = t.Canvas().TextHeight(text);
  const int w = t.Canvas().TextWidth(text + " "), h = Round(th * 1.06);
  if (w < 1 || h < 1) return;
  t.SetSize(w, h);
  t.Canvas().Brush.Style = bsSolid;
  t.Canvas().Brush.Color = clBlack;
  t.Canvas().FillRect({0, 0, w, h});
  t.Canvas().Brush.Style = bsClear;
  t.Canvas().TextOut((w - tw) / 2, (h - th) / 2, text);

  // The picture under the block.
  TBitmap back;
  back.SetPixelFormat(bmp.PixelFormat());
  if (!bmp.Palette().empty()) back.SetPalette(bmp.Palette());
  back.SetSize(w, h);
  back.Canvas().CopyRect({0, 0, w, h}, bmp, Bounds(pos.X, pos.Y, w, h));

  TBEMask mask;
  mask.MakeFromBrightness(t, 0);
  const TbeArea whole{0, 0, w, h};
  switch (style) {
    case 0: BlendColor(t, whole, 0, 255, colour); break;
    case 1:
      t.Assign(back);
      ApplyToneFormula(t, whole, 95, 3);
      break;
    case 2:
      t.Assign(back);
      ApplyToneFormulaChannels(t, whole, 0, amounts);
      BlendColor(t, whole, 0, 78, colour);
      TintWithColor(t, whole, 255, colour);
      break;
    case 3:
      t.Assign(back);
      Invert(t, whole);
      break;
    default: break;  // white text on black
  }
  mask.MergeThroughMask(back, t, false, 0, 255);
  BlendBitmap(back, bmp, pos, {0, 0, bmp.Width(), bmp.Height()}, 255 - Round(transparency * 2.55), 0);
}
