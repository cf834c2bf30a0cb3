// Distortions and tilings: the effects that move pixels rather than change
// their values. Wave, WaveXY, Whirlpool and Spray sample the shared picture
// cache (picture_cache.h); Glass and FishEye read a copy of their own. Reads
// outside either give black, like the margin of zeros the sampling relies
// on. Each target pixel is computed on its own, so rows run in bands on all
// cores while the cache, filled and emptied on the calling thread, is only
// read. The random ones (Spray, RippleRandom, coloured Tiles) draw one
// sequence on one thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "pixel/blend_modes.h"
#include "pixel/effect_frame.h"
#include "pixel/geometric_transforms.h"
#include "pixel/picture_cache.h"
#include "pixel/pixlib.h"
#include "pixel/resize_crop.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/parallel.h"

using namespace pixel;

namespace {

// A copy of the whole picture addressed by column and row; positions
// outside read black.
class PictureCopy {
 public:
  explicit PictureCopy(const TBitmap& picture, const EffectArea& whole)
      : copy_(picture, whole), width_(whole.rect.Width()), height_(whole.rect.Height()) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  const uint8_t* At(int x, int y) const { return Inside(x, y) ? copy_.At(x, y) : kBlack; }

  // Nearest: the pixel at the truncated position; smooth: the four around
  // it mixed by the fractions (single precision).
  void Sample(float sx, float sy, int ix, int iy, bool smooth, uint8_t* out) const {
    if (!smooth) {
      std::memcpy(out, At(ix, iy), 3);
      return;
    }
    const float fx = sx - float(ix), fy = sy - float(iy);
    geometry::BilinearMix4(At(ix, iy), At(ix, iy + 1), At(ix + 1, iy), At(ix + 1, iy + 1), fx, fy, out);
  }

 private:
  static constexpr uint8_t kBlack[4] = {0, 0, 0, 0};
  AreaCopy copy_;
  int width_, height_;
};

// Whether lo < trunc(v) < hi, with the truncated value; false for values
// that are not numbers or lie far outside any picture.
inline bool TruncBetween(double v, int lo, int hi, int& i) {
  if (!(v > -1e9 && v < 1e9)) return false;
  i = Trunc(v);
  return lo < i && i < hi;
}

inline void White(uint8_t* p) { p[0] = p[1] = p[2] = 255; }

// Nearest: the cached value at the truncated position; smooth: the four
// around it mixed by the fractions (single precision). Cells outside the
// cache read black.
inline void SampleCache(float sx, float sy, int ix, int iy, bool smooth, uint8_t* out) {
  const TPictureCache& cache = PictureCache;
  if (!smooth) {
    CachedToPixel(cache.At(ix, iy), out);
    return;
  }
  geometry::BilinearMixCached(cache.At(ix, iy), cache.At(ix, iy + 1), cache.At(ix + 1, iy), cache.At(ix + 1, iy + 1),
                              sx - float(ix), sy - float(iy), out);
}

// The cached value of a picture's pixel, in the 4th byte the pixel's 4th
// byte at bpp 4.
inline uint32_t ToCached(const uint8_t* p, int bpp) {
  const uint32_t v = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
  return bpp == 4 ? v | uint32_t(p[3]) << 24 : v;
}

// Rows [first, last) of the whole picture in bands: fn(row pointer, y).
template <class RowFn>
void EachPictureRow(TBitmap& picture, int first, int last, RowFn&& fn) {
  ParallelRowsByPixels(first, last, picture.Width(), [&](int a, int b) {
    for (int y = a; y < b; ++y) fn(picture.ScanLine(y), y);
  });
  picture.Changed();
}

}  // namespace

TPictureCache PictureCache;

void TPictureCache::SetSize(int columns, int rows) {
  Clear();
  if (columns <= 0 || rows <= 0) return;
  if (size_t(columns) > SIZE_MAX / sizeof(uint32_t) / size_t(rows)) throw EOutOfResources("Out of system resources");
  const size_t bytes = size_t(columns) * size_t(rows) * sizeof(uint32_t);
  memory_ = TPixelMemory::Uninitialised(bytes);
  // Every cell starts at 0, as a new dynamic array does; clearing in bands
  // also takes the first touch of fresh pages off the fill that follows.
  ParallelFill(memory_.Data(), 0, bytes);
  columns_ = columns;
  rows_ = rows;
}

void TPictureCache::Clear() {
  memory_.Reset();
  columns_ = rows_ = 0;
}

void Tmypix::CachePicture(const TBitmap& picture, int width, int height) {
  if (int64_t(width) + 5 > INT32_MAX || int64_t(height) + 5 > INT32_MAX)
    throw EOutOfResources("Out of system resources");
  // A negative size still gets its margin: -3 leaves 2 columns of 0. One
  // below -5 has no length to give and leaves the cache empty.
  PictureCache.SetSize(width + 5, height + 5);
  TPictureCache& cache = PictureCache;
  // The margin, and cells beyond the picture should the size asked for
  // exceed it, keep the 0 they were sized with.
  const int w = std::min(width, picture.Width()), h = std::min(height, picture.Height());
  if (w > 0 && h > 0) {
    const ColourReader source(picture);
    const int bpp = source.Bpp();
    // Tiles of 16 columns by 64 rows: read along the rows, then written
    // down each column in one run. Bands of 64 rows fill disjoint cells, so
    // they run on all cores.
    constexpr int kTileColumns = 16, kTileRows = 64;
    const int bands = (h + kTileRows - 1) / kTileRows;
    ParallelRows(0, bands, [&](int firstBand, int lastBand) {
      uint32_t tile[kTileColumns][kTileRows];
      for (int band = firstBand; band < lastBand; ++band) {
        const int y0 = band * kTileRows;
        const int n = std::min(kTileRows, h - y0);
        for (int x0 = 0; x0 < w; x0 += kTileColumns) {
          const int m = std::min(kTileColumns, w - x0);
          for (int i = 0; i < n; ++i) {
            const uint8_t* p = source.Pixel(x0, y0 + i);
            for (int j = 0; j < m; ++j, p += bpp) tile[j][i] = ToCached(p, bpp);
          }
          for (int j = 0; j < m; ++j) std::memcpy(cache[x0 + j] + y0, tile[j], size_t(n) * sizeof(uint32_t));
        }
      }
    }, 1);
  }
}

void Tmypix::Glass(TBitmap& picture, int left, int top, int right, int bottom, double amplitude, double period) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  // An infinite amplitude is held at the largest finite one (so that
  // infinity x sin 0 is not a NaN), and a displacement is held at +-2^40,
  // beyond any picture: both keep every result and the arithmetic defined.
  amplitude = amplitude >= 5 ? std::min(amplitude, std::numeric_limits<double>::max()) : 5;
  if (!(period >= 10)) period = 10;
  const auto shift = [](double v) { return int64_t(std::clamp(std::nearbyint(v), -0x1p40, 0x1p40)); };
  int64_t dx[256], dy[256];
  for (int i = 0; i < 256; ++i) {
    dx[i] = shift(-amplitude * std::sin(i / period));
    dy[i] = shift(amplitude * std::cos(i / period));
  }
  const PictureCopy cache(picture, WholePicture(picture));
  ForEachPixelAt(picture, a, [&](uint8_t* p, int x, int y) {
    const uint8_t* self = cache.At(x, y);
    const int g = (self[0] + self[1] + self[2]) / 3;
    const int64_t sx = x + dx[g], sy = y + dy[g];
    if (sx >= 0 && sy >= 0 && sx < picture.Width() && sy < picture.Height())
      std::memcpy(p, cache.At(int(sx), int(sy)), 3);
  });
}

// Runs stripFn(x0, x1) over strips of columns [x0, x1) of the rectangle, in
// bands on all cores: for the effects that move pixels within their column.
template <class StripFn>
void EachColumnStrip(TBitmap& picture, const TRect& r, StripFn&& stripFn) {
  constexpr int kStrip = 64;
  const int strips = int((int64_t(r.Width()) + kStrip - 1) / kStrip);
  ParallelRowsByPixels(0, strips, int64_t(kStrip) * std::max(r.Height(), 1), [&](int s0, int s1) {
    for (int s = s0; s < s1; ++s) stripFn(r.Left + s * kStrip, std::min(r.Left + (s + 1) * kStrip, r.Right));
  });
  picture.Changed();
}

void Tmypix::Ripple(TBitmap& picture, int amplitude, int left, int top, int right, int bottom, int kind) {
  const EffectArea a = PrepareEffect24(picture, left, top, right, bottom);
  if (a.Empty() || (kind != 0 && kind != 1)) return;
  const TRect& r = a.rect;
  const int e = std::max(0, std::min(picture.Height() / 2, amplitude));
  const int lastSource = r.Bottom - e - 1;  // rows Top .. lastSource move
  if (lastSource < r.Top) return;
  // Column x moves by f = (x - Left) mod (min(e, 255) + 1): the counter
  // that steps after each column and wraps. f is the same in every row, so
  // no two sources land on one target, and each column can move in place:
  // downward from the bottom up, upward from the top down, so that every
  // source row is read before it is written.
  const int period = std::min(e, 255) + 1, bpp = a.bpp;
  const int firstTarget = kind == 0 ? r.Top : std::max(0, r.Top - e);
  const int lastTarget = kind == 0 ? std::min(lastSource + e, picture.Height() - 1) : lastSource;
  EachColumnStrip(picture, r, [&](int x0, int x1) {
    for (int i = 0; i <= lastTarget - firstTarget; ++i) {
      const int y = kind == 0 ? lastTarget - i : firstTarget + i;
      uint8_t* row = picture.ScanLine(y);
      for (int x = x0; x < x1; ++x) {
        const int f = (x - r.Left) % period;
        const int sy = kind == 0 ? y - f : y + f;
        if (f != 0 && sy >= r.Top && sy <= lastSource)
          std::memcpy(row + size_t(x) * bpp, picture.ScanLine(sy) + size_t(x) * bpp, 3);
      }
    }
  });
}

void Tmypix::RippleRandom(TBitmap& picture, int left, int top, int right, int bottom, int amplitude) {
  const EffectArea a = PrepareEffect24(picture, left, top, right, bottom);
  if (a.Empty()) return;
  Randomize();
  const int e = std::max(0, std::min(picture.Height() / 2, amplitude)), bpp = a.bpp;
  // Bottom-up, in place: a pixel copied down is not moved again.
  for (int y = a.rect.Bottom - e - 1; y >= a.rect.Top; --y) {
    int f = 0;
    for (int x = a.rect.Left; x < a.rect.Right; ++x) {
      std::memmove(picture.ScanLine(y + f) + size_t(x) * bpp, picture.ScanLine(y) + size_t(x) * bpp, 3);
      f = Random(e);
    }
  }
  picture.Changed();
}

void Tmypix::Wave(TBitmap& picture, int left, int top, int right, int bottom, double amplitude, double period,
                  bool smooth) {
  // An infinite period is a flat wave; a NaN one would make every source NaN.
  if (period == 0 || std::isnan(period)) return;
  const EffectArea whole = WholePicture(picture);
  if (whole.Empty()) return;
  const int w = picture.Width(), h = picture.Height(), bpp = whole.bpp;
  std::vector<float> shift(static_cast<size_t>(w));
  // The sine is taken at full precision and only its product is held in
  // single precision: a single-precision argument moves a shift just below
  // a whole row onto it.
  for (int x = 0; x < w; ++x) shift[size_t(x)] = float(amplitude * std::sin(double(x) / period));
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(picture, w, h);
  const TPictureCache& cache = PictureCache;
  // Each column reads only its own cached column: strips of columns run in bands.
  EachColumnStrip(picture, whole.rect, [&](int x0, int x1) {
    for (int y = 0; y < h; ++y) {
      uint8_t* p = picture.ScanLine(y) + size_t(x0) * bpp;
      for (int x = x0; x < x1; ++x, p += bpp) {
        const float sy = shift[size_t(x)] + float(y);
        int iy;
        if (!(left < x && x < right - 1 && TruncBetween(sy, top, bottom - 1, iy))) {
          White(p);
        } else if (!smooth) {
          CachedToPixel(cache.At(x, iy), p);
        } else {
          // The horizontal fraction is 0: the two rows mix.
          const uint32_t upper = cache.At(x, iy), lower = cache.At(x, iy + 1);
          geometry::BilinearMixCached(upper, lower, upper, lower, 0, sy - float(iy), p);
        }
      }
    }
  });
}

void Tmypix::WaveXY(TBitmap& picture, int left, int top, int right, int bottom, double amplitude,
                    double columnPeriod, double rowPeriod, bool smooth) {
  if (columnPeriod == 0 || rowPeriod == 0 || std::isnan(columnPeriod) || std::isnan(rowPeriod)) return;
  const EffectArea whole = WholePicture(picture);
  if (whole.Empty()) return;
  const int w = picture.Width(), h = picture.Height(), bpp = whole.bpp;
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(picture, w, h);
  std::vector<float> across(static_cast<size_t>(h)), down(static_cast<size_t>(w));
  // As in Wave: full-precision sines, the offsets held in single precision.
  for (int y = 0; y < h; ++y) across[size_t(y)] = float(std::sin(double(y) / rowPeriod) * amplitude);
  for (int x = 0; x < w; ++x) down[size_t(x)] = float(amplitude * std::sin(double(x) / columnPeriod));
  EachPictureRow(picture, 0, h, [&](uint8_t* row, int y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + size_t(x) * bpp;
      const float sx = float(x) + across[size_t(y)], sy = down[size_t(x)] + float(y);
      int ix, iy;
      if (TruncBetween(sx, left, right - 1, ix) && TruncBetween(sy, top, bottom - 1, iy))
        SampleCache(sx, sy, ix, iy, smooth, p);
      else
        White(p);
    }
  });
}

void Tmypix::Whirlpool(TBitmap& picture, bool smooth, double angleFactor) {
  const int w = picture.Width(), h = picture.Height(), a = std::max(w, h);
  if (w < 1 || h < 1) return;
  EnsureColorFormat(picture);
  const TColor brush = picture.Canvas().Brush.Color;
  // The picture centred on a square of its larger side.
  TBitmap square(a, a, picture.PixelFormat());
  FillRectColor(square, {0, 0, a, a}, brush);
  DrawBitmapAt(square, (a - w) / 2, (a - h) / 2, picture);
  const EffectArea whole = WholePicture(square);
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(square, a, a);
  FillRectColor(square, {0, 0, a, a}, brush);
  const double D = std::max(((a + a) / 4.0) * ((a + a) / 4.0), 0.1);
  const int centre = a / 2, bpp = whole.bpp;
  EachPictureRow(square, 0, a, [&](uint8_t* row, int y) {
    for (int x = 0; x < a; ++x) {
      const double dx = x - centre, dy = y - centre;
      const double angle = angleFactor * (1 - (dx * dx + dy * dy) / D);
      const double c = std::cos(angle), s = std::sin(angle);
      const double sx = c * dx - s * dy + centre, sy = c * dy + s * dx + centre;
      // Valid when 0 <= trunc(s) < a - 1; other targets keep the brush.
      if (sx > -1 && sx < a - 1 && sy > -1 && sy < a - 1)
        SampleCache(float(sx), float(sy), Trunc(sx), Trunc(sy), smooth, row + size_t(x) * bpp);
    }
  });
  picture.Assign(square);
}

namespace {

// A column or row of the fish-eye's source: an index wrapped into the
// picture, its neighbour, and the weight of the neighbour.
struct LensSample {
  int first, second;
  float weight;
};

LensSample LensIndex(double s, int size) {
  // Sources far outside wrap like near ones; only a position no integer
  // can hold (beyond about 9e18) is held at that bound.
  s = std::clamp(s, -9.0e18, 9.0e18);
  const int64_t t = int64_t(s);
  const float f = float(std::fabs(s - double(t)));
  // Positive positions weigh (1 - f, f), negative ones (f, 1 - f).
  const float weight = s >= 0 ? f : 1 - f;
  int64_t i = t;
  if (i < 0)
    i = size - ((-i) % size) - 1;
  else if (i > size - 1)
    i %= size;
  const int first = int(i);
  return {first, first + 1 < size ? first + 1 : size - first - 1, weight};
}

}  // namespace

void Tmypix::FishEye(TBitmap& picture, double strength) {
  const int w = picture.Width(), h = picture.Height();
  const double R = strength * w;
  // A radius of 0 draws every source into the centre (d / R is infinite,
  // v is 0), a negative one turns the lens inside out: both are defined.
  if (w < 1 || h < 1 || !std::isfinite(R)) return;
  const EffectArea whole = WholePicture(picture);
  const PictureCopy cache(picture, whole);
  const float cx = float(w) / 2, cy = float(h) / 2;
  const int bpp = whole.bpp;
  EachPictureRow(picture, 0, h, [&](uint8_t* row, int y) {
    for (int x = 0; x < w; ++x) {
      const float dx = float(x) - cx, dy = float(y) - cy, d = std::sqrt(dx * dx + dy * dy);
      double sx = cx, sy = cy;
      if (d != 0) {
        // The source distance grows without bound toward the lens's edge
        // and turns back beyond it; the wrap below keeps every source in the
        // picture. Exactly on the edge it would be infinite: that pixel
        // takes its source at the radius.
        const double t = 1 - d / R;
        const double v = t == 0 ? R : (1 / t - 1) * R / 2;
        sx = cx + dx * v / d;
        sy = cy + dy * v / d;
      }
      const LensSample col = LensIndex(sx, w), line = LensIndex(sy, h);
      geometry::BilinearMix4(cache.At(col.first, line.first), cache.At(col.first, line.second),
                             cache.At(col.second, line.first), cache.At(col.second, line.second), col.weight,
                             line.weight, row + size_t(x) * bpp);
    }
  });
}

void Tmypix::Spray(TBitmap& picture, int left, int top, int right, int bottom, int radius) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  if (radius <= 1) {
    // Random(0 or 1) is 0: nothing moves, but every pixel still takes its
    // three draws, so the generator goes on as the pixel loop would leave it.
    SkipRandom(3 * uint64_t(a.rect.Width()) * uint64_t(a.rect.Height()));
    return;
  }
  radius = std::min(radius, 1 << 29);  // so that 2 b stays an integer
  const int w = picture.Width(), h = picture.Height(), bpp = a.bpp;
  const PictureCacheLease lease;  // empties the cache however the call ends
  CachePicture(picture, w, h);
  const TPictureCache& cache = PictureCache;
  for (int y = a.rect.Top; y < a.rect.Bottom; ++y) {
    uint8_t* p = picture.ScanLine(y) + size_t(a.rect.Left) * bpp;
    for (int x = a.rect.Left; x < a.rect.Right; ++x, p += bpp) {
      const int b = Random(radius);
      const int sx = x + b - Random(2 * b);
      const int sy = y + b - Random(2 * b);
      if (sx >= 0 && sy >= 0 && sx < w && sy < h) CachedToPixel(cache[sx][sy], p);
    }
  }
  picture.Changed();
}

void Tmypix::PixelShift(TPixelBlendMode mode, int dx, int dy, TBitmap& picture, int left, int top, int right,
                        int bottom, double depth) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  const AreaCopy copy(picture, a);
  const TRect& r = a.rect;
  const double lift = (depth + 1) / 3;
  ForEachPixelAt(picture, a, [&](uint8_t* p, int x, int y) {
    // The shifted copy holds the rectangle's pixel (x - dx, y - dy) where
    // that lies in the rectangle, else the pixel itself.
    const int64_t sx = int64_t(x) - dx, sy = int64_t(y) - dy;
    const bool shifted = sx >= r.Left && sx < r.Right && sy >= r.Top && sy < r.Bottom;
    const uint8_t* q = shifted ? copy.At(int(sx), int(sy)) : copy.At(x, y);
    const uint8_t* self = copy.At(x, y);
    if (mode >= 100) {
      const double l = lift * ((self[0] + self[1] + self[2]) - (q[0] + q[1] + q[2]));
      const int d = RoundClamped(l, -1024, 1024);
      for (int c = 0; c < 3; ++c) p[c] = ClampByte(self[c] + d);
    } else {
      WriteRgb(p, Blend(*this, mode, 0, ReadRgb(q), ReadRgb(self)));
    }
  });
}

void Tmypix::Mosaic(TBitmap& picture, int size, int left, int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty() || size <= 1) return;
  const TRect& r = a.rect;
  const int bpp = a.bpp;
  const int64_t blockRows = (int64_t(r.Height()) + size - 1) / size;
  // Bands of whole block rows: each block's top-left pixel belongs to one band.
  ParallelRowsByPixels(0, int(blockRows), int64_t(r.Width()) * std::min(size, r.Height()), [&](int first, int last) {
    for (int b = first; b < last; ++b) {
      const int y0 = r.Top + b * size, y1 = int(std::min<int64_t>(int64_t(y0) + size, r.Bottom));
      for (int x0 = r.Left; x0 < r.Right; x0 = int(std::min<int64_t>(int64_t(x0) + size, r.Right))) {
        const int x1 = int(std::min<int64_t>(int64_t(x0) + size, r.Right));
        uint8_t colour[3];
        std::memcpy(colour, picture.ScanLine(y0) + size_t(x0) * bpp, 3);
        for (int y = y0; y < y1; ++y) {
          uint8_t* p = picture.ScanLine(y) + size_t(x0) * bpp;
          for (int x = x0; x < x1; ++x, p += bpp) std::memcpy(p, colour, 3);
        }
      }
    }
  });
  picture.Changed();
}

void Tmypix::StretchBilinear(const TBitmap& source, TBitmap& target) {
  if (source.Empty() || target.Empty()) return;
  const ColourReader src(source);
  const int tb = EnsureColorFormat(target);
  if (tb == src.Bpp()) {
    BilinearScale(src.Bitmap(), target, tb);
    return;
  }
  TBitmap scaled(target.Width(), target.Height(), src.Bitmap().PixelFormat());
  BilinearScale(src.Bitmap(), scaled, src.Bpp());
  DrawBitmapAt(target, 0, 0, scaled);
}

namespace {

// The three random stops of one coloured tile: stop i has a hue of 0, 20,
// ... 340 degrees, saturation 0.6 to 0.8 and a lightness that grows with i.
Tmultigradient RandomTileGradient(Tmypix& pix) {
  Tmultigradient g;
  g.Positions = {33, 33, 34};
  g.Transparencies = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const double hue = 20.0 * Random(18);
    const double saturation = Random(3) / 10.0 + 0.6;
    const double lightness = (RandomFloat() / 18 + 0.35) * i + 0.15;
    double r, gr, b;
    pix.HSLToRGB(hue, lightness, saturation, r, gr, b);
    g.Colors.push_back({ClampByte(Round(b * 255)), ClampByte(Round(gr * 255)), ClampByte(Round(r * 255))});
  }
  return g;
}

// The gradient drawn left to right over a 256 x 1 bitmap, as a ramp.
TGradientRamp TileRamp(Tmypix& pix, const Tmultigradient& g, TBitmap& work) {
  work.SetSize(0, 0);
  work.SetPixelFormat(pf24bit);
  work.SetSize(256, 1);
  pix.DrawMultiGradient(work, 0, 0, 256, 1, 0, 0, 256, 1, g, 0, 0, 0, pbmNormal, 0, gtlinear);
  TGradientRamp ramp;
  const uint8_t* row = work.ScanLine(0);
  for (int i = 0; i < 256; ++i, row += 3) ramp[size_t(i)] = {row[0], row[1], row[2]};
  return ramp;
}

}  // namespace

void Tmypix::Tiles(TBitmap& picture, int count, bool coloured, int gap) {
  const int w = picture.Width(), h = picture.Height();
  if (count <= 0 || w < 1 || h < 1) return;
  EnsureColorFormat(picture);
  // A negative gap makes the tiles overlap; it is bounded so that a tile
  // stays a size that can be allocated. A gap wider than a tile leaves
  // tiles of one pixel.
  gap = std::max(gap, -(w + h));
  const int gapY = int(std::clamp(std::nearbyint(double(h) / w * gap), -1e9, 1e9));
  const int tw = int(std::clamp<int64_t>(int64_t(w / count) - gap, 1, INT32_MAX));
  const int th = int(std::clamp<int64_t>(int64_t(h / count) - gapY, 1, INT32_MAX));
  TBitmap tile(tw, th, pf24bit);
  StretchBilinear(picture, tile);
  FillRectColor(picture, {0, 0, w, h}, picture.Canvas().Brush.Color);
  const int64_t stepX = int64_t(tw) + gap, stepY = int64_t(th) + gapY;
  // Every one of the (count + 1)^2 tiles draws its colours (nine draws), also
  // those outside the picture, so the generator moves on as if all were
  // drawn; the tiles outside are only skipped, with their draws.
  const uint64_t perRow = uint64_t(count) + 1, drawsPerTile = 9;
  const auto outside = [](int64_t pos, int limit) { return pos >= limit; };
  // With more tiles than pixels and a negative gap the step is 0: every tile
  // of a row (or column) lands at 0 and the last one drawn is what shows, so
  // only that one is drawn, the others' colours being skipped.
  const int64_t firstColumn = stepX == 0 ? count : 0, firstRow = stepY == 0 ? count : 0;
  if (coloured) SkipRandom(drawsPerTile * perRow * uint64_t(firstRow));
  TBitmap recoloured, rampWork;
  for (int64_t r = firstRow; r <= count; ++r) {
    const int64_t y = stepY * r;
    if (outside(y, h)) {  // and so are all rows below
      if (coloured) SkipRandom(drawsPerTile * perRow * (perRow - uint64_t(r)));
      break;
    }
    if (coloured) SkipRandom(drawsPerTile * uint64_t(firstColumn));
    for (int64_t c = firstColumn; c <= count; ++c) {
      const int64_t x = stepX * c;
      if (outside(x, w)) {  // and so is the rest of the row
        if (coloured) SkipRandom(drawsPerTile * (perRow - uint64_t(c)));
        break;
      }
      if (coloured) {
        recoloured.Assign(tile);
        ColorizeByGradient(recoloured, pbmNormal, 0, 0, 0, tw, th, TileRamp(*this, RandomTileGradient(*this), rampWork));
        DrawBitmapAt(picture, int(x), int(y), recoloured);
      } else {
        DrawBitmapAt(picture, int(x), int(y), tile);
      }
    }
  }
}

void Tmypix::MakeSeamless(TBitmap& picture, double amount) {
  const int w = picture.Width(), h = picture.Height();
  if (w < 1 || h < 1) return;
  const int bpp = EnsureColorFormat(picture);
  // A strip wider than the picture would start left of column 0 (or above
  // row 0): it is held to the picture's size. A negative strip shifts the
  // picture right and down into a larger canvas.
  const auto strip = [](double v, int size) {
    if (!(v == v)) return 0;
    return int(std::nearbyint(std::clamp(v, -1e9, double(size))));
  };
  const int M = strip(w * amount / 200, w), O = strip(h * amount / 200, h);
  // A canvas too large to hold leaves the picture as it is: the shift would
  // otherwise be half done when its allocation fails.
  if ((M < 0 || O < 0) && !PictureSizeAllowed(int64_t(w) - M, int64_t(h) - O)) return;
  // The right edge blended with the strip at the left, fading in.
  if (M > 0)
    EachPictureRow(picture, 0, h, [&](uint8_t* row, int) {
      for (int c = w - M; c < w; ++c) {
        uint8_t* base = row + size_t(c) * bpp;
        const uint8_t* topPixel = row + size_t(c - (w - M)) * bpp;
        WriteRgb(base, Blend(*this, pbmNormal, Round(double(w - c) / M * 100), ReadRgb(topPixel), ReadRgb(base)));
      }
    });
  // The bottom edge blended with the strip at the top, row after row.
  for (int r = h - O; r < h && O > 0; ++r) {
    uint8_t* row = picture.ScanLine(r);
    const uint8_t* topRow = picture.ScanLine(r - (h - O));
    const int transparency = Round(double(h - r) / O * 100);
    for (int x = 0; x < w; ++x)
      WriteRgb(row + size_t(x) * bpp,
               Blend(*this, pbmNormal, transparency, ReadRgb(topRow + size_t(x) * bpp), ReadRgb(row + size_t(x) * bpp)));
  }
  picture.Changed();
  CropToRect(picture, M, O, w, h);
}
