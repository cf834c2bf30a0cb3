// Drawing layers and bitmaps over pictures in a blend mode: 32-bit layers,
// side-by-side layers, merging two 32-bit layers, plain and clipped bitmap
// blends, the hue-weighted blend and the effect dialogs' applying methods.
#include <vector>

#include "pixel/blend_modes.h"
#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"

using namespace pixel;

namespace {

// Modes that layer drawing reads from the shared tables.
constexpr bool IsTableMode(int mode) { return (mode >= 1 && mode <= 4) || mode == 6 || (mode >= 10 && mode <= 14); }

// The blended colour of one layer pixel over one picture pixel, at
// transparency 0. Channel order of the pointers: blue, green, red.
struct LayerBlender {
  Tmypix& pix;
  int mode;
  const tblendarray* table;  // set for the table modes

  inline void Blend(const uint8_t* top, const uint8_t* base, int& r, int& g, int& b) const {
    if (mode == 0) {
      r = top[2], g = top[1], b = top[0];
    } else if (table) {
      r = (*table)[base[2]][top[2]];
      g = (*table)[base[1]][top[1]];
      b = (*table)[base[0]][top[0]];
    } else {
      r = top[2], g = top[1], b = top[0];
      pix.BlendPixel(mode, 0, top[2], top[1], top[0], base[2], base[1], base[0], r, g, b);
    }
  }
};

// The base's weight w pulls the blended channel c back toward the base.
inline uint8_t WeightTowardBase(int base, int c, double w) { return w > 0 ? ClampByte(Round((base - c) * w + c)) : ClampByte(c); }

// Blends top over base in place with BlendPixel at a transparency percent.
inline void BlendPixelInto(Tmypix& pix, int mode, int transparency, const uint8_t* top, uint8_t* base) {
  int r = top[2], g = top[1], b = top[0];
  pix.BlendPixel(mode, transparency, top[2], top[1], top[0], base[2], base[1], base[0], r, g, b);
  base[0] = ClampByte(b);
  base[1] = ClampByte(g);
  base[2] = ClampByte(r);
}

// Runs row(y) for the rows of the area: in bands on all cores when the
// source is another picture (each pixel then reads only its own source
// pixel), in order when a picture is blended onto itself.
template <class Row>
void BlendRows(const TBitmap& source, const TBitmap& picture, const TRect& area, Row&& row) {
  if (&source == &picture) {
    for (int y = area.Top; y < area.Bottom; ++y) row(y);
    return;
  }
  ParallelRowsByPixels(area.Top, area.Bottom, area.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) row(y);
  });
}

// A layer pixel's colour lies at x * bpp of its row and its transparency
// byte at x * bpp + alphaOffset (the 4th byte, or the red byte of the
// side-by-side right half).
void DrawLayerPixels(Tmypix& pix, TBitmap& picture, const TBitmap& layer, int layerWidth, int bpp, int alphaOffset,
                     int transparencyPercent, int x0, int y0, int mode, bool usePixelTransparency) {
  if (!usePixelTransparency) mode = 0;
  const int pbpp = EnsureColorFormat(picture);
  const TRect area = IntersectRect(Bounds(x0, y0, layerWidth, layer.Height()),
                                   TRect{0, 0, picture.Width(), picture.Height()});
  if (area.IsEmpty()) return;

  tblendarray local;
  const tblendarray* table = nullptr;
  if (IsTableMode(mode)) {
    table = &BlendTables[mode];
    if (table->Empty()) {  // drawing before start-up built the tables: same values, built here
      pix.MakeBlendTable(mode, local);
      table = &local;
    }
  }
  const LayerBlender blender{pix, mode, table};

  const double p = transparencyPercent / 100.0;
  double weight[256];
  for (int t = 0; t < 256; ++t) weight[t] = usePixelTransparency ? p + (1 - p) * t / 255 : p;

  BlendRows(layer, picture, area, [&](int y) {
    const uint8_t* src = layer.ScanLine(y - y0);
    uint8_t* dst = picture.ScanLine(y) + size_t(area.Left) * pbpp;
    for (int x = area.Left; x < area.Right; ++x, dst += pbpp) {
      const uint8_t* top = src + size_t(x - x0) * bpp;
      const int t = top[alphaOffset];
      if (t == 255) continue;
      int r, g, b;
      blender.Blend(top, dst, r, g, b);
      const double w = weight[t];
      dst[0] = WeightTowardBase(dst[0], b, w);
      dst[1] = WeightTowardBase(dst[1], g, w);
      dst[2] = WeightTowardBase(dst[2], r, w);
    }
  });
  picture.Changed();
}

}  // namespace

void Tmypix::DrawLayer(TBitmap& picture, const TBitmap& layer, int transparencyPercent, int x, int y,
                       TPixelBlendMode mode, bool usePixelTransparency) {
  if (layer.PixelFormat() != pf32bit) {
    TBitmap copy;  // a layer without a 4th byte is opaque
    copy.Assign(layer);
    copy.SetPixelFormat(pf32bit);
    DrawLayerPixels(*this, picture, copy, copy.Width(), 4, 3, transparencyPercent, x, y, mode, usePixelTransparency);
    return;
  }
  DrawLayerPixels(*this, picture, layer, layer.Width(), 4, 3, transparencyPercent, x, y, mode, usePixelTransparency);
}

void Tmypix::DrawSideBySideLayer(TBitmap& picture, const TBitmap& layer, int transparencyPercent, int x, int y,
                                 TPixelBlendMode mode, bool usePixelTransparency) {
  const int bpp = ColorBytesPerPixel(layer);
  if (bpp == 0) {
    TBitmap copy;
    CopyAs24(layer, copy);
    DrawSideBySideLayer(picture, copy, transparencyPercent, x, y, mode, usePixelTransparency);
    return;
  }
  const int w = layer.Width() / 2;
  DrawLayerPixels(*this, picture, layer, w, bpp, w * bpp + 2, transparencyPercent, x, y, mode, usePixelTransparency);
}

void Tmypix::MergeLayers32(TBitmap& target, const TBitmap& source, int targetX, int targetY, int sourceX, int sourceY,
                           int opacityPercent, TPixelBlendMode mode) {
  if (source.PixelFormat() != pf32bit) {
    TBitmap copy;
    copy.Assign(source);
    copy.SetPixelFormat(pf32bit);
    MergeLayers32(target, copy, targetX, targetY, sourceX, sourceY, opacityPercent, mode);
    return;
  }
  if (target.PixelFormat() != pf32bit) target.SetPixelFormat(pf32bit);
  const int dx = sourceX - targetX, dy = sourceY - targetY;
  const TRect area = IntersectRect(Bounds(dx, dy, source.Width(), source.Height()),
                                   TRect{0, 0, target.Width(), target.Height()});
  if (area.IsEmpty()) return;

  // The source's transparency in percent, for each value of its 4th byte.
  const float q = float(100 - opacityPercent) / 100.0f;
  int percent[256];
  for (int s = 0; s < 256; ++s) {
    const int k0 = Round(s / 2.55);
    percent[s] = Round(100.0 * q + (1.0 - q) * k0);
  }

  BlendRows(source, target, area, [&](int y) {
    const uint8_t* src = source.ScanLine(y - dy) + size_t(area.Left - dx) * 4;
    uint8_t* dst = target.ScanLine(y) + size_t(area.Left) * 4;
    for (int x = area.Left; x < area.Right; ++x, src += 4, dst += 4) {
      const int s = src[3], d = dst[3], k = percent[s];
      if (d < 255) {
        BlendPixelInto(*this, mode, k, src, dst);
      } else {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
      dst[3] = d == 0 ? 0 : ClampByte((d * k + (100 - k) * s) / 100);
    }
  });
  target.Changed();
}

namespace {

// Blends source pixel (x - ox, y - oy) into every picture pixel of area.
void BlendArea(Tmypix& pix, int mode, const TBitmap& source, TBitmap& picture, int ox, int oy, TRect area,
               int transparency) {
  const int pbpp = EnsureColorFormat(picture);
  area = IntersectRect(area, IntersectRect(Bounds(ox, oy, source.Width(), source.Height()),
                                           TRect{0, 0, picture.Width(), picture.Height()}));
  if (area.IsEmpty()) return;
  TBitmap converted;
  const TBitmap* src = &source;
  if (ColorBytesPerPixel(source) == 0) {
    CopyAs24(source, converted);
    src = &converted;
  }
  const int sbpp = ColorBytesPerPixel(*src);
  BlendRows(*src, picture, area, [&](int y) {
    const uint8_t* s = src->ScanLine(y - oy) + size_t(area.Left - ox) * sbpp;
    uint8_t* d = picture.ScanLine(y) + size_t(area.Left) * pbpp;
    for (int x = area.Left; x < area.Right; ++x, s += sbpp, d += pbpp) BlendPixelInto(pix, mode, transparency, s, d);
  });
  picture.Changed();
}

}  // namespace

void Tmypix::BlendBitmap(TPixelBlendMode mode, const TBitmap& source, TBitmap& picture, int x, int y,
                         int transparencyPercent) {
  BlendArea(*this, mode, source, picture, x, y, Bounds(x, y, source.Width(), source.Height()), transparencyPercent);
}

void Tmypix::BlendBitmapClipped(TPixelBlendMode mode, const TBitmap& source, TBitmap& picture, int offsetX,
                                int offsetY, int clipLeft, int clipTop, int clipRight, int clipBottom,
                                double transparencyFraction) {
  BlendArea(*this, mode, source, picture, offsetX, offsetY, {clipLeft, clipTop, clipRight, clipBottom},
            Round(transparencyFraction * 100));
}

void Tmypix::BlendBitmapByHue(TPixelBlendMode mode, const TBitmap& processed, TBitmap& picture, const TRect& rect,
                              int offsetX, int offsetY, double tolerance, double hue, double saturation) {
  const int pbpp = EnsureColorFormat(picture);
  TRect area = IntersectRect(rect, Bounds(offsetX, offsetY, processed.Width(), processed.Height()));
  area = ClipToBitmap(area, picture);
  if (area.IsEmpty()) return;
  TBitmap converted;
  const TBitmap* src = &processed;
  if (ColorBytesPerPixel(processed) == 0) {
    CopyAs24(processed, converted);
    src = &converted;
  }
  const int sbpp = ColorBytesPerPixel(*src);
  BlendRows(*src, picture, area, [&](int y) {
    const uint8_t* s = src->ScanLine(y - offsetY) + size_t(area.Left - offsetX) * sbpp;
    uint8_t* d = picture.ScanLine(y) + size_t(area.Left) * pbpp;
    for (int x = area.Left; x < area.Right; ++x, s += sbpp, d += pbpp) {
      // The saturation factor is not used here: only the hue window weighs.
      const double w = HueSelectivityWeight(d[2], d[1], d[0], hue, saturation, tolerance, false);
      BlendPixelInto(*this, mode, Round((1 - w) * 100), s, d);
    }
  });
  picture.Changed();
}

void Tmypix::ApplyMethodUniform(TPixelBlendMode mode, const TBitmap& filtered, TBitmap& picture, int left, int top,
                                int right, int bottom, int percent) {
  const int pbpp = EnsureColorFormat(picture);
  TRect area{std::max(left, 0), std::max(top, 0), std::min(right, filtered.Width()),
             std::min(bottom, filtered.Height())};
  area = ClipToBitmap(area, picture);
  if (area.IsEmpty()) return;
  TBitmap converted;
  const TBitmap* src = &filtered;
  if (ColorBytesPerPixel(filtered) == 0) {
    CopyAs24(filtered, converted);
    src = &converted;
  }
  const int sbpp = ColorBytesPerPixel(*src);
  for (int y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* s = src->ScanLine(y) + size_t(area.Left) * sbpp;
    uint8_t* d = picture.ScanLine(y) + size_t(area.Left) * pbpp;
    for (int x = area.Left; x < area.Right; ++x, s += sbpp, d += pbpp) {
      if (mode < 0) {  // "Dissolve"
        if (Random(100) < 100 - percent) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
      } else {
        BlendPixelInto(*this, mode, percent, s, d);
      }
    }
  }
  picture.Changed();
}
