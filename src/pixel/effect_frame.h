#pragma once
// The frame the effects share: a picture prepared for work on its colour
// bytes, a rectangle clipped to it, and the walks over that rectangle. Every
// walk runs its rows in bands on all cores, so the per-pixel function must
// depend only on its own pixel (and on read-only inputs); the result is then
// the same as on one thread.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/parallel.h"
#include "platform/types.h"

namespace pixel {

// The area an effect works on: the clipped rectangle and the bytes per pixel
// (3, or 4 for a 32-bit picture whose 4th byte is left alone).
struct EffectArea {
  TRect rect;
  int bpp = 3;
  bool Empty() const { return rect.IsEmpty(); }
};

// Sets pf24bit unless the picture is 24- or 32-bit and clips the rectangle.
inline EffectArea PrepareEffect(TBitmap& picture, int left, int top, int right, int bottom) {
  const int bpp = EnsureColorFormat(picture);
  return {ClipToBitmap({left, top, right, bottom}, picture), bpp};
}

// Strengths below 0 push a result away from the effect. Past -1e6 every
// channel that moves is already held at 0 or 255, so bounding there keeps
// the bytes and keeps the transparency arithmetic inside an int.
inline int BoundStrength(int strength) { return std::max(strength, -1000000); }

// As PrepareEffect, but the picture always ends up 24-bit.
inline EffectArea PrepareEffect24(TBitmap& picture, int left, int top, int right, int bottom) {
  const int bpp = SetColor24(picture);
  return {ClipToBitmap({left, top, right, bottom}, picture), bpp};
}

inline EffectArea WholePicture(TBitmap& picture) {
  return PrepareEffect(picture, 0, 0, picture.Width(), picture.Height());
}

// A second picture an effect reads from (an unfiltered copy, an overlay, a
// relief): the bitmap itself when it is 24- or 32-bit, else a 24-bit copy.
class ColourReader {
 public:
  explicit ColourReader(const TBitmap& bmp) : bmp_(&bmp) {
    if (ColorBytesPerPixel(bmp) == 0) {
      CopyAs24(bmp, copy_);
      bmp_ = &copy_;
    }
    bpp_ = ColorBytesPerPixel(*bmp_);
  }
  ColourReader(const ColourReader&) = delete;
  ColourReader& operator=(const ColourReader&) = delete;

  const TBitmap& Bitmap() const { return *bmp_; }
  int Bpp() const { return bpp_; }
  TRect Bounds() const { return {0, 0, bmp_->Width(), bmp_->Height()}; }
  // The blue byte of pixel (x, y), which must lie inside.
  const uint8_t* Pixel(int x, int y) const { return bmp_->ScanLine(y) + size_t(x) * bpp_; }

 private:
  const TBitmap* bmp_;
  TBitmap copy_;
  int bpp_ = 3;
};

// Calls rowFn(y) for every row of the rectangle, in bands on all cores.
template <class RowFn>
void ForEachRow(const EffectArea& a, RowFn&& rowFn) {
  if (a.Empty()) return;
  ParallelRowsByPixels(a.rect.Top, a.rect.Bottom, a.rect.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) rowFn(y);
  });
}

// Calls fn(p) for every pixel of the rectangle; p points at its blue byte.
template <class PixelFn>
void ForEachPixel(TBitmap& picture, const EffectArea& a, PixelFn&& fn) {
  const int bpp = a.bpp, n = a.rect.Width();
  ForEachRow(a, [&](int y) {
    uint8_t* p = picture.ScanLine(y) + size_t(a.rect.Left) * bpp;
    for (int i = 0; i < n; ++i, p += bpp) fn(p);
  });
  if (!a.Empty()) picture.Changed();
}

// The same with the pixel's position: fn(p, x, y).
template <class PixelFn>
void ForEachPixelAt(TBitmap& picture, const EffectArea& a, PixelFn&& fn) {
  const int bpp = a.bpp;
  ForEachRow(a, [&](int y) {
    uint8_t* p = picture.ScanLine(y) + size_t(a.rect.Left) * bpp;
    for (int x = a.rect.Left; x < a.rect.Right; ++x, p += bpp) fn(p, x, y);
  });
  if (!a.Empty()) picture.Changed();
}

// A copy of an effect's rectangle in the picture's byte layout, addressed
// by picture coordinates: the neighbourhood filters read it while they
// write the picture.
class AreaCopy {
 public:
  AreaCopy(const TBitmap& picture, const EffectArea& a);
  AreaCopy(const AreaCopy&) = delete;
  AreaCopy& operator=(const AreaCopy&) = delete;

  // Pixel (x, y) of the rectangle.
  const uint8_t* At(int x, int y) const {
    return data_.get() + (size_t(y - rect_.Top) * size_t(rect_.Width()) + size_t(x - rect_.Left)) * bpp_;
  }
  int Bpp() const { return bpp_; }

 private:
  TRect rect_;
  int bpp_;
  std::unique_ptr<uint8_t[]> data_;  // filled row by row, so never zeroed first
};

// Calls rowFn(out, up, mid, down, y) for every inner row y of the area
// (rows Top + 1 to Bottom - 2): out is the picture's row and up, mid, down
// the original rows y - 1, y and y + 1, each from the area's left column,
// Width() pixels of bpp bytes. The rows run in bands on all cores without a
// copy of the area: a band keeps the originals of the two rows it last
// read, and the rows on both sides of every edge between bands are saved
// before any band writes. Every row sees the original picture, so the
// result is the same on any number of threads.
template <class RowFn>
void ForEachInnerRow(TBitmap& picture, const EffectArea& a, RowFn&& rowFn) {
  const TRect& r = a.rect;
  if (r.Width() < 3 || r.Height() < 3) return;
  const size_t rowBytes = size_t(r.Width()) * size_t(a.bpp);
  const auto row = [&](int y) { return picture.ScanLine(y) + size_t(r.Left) * a.bpp; };
  const int first = r.Top + 1, rows = r.Height() - 2;
  const int64_t byWork = int64_t(rows) * r.Width() / 65536 + 1;
  const int bands = int(std::clamp<int64_t>(std::min<int64_t>(byWork, int64_t(ParallelThreadCount()) * 4), 1, rows));
  std::vector<int> starts(size_t(bands) + 1);
  for (int b = 0; b <= bands; ++b) starts[size_t(b)] = first + int(int64_t(rows) * b / bands);
  // edges[2b]: the original of the row above band b; edges[2b + 1]: of its first row.
  std::vector<uint8_t> edges(size_t(bands) * 2 * rowBytes);
  for (int b = 1; b < bands; ++b) {
    std::memcpy(edges.data() + size_t(2 * b) * rowBytes, row(starts[size_t(b)] - 1), rowBytes);
    std::memcpy(edges.data() + size_t(2 * b + 1) * rowBytes, row(starts[size_t(b)]), rowBytes);
  }
  ParallelRows(
      0, bands,
      [&](int b0, int b1) {
        std::vector<uint8_t> ring(2 * rowBytes);
        for (int b = b0; b < b1; ++b) {
          const int y0 = starts[size_t(b)], y1 = starts[size_t(b) + 1];
          // The row above the first band (the area's top row) is never written.
          const uint8_t* up = b > 0 ? edges.data() + size_t(2 * b) * rowBytes : row(y0 - 1);
          for (int y = y0, k = 0; y < y1; ++y, k ^= 1) {
            uint8_t* mid = ring.data() + size_t(k) * rowBytes;
            std::memcpy(mid, row(y), rowBytes);
            const uint8_t* down = y + 1 < y1 || b + 1 == bands ? row(y + 1)
                                                                : edges.data() + size_t(2 * b + 3) * rowBytes;
            rowFn(row(y), up, static_cast<const uint8_t*>(mid), down, y);
            up = mid;
          }
        }
      },
      1);
  picture.Changed();
}

// One lookup table per channel, indexed by the channel's value.
using ChannelTable = std::array<uint8_t, 256>;

inline ChannelTable IdentityTable() {
  ChannelTable t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
  return t;
}

// Builds a table from a formula of one channel value (clamped to 0..255).
template <class Formula>
ChannelTable MakeChannelTable(Formula&& f) {
  ChannelTable t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = ClampByte(f(i));
  return t;
}

// Maps every pixel of the rectangle through the three tables.
inline void ApplyChannelTables(TBitmap& picture, const EffectArea& a, const ChannelTable& red,
                               const ChannelTable& green, const ChannelTable& blue) {
  ForEachPixel(picture, a, [&](uint8_t* p) {
    p[0] = blue[p[0]];
    p[1] = green[p[1]];
    p[2] = red[p[2]];
  });
}

// A pixel's channels as integers, for formulas that work on whole pixels.
struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline Rgb ReadRgb(const uint8_t* p) { return {p[2], p[1], p[0]}; }
inline void WriteRgb(uint8_t* p, const Rgb& c) {
  p[0] = ClampByte(c.b);
  p[1] = ClampByte(c.g);
  p[2] = ClampByte(c.r);
}
inline Rgb ColorRgb(TColor c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

// Tmypix::BlendPixel on whole colours: top blended over base in a mode at a
// transparency percent (numbers above 25 keep the top, like Normal).
inline Rgb Blend(Tmypix& pix, TPixelBlendMode mode, int transparency, const Rgb& top, const Rgb& base) {
  int r = top.r, g = top.g, b = top.b;
  pix.BlendPixel(mode, transparency, top.r, top.g, top.b, base.r, base.g, base.b, r, g, b);
  return {r, g, b};
}

}  // namespace pixel
