// Geometric transforms of a whole picture: flips, mirrors, rotation by exact
// quarter turns, nearest-neighbour and bilinear rotation by any angle, and
// skew. The turned and skewed pictures are sampled from the picture cache
// (picture_cache.h), filled at the start of the call on the calling thread
// and emptied before it returns; every target row is computed on its own
// while the cache is only read, so rows run on all cores.
#include "pixel/geometric_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "pixel/effect_frame.h"
#include "pixel/picture_cache.h"
#include "pixel/pixlib.h"
#include "pixel/processing_calls.h"

using namespace pixel;

namespace geometry {

void NearestRotationSize(int w, int h, double angle, int& newWidth, int& newHeight) {
  const double c = std::cos(angle), s = std::sin(angle);
  newWidth = Trunc(std::fabs(c * w) + std::fabs(s * h));
  newHeight = Trunc(std::fabs(s * w) + std::fabs(c * h));
}

void SmoothRotationSize(int w, int h, double angle, int& newWidth, int& newHeight) {
  const double c = std::fabs(std::cos(std::fabs(angle))), s = std::fabs(std::sin(std::fabs(angle)));
  newWidth = Round(c * w + s * h);
  newHeight = Round(s * w + c * h);
}

}  // namespace geometry

namespace {

// Writes white into a target pixel that no input pixel reaches.
inline void White(uint8_t* p, int bpp) {
  p[0] = p[1] = p[2] = 255;
  if (bpp == 4) p[3] = 0;
}

// The picture becomes width x height and every pixel is produced by
// fill(row pointer, y), in row bands. The input, oldWidth x oldHeight at bpp
// bytes per pixel, is in the picture cache: a size the picture cannot take
// puts it back from there.
template <class RowFill>
void Resample(TBitmap& picture, int oldWidth, int oldHeight, int bpp, int width, int height, RowFill&& fill) {
  try {
    picture.SetSize(0, 0);  // every pixel is written below: the old ones need not be carried over
    picture.SetSize(width, height);
  } catch (...) {
    picture.SetSize(oldWidth, oldHeight);
    for (int y = 0; y < oldHeight; ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < oldWidth; ++x) CachedToPixel(PictureCache[x][y], row + size_t(x) * bpp, bpp);
    }
    picture.Changed();
    throw;
  }
  ParallelRowsByPixels(0, height, width, [&](int first, int last) {
    for (int y = first; y < last; ++y) fill(picture.ScanLine(y), y);
  });
  picture.Changed();
}

// Runs rowFn(y) for rows [0, count) in bands.
template <class RowFn>
void EachRow(int count, int width, RowFn&& rowFn) {
  ParallelRowsByPixels(0, count, width, [&](int first, int last) {
    for (int y = first; y < last; ++y) rowFn(y);
  });
}

}  // namespace

void Tmypix::FlipVertical(TBitmap& picture) {
  const int bpp = SetColor24(picture), h = picture.Height();
  const size_t bytes = size_t(picture.Width()) * bpp;
  EachRow(h / 2, picture.Width(), [&](int r) {
    std::swap_ranges(picture.ScanLine(r), picture.ScanLine(r) + bytes, picture.ScanLine(h - 1 - r));
  });
  picture.Changed();
}

void Tmypix::FlipHorizontal(TBitmap& picture) {
  const int bpp = SetColor24(picture), w = picture.Width();
  EachRow(picture.Height(), w, [&](int y) {
    uint8_t* row = picture.ScanLine(y);
    for (int i = 0; i < w / 2; ++i)
      std::swap_ranges(row + size_t(i) * bpp, row + size_t(i + 1) * bpp, row + size_t(w - 1 - i) * bpp);
  });
  picture.Changed();
}

namespace {

// Copies pixel `from` over pixel `to` in every row, for the pairs
// (a, w - 1 - a) of the left half (leftToRight) or the other way round.
void MirrorColumns(TBitmap& picture, bool leftToRight) {
  const int bpp = SetColor24(picture), w = picture.Width();
  EachRow(picture.Height(), w, [&](int y) {
    uint8_t* row = picture.ScanLine(y);
    for (int a = 0; a < w - 1 - a; ++a) {
      const int from = leftToRight ? a : w - 1 - a, to = leftToRight ? w - 1 - a : a;
      std::memcpy(row + size_t(to) * bpp, row + size_t(from) * bpp, size_t(bpp));
    }
  });
  picture.Changed();
}

void MirrorRows(TBitmap& picture, bool topToBottom) {
  const int bpp = SetColor24(picture), h = picture.Height();
  const size_t bytes = size_t(picture.Width()) * bpp;
  // Pairs (r, h - 1 - r) of the upper half; the middle row of an odd height
  // stays, and each pair is independent of the others.
  EachRow((h + 1) / 2, picture.Width(), [&](int r) {
    if (r >= h - 1 - r) return;
    const int from = topToBottom ? r : h - 1 - r, to = topToBottom ? h - 1 - r : r;
    std::memcpy(picture.ScanLine(to), picture.ScanLine(from), bytes);
  });
  picture.Changed();
}

}  // namespace

void Tmypix::MirrorLeftToRight(TBitmap& picture) { MirrorColumns(picture, true); }
void Tmypix::MirrorRightToLeft(TBitmap& picture) { MirrorColumns(picture, false); }
void Tmypix::MirrorTopToBottom(TBitmap& picture) { MirrorRows(picture, true); }
void Tmypix::MirrorBottomToTop(TBitmap& picture) { MirrorRows(picture, false); }

void Tmypix::Rotate(TBitmap& picture, bool enlarge, double angle, int centreX, int centreY) {
  const int bpp = EnsureColorFormat(picture);
  const int W = picture.Width(), H = picture.Height();
  // An angle that is not finite has no size to turn to. A picture without
  // columns or rows still takes its turned size, all white.
  if (!std::isfinite(angle)) return;
  // Rounded in floating point: a huge angle must not overflow an int.
  const double D = std::nearbyint(angle * 180 / std::numbers::pi);
  if (std::fabs(D) == 90 || (std::fabs(D) == 180 && centreX == W / 2 && centreY == H / 2)) {
    // Exact turns move pixels without resampling.
    pixel_processing::RotateWithoutAntialias(picture, int(D));
    return;
  }
  const double c = std::cos(angle), s = std::sin(angle);
  int W2 = W, H2 = H;
  if (enlarge) geometry::NearestRotationSize(W, H, angle, W2, H2);
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(picture, W, H);
  const TPictureCache& cache = PictureCache;
  const int offX = centreX + (W2 - W) / 2, offY = centreY + (H2 - H) / 2;
  Resample(picture, W, H, bpp, W2, H2, [&](uint8_t* row, int j) {
    const double v = j - offY;
    for (int i = 0; i < W2; ++i, row += bpp) {
      const double u = i - offX;
      const int sx = Trunc(c * u - s * v + centreX), sy = Trunc(c * v + s * u + centreY);
      if (sx >= 0 && sx < W && sy >= 0 && sy < H)
        CachedToPixel(cache[sx][sy], row, bpp);
      else
        White(row, bpp);
    }
  });
}

void Tmypix::RotateSmooth(TBitmap& picture, bool enlarge, double angle, int centreX, int centreY) {
  const int bpp = EnsureColorFormat(picture);
  const int W = picture.Width(), H = picture.Height();
  // An angle that is not finite has no size to turn to. A picture without
  // columns or rows still takes its turned size, all white.
  if (!std::isfinite(angle)) return;
  const float c = float(std::cos(angle)), s = float(std::sin(angle));
  int W2 = W, H2 = H, tcx = centreX, tcy = centreY;
  if (enlarge) {
    geometry::SmoothRotationSize(W, H, angle, W2, H2);
    tcx = centreX + Round((W2 - W) / 2.0);
    tcy = centreY + Round((H2 - H) / 2.0);
  }
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(picture, W, H);
  const TPictureCache& cache = PictureCache;
  const float cx = float(centreX), cy = float(centreY);
  Resample(picture, W, H, bpp, W2, H2, [&](uint8_t* row, int j) {
    const float v = float(j - tcy);
    for (int i = 0; i < W2; ++i, row += bpp) {
      const float u = float(i - tcx);
      const float sx = u * c + cx - v * s, sy = v * c + cy + u * s;
      // 0 <= trunc(sx) < W - 1 and 0 <= trunc(sy) < H - 1, tested before truncating.
      if (!(sx > -1 && sx < float(W - 1) && sy > -1 && sy < float(H - 1))) {
        White(row, bpp);
        continue;
      }
      const int ix = Trunc(sx), iy = Trunc(sy);
      const uint32_t* column = cache[ix];
      if (ix != 0 && iy != 0) {
        const uint32_t* next = cache[ix + 1];
        geometry::BilinearMixCached(column[iy], column[iy + 1], next[iy], next[iy + 1], sx - float(ix),
                                    sy - float(iy), row);
        if (bpp == 4) row[3] = uint8_t(column[iy] >> 24);
      } else {  // the first row and column of the input are taken as they are
        CachedToPixel(column[iy], row, bpp);
      }
    }
  });
}

void Tmypix::Skew(TBitmap& picture, bool smooth, double angle) {
  const int bpp = SetColor24(picture);
  const int W = picture.Width(), H = picture.Height();
  if (!std::isfinite(angle)) return;
  const double s = std::sin(angle), c = std::cos(angle);
  const int W2 = W + Round(std::fabs(s) * H), H2 = Round(H * c);
  // A quarter turn or more (or no rows) would leave no height: nothing to
  // shear. A picture without columns still gets its new size, all white.
  if (H2 < 1) return;
  const int d = angle < 0 ? Round(H * std::fabs(s)) : 0;
  const float fs = float(s), fc = float(c), slope = std::fabs(fs / fc);
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(picture, W, H);
  const TPictureCache& cache = PictureCache;
  Resample(picture, W, H, bpp, W2, H2, [&](uint8_t* row, int y) {
    float o = slope * float(y);
    o = std::sqrt(o * o + float(y) * float(y));
    const float sy = float(y) + (1 - fc) * o;
    const bool rowInside = sy > -1 && sy < float(H - 1);
    const int iy = rowInside ? Trunc(sy) : 0;
    for (int x = 0; x < W2; ++x, row += bpp) {
      const float sx = float(x) - fs * o - float(d);
      // 0 < trunc(sx) < W - 1: the first input column is never used.
      if (!(rowInside && sx >= 1 && sx < float(W - 1))) {
        White(row, bpp);
        continue;
      }
      const int ix = Trunc(sx);
      const uint32_t* column = cache[ix];
      if (smooth) {
        const uint32_t* next = cache[ix + 1];
        geometry::BilinearMixCached(column[iy], column[iy + 1], next[iy], next[iy + 1], sx - float(ix),
                                    sy - float(iy), row);
      } else {
        CachedToPixel(column[iy], row);
      }
    }
  });
}
