// Geometric housekeeping: bilinear and nearest-neighbour scaling in integer
// fixed point, fitting into a preview, scaled part copies, content bounds,
// cropping, canvas size, borders, frame bands, texture tiling and offset
// rectangle copies.
#include "pixel/resize_crop.h"

#include <vector>

#include "pixel/blend_modes.h"
#include "pixel/pixel_conventions.h"
#include "platform/canvas.h"
#include "platform/parallel.h"

using namespace pixel;

namespace {

// ---- Bilinear sampling in 15-bit fixed point (32768 stands for 1) --------

constexpr uint32_t kOne = 32768;

struct BilinearWeights {
  uint32_t tl, tr, bl, br;  // add up to exactly 32768
};

inline BilinearWeights WeightsAt(uint32_t fx, uint32_t fy) {
  BilinearWeights w;
  w.tr = (fx * (kOne - fy)) >> 15;
  w.tl = (kOne - fy) - w.tr;
  w.br = (fx * fy) >> 15;
  w.bl = fy - w.br;
  return w;
}

inline uint8_t BilinearChannel(const BilinearWeights& w, uint32_t TL, uint32_t TR, uint32_t BL, uint32_t BR) {
  return uint8_t((w.tl * TL + w.tr * TR + w.bl * BL + w.br * BR) >> 15);
}

// Where one destination row or column samples: index, neighbour, fraction.
struct Sample {
  int i0, i1;
  uint32_t f;
};

std::vector<Sample> SamplePositions(int sourceSize, int destSize) {
  const uint64_t step = uint64_t(sourceSize - 1) * kOne / uint64_t(destSize);
  std::vector<Sample> s(destSize);
  for (int j = 0; j < destSize; ++j) {
    const uint64_t pos = uint64_t(j) * step;
    const int i0 = int(pos >> 15);
    s[j] = {i0, i0 + 1 < sourceSize ? i0 + 1 : i0, uint32_t(pos & (kOne - 1))};
  }
  return s;
}

// Scales a region of sw x sh pixels, whose row i rowOf(i) gives with
// SrcBpp bytes a pixel, into dw x dh pixels whose row i outOf(i) gives
// (DstBpp bytes, the first DstBpp bytes of each source pixel).
template <int SrcBpp, int DstBpp, class RowOf, class OutOf>
void BilinearScaleRows(RowOf rowOf, int sw, int sh, OutOf outOf, int dw, int dh) {
  const std::vector<Sample> cols = SamplePositions(sw, dw);
  const std::vector<Sample> rows = SamplePositions(sh, dh);
  // Every destination row is computed on its own: rows run in bands.
  ParallelRowsByPixels(0, dh, dw, [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      const Sample& r = rows[i];
      const uint8_t* upper = rowOf(r.i0);
      const uint8_t* lower = rowOf(r.i1);
      uint8_t* out = outOf(i);
      for (int j = 0; j < dw; ++j, out += DstBpp) {
        const Sample& c = cols[j];
        const BilinearWeights w = WeightsAt(c.f, r.f);
        const uint8_t* tl = upper + size_t(c.i0) * SrcBpp;
        const uint8_t* tr = upper + size_t(c.i1) * SrcBpp;
        const uint8_t* bl = lower + size_t(c.i0) * SrcBpp;
        const uint8_t* br = lower + size_t(c.i1) * SrcBpp;
        for (int k = 0; k < DstBpp; ++k) out[k] = BilinearChannel(w, tl[k], tr[k], bl[k], br[k]);
      }
    }
  });
}

}  // namespace

namespace pixel {

void BilinearScale(const TBitmap& src, TBitmap& dst, int bpp) {
  if (src.Width() < 1 || src.Height() < 1 || dst.Width() < 1 || dst.Height() < 1) return;
  const auto rowOf = [&](int y) { return src.ScanLine(y); };
  const auto outOf = [&](int y) { return dst.ScanLine(y); };
  if (bpp == 4)
    BilinearScaleRows<4, 4>(rowOf, src.Width(), src.Height(), outOf, dst.Width(), dst.Height());
  else
    BilinearScaleRows<3, 3>(rowOf, src.Width(), src.Height(), outOf, dst.Width(), dst.Height());
}

}  // namespace pixel

namespace {

// Nearest-neighbour index: rounded (source / max(1, dest)) x (i + 0.499),
// the last index when it reaches the source's size.
std::vector<int> NearestIndexes(int sourceSize, int destSize) {
  std::vector<int> idx(std::max(destSize, 0));
  const double ratio = double(sourceSize) / std::max(1, destSize);
  for (int i = 0; i < destSize; ++i) idx[i] = std::min(Round(ratio * (i + 0.499)), sourceSize - 1);
  return idx;
}

// Bytes per pixel of byte-aligned formats (8 to 32 bits); 0 for 1 and 4 bits.
int WholeBytesPerPixel(const TBitmap& bmp) {
  const int bits = BitsPerPixelOf(bmp.PixelFormat());
  return bits >= 8 ? bits / 8 : 0;
}

}  // namespace

void Tmypix::ResizeBilinear(TBitmap& picture, int newWidth, int newHeight) {
  if (newWidth <= 0 || newHeight <= 0) return;
  picture.SetPixelFormat(pf24bit);
  if (picture.Width() < 1 || picture.Height() < 1) {  // nothing to sample: the new pixels stay
    picture.SetSize(newWidth, newHeight);
    return;
  }
  // Every pixel of the result is written: no fill, and no copy back.
  TBitmap result;
  result.AllocateUninitialised(newWidth, newHeight, pf24bit);
  BilinearScale(picture, result, 3);
  picture.TakeOver(result);
}

void Tmypix::ResizeBilinear32(TBitmap& picture, int newWidth, int newHeight) {
  if (picture.Width() < 1 || picture.Height() < 1 || newWidth < 1 || newHeight < 1) return;
  if (ColorBytesPerPixel(picture) == 0) picture.SetPixelFormat(pf24bit);
  TBitmap result;
  result.AllocateUninitialised(newWidth, newHeight, picture.PixelFormat());
  BilinearScale(picture, result, ColorBytesPerPixel(picture));
  picture.TakeOver(result);
}

void Tmypix::ResizeNearest(TBitmap& picture, int newWidth, int newHeight) {
  newWidth = std::max(newWidth, 0);
  newHeight = std::max(newHeight, 0);
  const int sw = picture.Width(), sh = picture.Height();
  picture.SetPixelFormat(pf24bit);
  TBitmap result;
  if (sw > 0 && sh > 0 && newWidth > 0 && newHeight > 0) {
    // Every pixel of the result is written: no fill.
    result.AllocateUninitialised(newWidth, newHeight, pf24bit);
    const std::vector<int> cols = NearestIndexes(sw, newWidth);
    const std::vector<int> rows = NearestIndexes(sh, newHeight);
    ParallelRowsByPixels(0, newHeight, newWidth, [&](int first, int last) {
      for (int i = first; i < last; ++i) {
        const uint8_t* s = picture.ScanLine(rows[size_t(i)]);
        uint8_t* d = result.ScanLine(i);
        for (int j = 0; j < newWidth; ++j, d += 3) std::memcpy(d, s + size_t(cols[size_t(j)]) * 3, 3);
      }
    });
    // A plain copy over the whole resized picture is the result itself.
    if (picture.Canvas().CopyMode == cmSrcCopy) {
      picture.TakeOver(result);
      return;
    }
  } else {
    result.SetPixelFormat(pf24bit);
    result.SetSize(newWidth, newHeight);
  }
  picture.SetSize(newWidth, newHeight);
  DrawBitmapAt(picture, 0, 0, result);
}

void Tmypix::FitToImage(int controlWidth, int controlHeight, TBitmap& picture, TBitmap& imagePicture, int margin) {
  const int pw = picture.Width(), ph = picture.Height();
  int nw = pw, nh = ph;
  if (controlWidth < pw || controlHeight < ph) {
    const double aspect = double(pw) / std::max(1, ph);
    const double cw = std::max(1, controlWidth), ch = std::max(1, controlHeight);
    if (pw / cw > ph / ch) {
      nw = std::max(1, controlWidth - 2 * margin);
      nh = Round(nw / aspect);
    } else {
      nh = std::max(1, controlHeight - 2 * margin);
      nw = Round(aspect * nh);
    }
  }
  ResizeBilinear(picture, nw, nh);
  imagePicture.Assign(picture);
}

namespace {

// The 24-bit scaling of a rectangle inside a 24 or 32-bit picture, as
// ResizeBilinear or ResizeNearest would scale a 24-bit copy of it, drawn at
// destRect: straight into a 24-bit target that holds destRect whole, else
// through a scaled copy drawn clipped.
void ScaleRectInto(bool bilinear, const TBitmap& source, int sourceBpp, const TRect& r, TBitmap& target,
                   const TRect& destRect) {
  const int sw = r.Width(), sh = r.Height(), dw = destRect.Width(), dh = destRect.Height();
  const auto rowOf = [&](int y) { return source.ScanLine(r.Top + y) + size_t(r.Left) * sourceBpp; };
  // Drawing goes through the target canvas's copy mode: only a plain copy
  // may be written straight.
  const bool direct = target.PixelFormat() == pf24bit && target.Canvas().CopyMode == cmSrcCopy &&
                      destRect.Left >= 0 && destRect.Top >= 0 && destRect.Right <= target.Width() &&
                      destRect.Bottom <= target.Height();
  TBitmap scaled;
  if (!direct) scaled.AllocateUninitialised(dw, dh, pf24bit);
  const auto outOf = [&](int y) {
    return direct ? target.ScanLine(destRect.Top + y) + size_t(destRect.Left) * 3 : scaled.ScanLine(y);
  };
  if (bilinear) {
    if (sourceBpp == 4)
      BilinearScaleRows<4, 3>(rowOf, sw, sh, outOf, dw, dh);
    else
      BilinearScaleRows<3, 3>(rowOf, sw, sh, outOf, dw, dh);
  } else {
    const std::vector<int> cols = NearestIndexes(sw, dw);
    const std::vector<int> rows = NearestIndexes(sh, dh);
    ParallelRowsByPixels(0, dh, dw, [&](int first, int last) {
      for (int i = first; i < last; ++i) {
        const uint8_t* s = rowOf(rows[size_t(i)]);
        uint8_t* d = outOf(i);
        for (int j = 0; j < dw; ++j, d += 3) std::memcpy(d, s + size_t(cols[size_t(j)]) * sourceBpp, 3);
      }
    });
  }
  if (direct)
    target.Changed();
  else
    DrawBitmapAt(target, destRect.Left, destRect.Top, scaled);
}

}  // namespace

void Tmypix::StretchCopyRect(bool bilinear, TBitmap& source, TBitmap& target, const TRect& sourceRect,
                             const TRect& destRect) {
  if (destRect.Width() < 1 || destRect.Height() < 1) return;
  // An empty source rectangle still goes the whole way: its empty work bitmap
  // is scaled to the destination in the source's brush colour and drawn.
  const int sourceBpp = ColorBytesPerPixel(source);
  if (sourceBpp != 0 && sourceRect.Width() > 0 && sourceRect.Height() > 0 && sourceRect.Left >= 0 && sourceRect.Top >= 0 && sourceRect.Right <= source.Width() &&
      sourceRect.Bottom <= source.Height()) {
    // The rectangle lies in the picture: it is scaled straight from the
    // picture's rows, as a copy of it would be.
    ScaleRectInto(bilinear, source, sourceBpp, sourceRect, target, destRect);
    return;
  }
  TBitmap work(sourceRect.Width(), sourceRect.Height(), pf24bit);
  FillRectColor(work, {0, 0, work.Width(), work.Height()}, source.Canvas().Brush.Color);
  work.Canvas().Brush.Color = source.Canvas().Brush.Color;
  if (ColorBytesPerPixel(source) != 0) {
    DrawBitmapAt(work, -sourceRect.Left, -sourceRect.Top, source);
  } else {
    TBitmap copy;
    CopyAs24(source, copy);
    DrawBitmapAt(work, -sourceRect.Left, -sourceRect.Top, copy);
  }
  if (bilinear)
    ResizeBilinear(work, destRect.Width(), destRect.Height());
  else
    ResizeNearest(work, destRect.Width(), destRect.Height());
  DrawBitmapAt(target, destRect.Left, destRect.Top, work);
}

void Tmypix::FindContentBounds(TBitmap& picture, TColor color, int& left, int& top, int& right, int& bottom) {
  picture.SetPixelFormat(pf24bit);
  left = picture.Width();
  top = picture.Height();
  right = 0;
  bottom = 0;
  const uint8_t cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, p += 3) {
      if (p[2] != cr && p[1] != cg && p[0] != cb) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
}

void Tmypix::CropToRect(TBitmap& picture, int left, int top, int right, int bottom) {
  const int w = picture.Width(), h = picture.Height();
  if (left >= right || top >= bottom || (right - left == w && bottom - top == h)) return;
  const int nw = right - left, nh = bottom - top;
  // The picture drawn onto itself at (-left, -top): the part of the kept
  // area that the shifted picture covers takes it, the rest keeps its pixels.
  TBitmap snapshot;
  snapshot.Assign(picture);
  const TRect covered = IntersectRect(TRect{0, 0, std::min(nw, w), std::min(nh, h)}, Bounds(-left, -top, w, h));
  const int bpp = WholeBytesPerPixel(picture);
  if (picture.Canvas().CopyMode != cmSrcCopy) {
    // Only a plain copy may be done byte by byte.
    picture.Canvas().Draw(-left, -top, snapshot);
    picture.SetSize(nw, nh);
    return;
  }
  for (int y = covered.Top; y < covered.Bottom; ++y) {
    if (bpp > 0) {
      std::memcpy(picture.ScanLine(y) + size_t(covered.Left) * bpp,
                  snapshot.ScanLine(y + top) + size_t(covered.Left + left) * bpp, size_t(covered.Width()) * bpp);
    } else {
      for (int x = covered.Left; x < covered.Right; ++x) picture.SetPixel(x, y, snapshot.GetPixel(x + left, y + top));
    }
  }
  picture.SetSize(nw, nh);  // new pixels take the canvas brush colour
  picture.Changed();
}

void Tmypix::ResizeCanvas(TBitmap& picture, int newWidth, int newHeight, int anchor) {
  TBitmap copy;
  copy.Assign(picture);
  const int ow = copy.Width(), oh = copy.Height();
  const int dx = newWidth - ow, dy = newHeight - oh;
  int w = newWidth, h = newHeight, x = 0, y = 0;
  switch (anchor) {
    case 0: x = dx, y = dy; break;
    case 1: y = dy; break;
    case 2: x = dx / 2, y = dy / 2; break;
    case 3: x = dx; break;
    case 4: break;
    case 5: w = ow, y = dy; break;
    case 6: w = ow; break;
    case 7: h = oh; break;
    case 8: h = oh, x = dx; break;
    default: break;
  }
  picture.SetSize(0, 0);
  picture.SetSize(w, h);  // the uncovered area shows the canvas brush colour
  DrawBitmapAt(picture, x, y, copy);
}

void Tmypix::AddBorders(TBitmap& picture, int left, int top, int right, int bottom, TColor color) {
  const int bpp = ColorBytesPerPixel(picture), w = picture.Width(), h = picture.Height();
  if (bpp > 0 && left >= 0 && top >= 0 && right >= 0 && bottom >= 0 && picture.Canvas().CopyMode == cmSrcCopy) {
    // The resized picture keeps its pixels at the top left: they move to
    // (left, top) in place, from the last row up, and the bands are filled.
    picture.SetSize(left + w + right, top + h + bottom);
    for (int y = h - 1; y >= 0; --y)
      std::memmove(picture.ScanLine(y + top) + size_t(left) * bpp, picture.ScanLine(y), size_t(w) * bpp);
    const int W = picture.Width(), H = picture.Height();
    FillRectColor(picture, {0, 0, W, top}, color);
    FillRectColor(picture, {0, top + h, W, H}, color);
    FillRectColor(picture, {0, top, left, top + h}, color);
    FillRectColor(picture, {left + w, top, W, top + h}, color);
    picture.Changed();
    return;
  }
  TBitmap copy;
  copy.Assign(picture);
  picture.SetSize(left + copy.Width() + right, top + copy.Height() + bottom);
  FillRectColor(picture, {0, 0, picture.Width(), picture.Height()}, color);
  DrawBitmapAt(picture, left, top, copy);
}

namespace pixel {

void FitIntoBoxSize(int w, int h, int boxWidth, int boxHeight, int& newWidth, int& newHeight) {
  if (double(boxHeight) / h > double(boxWidth) / w) {
    newWidth = boxWidth;
    newHeight = Round(double(h) / w * boxWidth);
  } else {
    newHeight = boxHeight;
    newWidth = Round(double(w) / h * boxHeight);
  }
}

void CentreOnBackground(TBitmap& picture, int boxWidth, int boxHeight, int fittedWidth, int fittedHeight,
                        TColor color) {
  TBitmap copy;
  copy.Assign(picture);
  picture.SetSize(boxWidth, boxHeight);
  FillRectColor(picture, {0, 0, boxWidth, boxHeight}, color);
  DrawBitmapAt(picture, (boxWidth - fittedWidth) / 2, (boxHeight - fittedHeight) / 2, copy);
}

void DrawFrameBands(Tmypix& pix, TBitmap& picture, TColor color, int bw, int bh, const TBitmap& texture,
                    double transparencyFraction, TPixelBlendMode mode) {
  const int bpp = EnsureColorFormat(picture);
  const int W = picture.Width(), H = picture.Height();
  TCanvas& canvas = picture.Canvas();
  canvas.Pen.Color = color;
  canvas.Brush.Color = color;
  canvas.Brush.Style = bsSolid;
  FillRectColor(picture, {0, 0, W, bh}, color);
  FillRectColor(picture, {0, H - bh, W, H}, color);
  FillRectColor(picture, {0, 0, bw, H}, color);
  FillRectColor(picture, {W - bw, 0, W, H}, color);

  TBitmap converted;
  const TBitmap* tex = &texture;
  if (ColorBytesPerPixel(texture) == 0) {
    CopyAs24(texture, converted);
    tex = &converted;
  }
  const int tbpp = ColorBytesPerPixel(*tex);
  const int transparency = Round(transparencyFraction * 100);
  const int rows = std::min(H, tex->Height()), cols = std::min(W, tex->Width());
  for (int y = 0; y < rows; ++y) {
    const bool bandRow = y < bh || y >= H - bh;
    const uint8_t* t = tex->ScanLine(y);
    uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < cols; ++x) {
      if (!bandRow && x >= bw && x < W - bw) continue;
      const uint8_t* top = t + size_t(x) * tbpp;
      uint8_t* base = p + size_t(x) * bpp;
      int r = top[2], g = top[1], b = top[0];
      pix.BlendPixel(mode, transparency, top[2], top[1], top[0], base[2], base[1], base[0], r, g, b);
      base[0] = ClampByte(b);
      base[1] = ClampByte(g);
      base[2] = ClampByte(r);
    }
  }
  picture.Changed();
}

}  // namespace pixel

void Tmypix::FillWithTexture(TBitmap& picture, int left, int top, int right, int bottom, TBitmap& texture) {
  picture.SetPixelFormat(pf24bit);
  texture.SetPixelFormat(pf24bit);
  const int tw = texture.Width(), th = texture.Height();
  if (tw == 0 || th == 0) return;
  const TRect r = ClipToBitmap({left, top, right, bottom}, picture);
  if (r.IsEmpty()) return;
  std::vector<int> column(r.Width());
  for (int x = r.Left; x < r.Right; ++x) column[x - r.Left] = (x % tw) * 3;
  for (int y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* t = texture.ScanLine(y % th);
    uint8_t* p = picture.ScanLine(y) + size_t(r.Left) * 3;
    for (int i = 0; i < r.Width(); ++i, p += 3) std::memcpy(p, t + column[i], 3);
  }
  picture.Changed();
}

void Tmypix::CopyRectOffset(const TBitmap& source, TBitmap& target, const TRect& sourceRect,
                            const TRect& targetRect) {
  // Target pixels whose source position lies inside the source.
  const int ox = sourceRect.Left - targetRect.Left, oy = sourceRect.Top - targetRect.Top;
  TRect area = ClipToBitmap(targetRect, target);
  area = IntersectRect(area, Bounds(-ox, -oy, source.Width(), source.Height()));
  if (area.IsEmpty()) return;
  const int sb = ColorBytesPerPixel(source), tb = ColorBytesPerPixel(target);
  const bool sameBytes = source.PixelFormat() == target.PixelFormat() && WholeBytesPerPixel(source) > 0;
  for (int y = area.Top; y < area.Bottom; ++y) {
    if (sameBytes) {
      const int bpp = WholeBytesPerPixel(source);
      std::memcpy(target.ScanLine(y) + size_t(area.Left) * bpp, source.ScanLine(y + oy) + size_t(area.Left + ox) * bpp,
                  size_t(area.Width()) * bpp);
    } else if (sb > 0 && tb > 0) {
      const uint8_t* s = source.ScanLine(y + oy) + size_t(area.Left + ox) * sb;
      uint8_t* d = target.ScanLine(y) + size_t(area.Left) * tb;
      for (int x = area.Left; x < area.Right; ++x, s += sb, d += tb) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (tb == 4) d[3] = 0;
      }
    } else {
      for (int x = area.Left; x < area.Right; ++x) target.SetPixel(x, y, source.GetPixel(x + ox, y + oy));
    }
  }
  target.Changed();
}
