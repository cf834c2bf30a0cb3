// The 24-bit page picture over a platform bitmap: the bitmap's pixel block is
// already bottom-up with rows padded to 4 bytes, so the row table points
// straight into it.
#include "pixel/fast_rgb.h"

#include <algorithm>
#include <cstring>

#include "pixel/pixel_conventions.h"
#include "pixel/resize_crop.h"

namespace {

// Runs a block copy through a canvas with a copy mode, restoring the mode.
template <class Copy>
void WithCopyMode(TCanvas& dc, TCopyMode rop, Copy&& copy) {
  const TCopyMode saved = dc.CopyMode;
  dc.CopyMode = rop;
  copy();
  dc.CopyMode = saved;
}

// Fills a picture with copies of src placed side by side from its origin.
void Tile(const TFastRGB& src, TFastRGB& dest) {
  if (src.Empty() || dest.Empty()) return;
  for (int y = 0; y < dest.Height(); ++y) {
    const uint8_t* s = src.Line(y % src.Height());
    uint8_t* d = dest.Line(y);
    for (int x = 0; x < dest.Width(); x += src.Width())
      std::memcpy(d + size_t(x) * 3, s, size_t(std::min(src.Width(), dest.Width() - x)) * 3);
  }
}

}  // namespace

TFastBMP::TFastBMP() { bmp_.SetPixelFormat(pf24bit); }

void TFastBMP::Rebuild() {
  width_ = bmp_.Width();
  height_ = bmp_.Height();
  rowSize_ = int(BytesPerScanLine(width_, 24));
  rows_.resize(size_t(height_));
  for (int i = 0; i < height_; ++i) rows_[size_t(i)] = bmp_.ScanLine(height_ - 1 - i);
}

void TFastBMP::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  // A new section starts black, as freshly allocated pixel memory does.
  bmp_.SetSize(0, 0);
  bmp_.SetSize(width, height);
  if (width > 0 && height > 0) std::memset(bmp_.Bits(), 0, size_t(bmp_.ImageSize()));
  Rebuild();
}

void TFastBMP::ImportHandle(const TBitmap& source) {
  bmp_.Assign(source);
  bmp_.SetPixelFormat(pf24bit);
  Rebuild();
}

void TFastBMP::DrawAt(TCanvas& dc, int x, int y, TCopyMode rop) {
  WithCopyMode(dc, rop, [&] { dc.Draw(x, y, bmp_); });
}

void TFastBMP::StretchTo(TCanvas& dc, int x, int y, int width, int height, TCopyMode rop) {
  WithCopyMode(dc, rop, [&] { dc.StretchDraw(Bounds(x, y, width, height), bmp_); });
}

void TFastBMP::DrawPart(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY, TCopyMode rop) {
  WithCopyMode(dc, rop, [&] { dc.CopyRect(Bounds(x, y, width, height), bmp_, Bounds(sourceX, sourceY, width, height)); });
}

void TFastBMP::StretchPart(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY,
                           int sourceWidth, int sourceHeight, TCopyMode rop) {
  WithCopyMode(dc, rop, [&] {
    dc.CopyRect(Bounds(x, y, width, height), bmp_, Bounds(sourceX, sourceY, sourceWidth, sourceHeight));
  });
}

void TFastBMP::TileOnto(TCanvas& dc, int x, int y, int width, int height) {
  if (Empty() || width < 1 || height < 1) return;
  TFastBMP work;
  work.SetSize(width, height);
  Tile(*this, work);
  WithCopyMode(dc, cmSrcCopy, [&] { dc.Draw(x, y, work.Bitmap()); });
}

void TFastBMP::ResizeNearest(TFastRGB& dest) {
  if (dest.Empty() || Empty()) return;
  const int sw = width_, sh = height_, dw = dest.Width(), dh = dest.Height();
  if (sw == dw && sh == dh) {
    for (int y = 0; y < sh; ++y) std::memcpy(dest.Line(y), Line(y), size_t(sw) * 3);
    return;
  }
  const float fx = float(dw) / float(sw), fy = float(dh) / float(sh);
  if (fx >= 1 && fy >= 1) {
    // Each source pixel becomes a block; later blocks overlap earlier ones.
    // A block starts at the product of the single-precision factor and the
    // index, taken whole (a product rounded to single precision can reach
    // the next integer: 1.6666666 x 3 would start at 5 instead of 4).
    const int bw = Round(fx + 0.5), bh = Round(fy + 0.5);
    for (int i = 0; i < sh; ++i) {
      const int y0 = Trunc(double(fy) * i), y1 = std::min(y0 + bh, dh);
      const uint8_t* s = Line(i);
      for (int y = y0; y < y1; ++y) {
        uint8_t* d = dest.Line(y);
        for (int j = 0; j < sw; ++j) {
          const int x0 = Trunc(double(fx) * j), x1 = std::min(x0 + bw, dw);
          for (int x = x0; x < x1; ++x) std::memcpy(d + size_t(x) * 3, s + size_t(j) * 3, 3);
        }
      }
    }
    return;
  }
  const int64_t xStep = int64_t(sw) * 65536 / dw, yStep = int64_t(sh) * 65536 / dh;
  for (int i = 0; i < dh; ++i) {
    const uint8_t* s = Line(int((i * yStep) >> 16));
    uint8_t* d = dest.Line(i);
    for (int j = 0; j < dw; ++j) std::memcpy(d + size_t(j) * 3, s + size_t((j * xStep) >> 16) * 3, 3);
  }
}

void TFastBMP::ResizeBilinear(TFastRGB& dest) {
  if (dest.Empty() || Empty()) return;
  if (width_ == 1) {
    ResizeNearest(dest);
    return;
  }
  if (auto* page = dynamic_cast<TFastBMP*>(&dest)) {
    if (width_ == page->width_ && height_ == page->height_)
      page->bmp_.Assign(bmp_);
    else
      pixel::BilinearScale(bmp_, page->bmp_, 3);
    page->Rebuild();
    return;
  }
  TFastBMP work;
  work.SetSize(dest.Width(), dest.Height());
  ResizeBilinear(work);
  work.CopyBlock(dest, 0, 0, dest.Width(), dest.Height(), 0, 0);
}

void TFastBMP::CopyBlock(TFastRGB& dest, int x, int y, int width, int height, int sourceX, int sourceY) {
  // A negative position on either side moves the other side and shrinks the block.
  if (x < 0) sourceX -= x, width += x, x = 0;
  if (y < 0) sourceY -= y, height += y, y = 0;
  if (sourceX < 0) x -= sourceX, width += sourceX, sourceX = 0;
  if (sourceY < 0) y -= sourceY, height += sourceY, sourceY = 0;
  width = std::min({width, dest.Width() - x, width_ - sourceX});
  height = std::min({height, dest.Height() - y, height_ - sourceY});
  if (width < 1 || height < 1) return;
  // Within one picture a block moved down is copied from its last row up.
  const bool upward = &dest == this && y > sourceY;
  for (int k = 0; k < height; ++k) {
    const int i = upward ? height - 1 - k : k;
    std::memmove(dest.Line(y + i) + size_t(x) * 3, Line(sourceY + i) + size_t(sourceX) * 3, size_t(width) * 3);
  }
}

void TFastBMP::TileInto(TFastRGB& dest) { Tile(*this, dest); }
