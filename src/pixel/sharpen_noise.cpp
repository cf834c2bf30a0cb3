// The neighbourhood filters: 3 x 3 sharpening, smoothing, softening, the
// median, minimum and maximum filters, oil paint, the unsharp mask with its
// edge threshold, noise removal and added noise.
//
// The 3 x 3 filters read a copy of the rectangle and write only its inside,
// each pixel from its own neighbourhood, so their rows run in bands on all
// cores. Noise removal (which reads neighbours it has already changed) and
// added noise (one sequence of random numbers) run on one thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pixel/be_mask.h"
#include "pixel/be_walk.h"
#include "pixel/blend_modes.h"
#include "pixel/colour_models.h"
#include "pixel/effect_frame.h"
#include "pixel/gaussian_blur.h"
#include "pixel/pixlib.h"
#include "pixel/sharpen_noise.h"
#include "platform/pixel_memory.h"

using namespace pixel;

namespace {

inline int Grey(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

// ---- Sorted columns for the 3 x 3 rank filters -------------------------------
//
// Each column of three values is sorted once and shared by the three pixels
// whose neighbourhood contains it. The median of nine values is the median
// of (the largest of the column minima, the median of the column medians,
// the smallest of the column maxima).

struct Sorted3 {
  uint8_t lo, mid, hi;
};

inline Sorted3 Sort3(uint8_t a, uint8_t b, uint8_t c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  return {a, b, c};
}

inline uint8_t Median3(uint8_t a, uint8_t b, uint8_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

inline uint8_t Median9(const Sorted3& l, const Sorted3& m, const Sorted3& r) {
  return Median3(std::max({l.lo, m.lo, r.lo}), Median3(l.mid, m.mid, r.mid), std::min({l.hi, m.hi, r.hi}));
}

constexpr int kMedian = kRankMedian, kMinimum = kRankMinimum, kMaximum = kRankMaximum;

inline uint8_t Rank(int mode, const Sorted3& l, const Sorted3& m, const Sorted3& r) {
  switch (mode) {
    case kMinimum: return std::min({l.lo, m.lo, r.lo});
    case kMaximum: return std::max({l.hi, m.hi, r.hi});
    default: return Median9(l, m, r);
  }
}

// The greys of one row of n pixels (bpp bytes each).
void GreyRow(const uint8_t* p, uint8_t* g, int n, int bpp) {
  for (int x = 0; x < n; ++x, p += bpp) g[x] = uint8_t(Grey(p));
}

// The greys of three rows of n pixels (bpp bytes each), side by side in a
// scratch buffer of the calling thread: row 0 above, 1 the row, 2 below.
const uint8_t* GreyRows(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int n, int bpp) {
  thread_local std::vector<uint8_t> greys;
  greys.resize(size_t(n) * 3);
  const uint8_t* rows[3] = {up, mid, down};
  for (int k = 0; k < 3; ++k) GreyRow(rows[k], greys.data() + size_t(k) * n, n, bpp);
  return greys.data();
}

// One channel of the sharpening kernel (12 x centre - the 8 neighbours) div 4, clamped.
inline int SharpenedChannel(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int bpp) {
  const int around = up[-bpp] + up[0] + up[bpp] + mid[-bpp] + mid[bpp] + down[-bpp] + down[0] + down[bpp];
  return ClampByte((12 * mid[0] - around) / 4);
}

}  // namespace

namespace pixel {

bool RankFilterPass(TBitmap& picture, const EffectArea& a, int mode, int strength) {
  const TRect& r = a.rect;
  if (r.Width() < 3 || r.Height() < 3) return false;
  const int bpp = a.bpp, n = r.Width(), transparency = 100 - strength;
  std::atomic<bool> changed{false};
  ForEachInnerRow(picture, a, [&](uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int) {
    thread_local std::vector<Sorted3> columns;
    columns.resize(size_t(n) * 3);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) {
        const size_t o = size_t(i) * bpp + c;
        columns[size_t(i) * 3 + c] = Sort3(up[o], mid[o], down[o]);
      }
    bool rowChanged = false;
    for (int i = 1; i < n - 1; ++i) {
      uint8_t* p = out + size_t(i) * bpp;
      for (int c = 0; c < 3; ++c) {
        const Sorted3* col = &columns[size_t(i) * 3 + c];
        const int v = Rank(mode, col[-3], col[0], col[3]);
        const uint8_t result = ClampByte(blend::MixTransparency(transparency, v, p[c]));
        rowChanged |= result != p[c];
        p[c] = result;
      }
    }
    if (rowChanged) changed.store(true, std::memory_order_relaxed);
  });
  return changed;
}

}  // namespace pixel

void Tmypix::Sharpen(TBitmap& picture, int left, int top, int right, int bottom, int base, int edgeGain) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const double gain = edgeGain / 30.0;
  const int bpp = a.bpp, n = a.rect.Width();
  ForEachInnerRow(picture, a, [&](uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int) {
    const uint8_t* g = GreyRows(up, mid, down, n, bpp);
    for (int x = 1; x < n - 1; ++x) {
      // Flat areas take the base share of the sharpening, edges up to all of it.
      const uint8_t* gu = g + x;
      const uint8_t* gm = gu + n;
      const uint8_t* gd = gm + n;
      const int around = gu[-1] + gu[0] + gu[1] + gm[-1] + gm[1] + gd[-1] + gd[0] + gd[1];
      // A negative weight (negative base or gain) moves the pixel away from
      // the sharpened value; the channel clamps. Below -1e6 every channel
      // that moves is already held at 0 or 255, so bounding there keeps the
      // bytes and keeps the products inside an int.
      const int w = RoundClamped(base + std::abs(gm[0] - (around >> 3)) * gain, -1000000, 255);
      const size_t o = size_t(x) * bpp;
      for (int c = 0; c < 3; ++c)
        out[o + c] = ClampByte(
            ((255 - w) * mid[o + c] + w * SharpenedChannel(up + o + c, mid + o + c, down + o + c, bpp)) / 255);
    }
  });
}

void Tmypix::SmoothNeighbours(TBitmap& picture, int strength, int left, int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  TBitmap work(a.rect.Width(), a.rect.Height(), pf24bit);
  DrawBitmapAt(work, -a.rect.Left, -a.rect.Top, picture);
  Convolve3x3(work, 0, 0, work.Width(), work.Height(), {1, 1, 1, 1, 0, 1, 1, 1, 1}, 8);
  BlendBitmapClipped(pbmNormal, work, picture, a.rect.Left, a.rect.Top, a.rect.Left, a.rect.Top, a.rect.Right,
                     a.rect.Bottom, (100 - BoundStrength(strength)) / 100.0);
}

void Tmypix::Soften(TBitmap& picture, int left, int top, int right, int bottom, int amount) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.rect.Width() < 3 || a.rect.Height() < 3) return;
  const int bpp = a.bpp, n = a.rect.Width();
  // round(v / 100 x (100 - amount) + sum / 900 x amount): both terms by table.
  std::array<double, 256> own;
  std::array<double, 9 * 255 + 1> around;
  for (int v = 0; v < 256; ++v) own[size_t(v)] = v / 100.0 * (100.0 - amount);
  for (int sum = 0; sum <= 9 * 255; ++sum) around[size_t(sum)] = sum / 900.0 * amount;
  ForEachInnerRow(picture, a, [&](uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int) {
    for (int x = 1; x < n - 1; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = size_t(x) * bpp + c;
        const int sum = up[i - bpp] + up[i] + up[i + bpp] + mid[i - bpp] + mid[i] + mid[i + bpp] + down[i - bpp] +
                        down[i] + down[i + bpp];
        out[i] = uint8_t(RoundClamped(own[mid[i]] + around[size_t(sum)], 0, 255));
      }
  });
}

void Tmypix::MorphologyFilter(int mode, int strength, TBitmap& picture, int left, int top, int right, int bottom) {
  if (mode < kMedian || mode > kMaximum) return;
  RankFilterPass(picture, PrepareEffect24(picture, left, top, right, bottom), mode, BoundStrength(strength));
}

void Tmypix::OilPaint(int mode, TBitmap& picture, int left, int top, int right, int bottom) {
  if (mode < kMedian || mode > kMaximum) return;
  const EffectArea a = PrepareEffect24(picture, left, top, right, bottom);
  const int bpp = a.bpp, n = a.rect.Width();
  ForEachInnerRow(picture, a, [&](uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int) {
    const uint8_t* g = GreyRows(up, mid, down, n, bpp);
    for (int x = 1; x < n - 1; ++x) {
      // The neighbourhood in reading order: top-left ... bottom-right.
      const uint8_t *gu = g + x, *gm = gu + n, *gd = gm + n;
      const uint8_t greys[9] = {gu[-1], gu[0], gu[1], gm[-1], gm[0], gm[1], gd[-1], gd[0], gd[1]};
      const Sorted3 l = Sort3(greys[0], greys[3], greys[6]), m = Sort3(greys[1], greys[4], greys[7]),
                    r = Sort3(greys[2], greys[5], greys[8]);
      const uint8_t target = Rank(mode, l, m, r);
      int k = 0;
      while (greys[k] != target) ++k;
      // Colours move, never mix.
      const uint8_t* rows[3] = {up, mid, down};
      std::memcpy(out + size_t(x) * bpp, rows[k / 3] + size_t(x + k % 3 - 1) * bpp, 3);
    }
  });
}

namespace {

// T[i][j] = clamp(i + round((0.008 i + 0.992 (255 - i)) x gain / 255 x (i - j))):
// the lightly blurred value i pushed away from the strongly blurred j, dark
// values much more than light ones.
std::vector<uint8_t> UnsharpTable(double gain) {
  // A negative gain (a negative radius) pulls i toward j instead. Beyond a
  // million every push clamps alike; not a number gives no push.
  gain = gain == gain ? std::clamp(gain, -1e6, 1e6) : 0;
  std::vector<uint8_t> t(256 * 256);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      // Pushes beyond +-1024 all clamp alike; bounding them keeps Round defined.
      const double push = (0.008 * i + 0.992 * (255 - i)) * gain / 255 * (i - j);
      t[size_t(i) * 256 + size_t(j)] = ClampByte(i + RoundClamped(push, -1024, 1024));
    }
  return t;
}

// The edge table of the unsharp mask: for every pixel at least s away from
// the plane's border, |mean grey of its (2s + 1)^2 neighbourhood - its own
// grey| (the mean by integer division); 0 elsewhere.
TPixelMemory EdgeTable(const be::TWorkPlane& plane, int s) {
  const int w = plane.W, h = plane.H, side = 2 * s + 1, count = side * side;
  // Pixel memory rather than a vector: a block kept from the last picture
  // is cleared cheaper than fresh pages are faulted in.
  TPixelMemory edges(size_t(w) * size_t(h));
  if (h < side) return edges;
  // Each grey once, into a plane (every byte written), rather than once per
  // row in reach.
  TPixelMemory greys = TPixelMemory::Uninitialised(size_t(w) * size_t(h));
  const auto greyRow = [&](int y) { return greys.Data() + size_t(y) * size_t(w); };
  ParallelRowsByPixels(0, h, w, [&](int first, int last) {
    for (int y = first; y < last; ++y) GreyRow(plane.Row(y), greyRow(y), w, 3);
  });
  ParallelRowsByPixels(s, h - s, w, [&](int first, int last) {
    std::vector<int> columnSums(size_t(std::max(w, 0)));
    for (int y = first; y < last; ++y) {
      // Column sums of the greys over the rows y - s .. y + s, then a
      // running sum along the row.
      std::fill(columnSums.begin(), columnSums.end(), 0);
      for (int k = y - s; k <= y + s; ++k) {
        const uint8_t* g = greyRow(k);
        for (int x = 0; x < w; ++x) columnSums[size_t(x)] += g[x];
      }
      int window = 0;
      for (int x = 0; x < side - 1 && x < w; ++x) window += columnSums[size_t(x)];
      const uint8_t* self = greyRow(y);
      for (int x = s; x < w - s; ++x) {
        window += columnSums[size_t(x + s)];
        edges.Data()[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::abs(window / count - self[x]));
        window -= columnSums[size_t(x - s)];
      }
    }
  });
  return edges;
}

// The per-pixel work of the unsharp mask is double arithmetic with a
// rounding per channel: built for AVX2 beside the baseline (picked when the
// program starts) the rounding is one instruction instead of a library call.
// No fused multiply-adds in either build, so both give the same bytes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define VARDO_PIXEL_ROW \
  __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define VARDO_PIXEL_ROW
#endif

// The result of one pixel: the sharpened value s's luminance with the
// lightly blurred b's chroma, weighted g against the original o (g = 1 where
// the edge passes the threshold: 1 x v + 0 x o is v exactly).
// Channels are blue, green, red. Always inlined: the row loop is built with
// other options, which would otherwise keep this a call per pixel.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void UnsharpPixel(int s0, int s1, int s2, int b0, int b1, int b2, int o0, int o1, int o2, double g, int& out0,
                         int& out1, int& out2) {
  double ys, crs, cbs, yb, crb, cbb;
  colour::RgbToYCbCr<double>(s2, s1, s0, ys, crs, cbs);
  colour::RgbToYCbCr<double>(b2, b1, b0, yb, crb, cbb);
  int v0, v1, v2;
  colour::YCbCrToRgb<double>(ys, crb, cbb, v2, v1, v0);
  out0 = ClampByte(Round(g * v0 + (1 - g) * o0));
  out1 = ClampByte(Round(g * v1 + (1 - g) * o1));
  out2 = ClampByte(Round(g * v2 + (1 - g) * o2));
}

// One row: p the picture's pixels (bpp bytes each), A the strongly blurred
// row, B the lightly blurred one (bStep bytes a pixel), e the edge strengths
// or null without a threshold, table the unsharp table. Runs of pixels are
// gathered into plain arrays first so that the arithmetic runs over them as
// a loop the compiler vectorises.
VARDO_PIXEL_ROW void UnsharpRow(uint8_t* p, const uint8_t* A, const uint8_t* B, int bStep, const uint8_t* e, int w,
                                int bpp, const uint8_t* table, uint8_t threshold) {
  constexpr int kRun = 256;
  int s[3][kRun], b[3][kRun], o[3][kRun], out[3][kRun];
  double g[kRun];
  for (int x0 = 0; x0 < w; x0 += kRun) {
    const int n = std::min(kRun, w - x0);
    for (int i = 0; i < n; ++i, A += 3, B += bStep) {
      const uint8_t* q = p + size_t(x0 + i) * bpp;
      for (int c = 0; c < 3; ++c) {
        s[c][i] = table[size_t(B[c]) * 256 + A[c]];
        b[c][i] = B[c];
        o[c][i] = q[c];
      }
      g[i] = e && e[x0 + i] < threshold ? double(e[x0 + i]) / threshold : 1.0;
    }
    for (int i = 0; i < n; ++i)
      UnsharpPixel(s[0][i], s[1][i], s[2][i], b[0][i], b[1][i], b[2][i], o[0][i], o[1][i], o[2][i], g[i], out[0][i],
                   out[1][i], out[2][i]);
    for (int i = 0; i < n; ++i) {
      uint8_t* q = p + size_t(x0 + i) * bpp;
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(out[c][i]);
    }
  }
}

}  // namespace

void Tmypix::UnsharpMask(TBitmap& picture, int left, int top, int right, int bottom, double radius, float amount,
                         uint8_t threshold, bool adaptive) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  const TRect& r = a.rect;
  const int w = r.Width(), h = r.Height(), bpp = a.bpp;
  // A: blurred at the radius; B: blurred lightly. Both read the picture.
  std::vector<uint8_t*> source(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) source[size_t(y)] = picture.ScanLine(r.Top + y) + size_t(r.Left) * bpp;
  be::TWorkPlane strong(w, h, 3);
  // A blur of radius 0 or less (or not a number) leaves its plane the
  // picture itself, as the whole-bitmap blur does.
  const auto blurInto = [&](be::TWorkPlane& plane, double blurRadius) {
    const bool blur = blurRadius > 0;
    if (bpp == 3 && blur) {
      GaussianBlurRows(source.data(), plane.Rows.data(), w, h, 3, blurRadius);
      return;
    }
    // A 32-bit picture: its colour bytes blurred, the 4th byte left out.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(plane.Row(y) + size_t(x) * 3, source[size_t(y)] + size_t(x) * bpp, 3);
    if (blur) GaussianBlurRows(plane.Rows.data(), plane.Rows.data(), w, h, 3, blurRadius);
  };
  blurInto(strong, radius);
  // Without a threshold the picture's own values are not needed again: B
  // is blurred in place and read back from the picture.
  const bool lightInPlace = threshold == 0 && bpp == 3;
  std::unique_ptr<be::TWorkPlane> light;
  if (lightInPlace) {
    GaussianBlurRows(source.data(), source.data(), w, h, 3, 0.6);
  } else {
    light = std::make_unique<be::TWorkPlane>(w, h, 3);
    blurInto(*light, 0.6);
  }

  TPixelMemory edges;
  if (threshold > 0) {
    // min(max(round(radius), 1), 3) when adaptive.
    const int s = !adaptive ? 1 : radius >= 3 ? 3 : radius >= 1 ? Round(radius) : 1;
    edges = EdgeTable(strong, s);
  }
  const std::vector<uint8_t> table = UnsharpTable(std::max(double(amount), 0.0) * radius);  // a' = max(a, 0) x r
  ParallelRowsByPixels(0, h, w, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* p = picture.ScanLine(r.Top + y) + size_t(r.Left) * bpp;
      const uint8_t* A = strong.Row(y);
      const uint8_t* B = lightInPlace ? p : light->Row(y);
      const uint8_t* e = threshold > 0 ? edges.Data() + size_t(y) * size_t(w) : nullptr;
      UnsharpRow(p, A, B, lightInPlace ? bpp : 3, e, w, bpp, table.data(), threshold);
    }
  });
  picture.Changed();
}

void Tmypix::AutoSharpen(TBitmap& picture, int left, int top, int right, int bottom) {
  const double radius = std::min(std::max((picture.Width() + picture.Height()) / 2500.0, 1.2), 1.65);
  UnsharpMask(picture, left, top, right, bottom, radius, 3, 5, false);
}

void Tmypix::RemoveNoise(TBitmap& picture, int left, int top, int right, int bottom, int kind) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.rect.Width() < 3 || a.rect.Height() < 3) return;
  const double size = double(picture.Width()) + picture.Height();
  // C: the smoothed copy of the area, at (0, 0).
  TBitmap C(a.rect.Width(), a.rect.Height(), pf24bit);
  DrawBitmapAt(C, -a.rect.Left, -a.rect.Top, picture);
  const int cw = C.Width(), ch = C.Height();
  int f;
  switch (kind) {
    case 0:
      GaussianBlurRect(C, 0, 0, cw, ch, std::min(size * 3.2 / 2400 + 2, 7.0));
      f = 25;
      break;
    case 1:
      SmoothNeighbours(C, 15, 0, 0, cw, ch);
      MorphologyFilter(kMedian, 60, C, 0, 0, cw, ch);
      f = 6;
      break;
    case 2:
      GaussianBlurRect(C, 0, 0, cw, ch, std::min(size / 2800, 1.0));
      MorphologyFilter(kMedian, 53, C, 0, 0, cw, ch);
      f = 3;
      break;
    default:
      MorphologyFilter(kMedian, 40, C, 0, 0, cw, ch);
      GaussianBlurRect(C, 0, 0, cw, ch, std::min(size / 2800, 0.72));
      MorphologyFilter(kMedian, 60, C, 0, 0, cw, ch);
      f = 5;
      break;
  }
  // In place: the left neighbour and the row above are already changed, so
  // the rows run in order on one thread.
  const int bpp = a.bpp;
  const TRect& r = a.rect;
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    uint8_t* up = picture.ScanLine(y - 1);
    uint8_t* mid = picture.ScanLine(y);
    uint8_t* down = picture.ScanLine(y + 1);
    const uint8_t* smooth = C.ScanLine(y - r.Top);
    for (int x = r.Left + 1; x < r.Right - 1; ++x) {
      const size_t o = size_t(x) * bpp;
      const uint8_t* s = smooth + size_t(x - r.Left) * 3;
      for (int c = 0; c < 3; ++c) {
        const size_t i = o + c;
        const int around = up[i - bpp] + up[i] + up[i + bpp] + mid[i - bpp] + mid[i + bpp] + down[i - bpp] +
                           down[i] + down[i + bpp];
        const int v = mid[i], d = v - (around >> 3);
        const int wt = std::max(255 - Round(std::abs(d) * double(f)), 0);
        mid[i] = uint8_t(((255 - wt) * v + wt * s[c]) / 255);
      }
    }
  }
  picture.Changed();
}

void Tmypix::RemovePixelNoise(TBitmap& picture, int left, int top, int right, int bottom, int count,
                              bool smoothReference) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.rect.Width() < 3 || a.rect.Height() < 3) return;
  const TRect& r = a.rect;
  TBitmap M(r.Width(), r.Height(), pf24bit), R(r.Width(), r.Height(), pf24bit);
  DrawBitmapAt(M, -r.Left, -r.Top, picture);
  DrawBitmapAt(R, -r.Left, -r.Top, picture);
  // Once a pass changes nothing, later passes would not either.
  const EffectArea whole = WholePicture(M);
  for (int i = 0; i < count; ++i)
    if (!RankFilterPass(M, whole, kMedian, 100)) break;
  if (smoothReference) {
    // The reference is smoothed as the picture itself would be: the noise
    // removal's sizes come from the whole picture.
    TBitmap full;
    full.Assign(picture);
    RemoveNoise(full, r.Left, r.Top, r.Right, r.Bottom, 0);
    DrawBitmapAt(R, -r.Left, -r.Top, full);
  }
  const int bpp = a.bpp;
  ParallelRowsByPixels(r.Top + 1, r.Bottom - 1, r.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* p = picture.ScanLine(y) + size_t(r.Left + 1) * bpp;
      const uint8_t* m = M.ScanLine(y - r.Top) + 3;
      const uint8_t* ref = R.ScanLine(y - r.Top) + 3;
      for (int x = r.Left + 1; x < r.Right - 1; ++x, p += bpp, m += 3, ref += 3) {
        const int d = std::max({std::abs(m[0] - ref[0]), std::abs(m[1] - ref[1]), std::abs(m[2] - ref[2])});
        const int wt = std::max(255 - 3 * d, 0);
        for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * (255 - wt) + wt * m[c]) / 255);
      }
    }
  });
  picture.Changed();
}

void Tmypix::RemoveChromaNoise(TBitmap& picture, int left, int top, int right, int bottom) {
  // The masks are built from the whole picture, but only the rectangle takes
  // the result: a command run on a work area must not change what lies
  // outside it.
  const EffectArea area = PrepareEffect(picture, left, top, right, bottom);
  if (area.Empty()) return;
  TBitmap original;
  original.Assign(picture);
  const int W = picture.Width(), H = picture.Height();
  const int b = std::min(6, std::max(3, (W + H) / 600));
  // Where the picture is flat, and where it has detail.
  TBEMask flat;
  flat.MakeFlatAreasMask(picture, b, true);
  TBitmap A;
  CopyAs24(picture, A);
  UnsharpMask(A, 0, 0, W, H, 5, 4, 6, false);
  BlendBitmap(pbmDifference, original, A, 0, 0, 0);
  AutoContrast(A, 0, 0, W, H, 100, false, nullptr);
  TBEMask detail;
  detail.MakeFromBrightness(A, 1);
  // E: the picture blurred where it has no detail, merged back where it is flat.
  CopyAs24(picture, A);
  GaussianBlurRect(A, 0, 0, W, H, 3.0 * b);
  TBitmap E;
  E.Assign(picture);
  detail.MergeThroughMask(E, A, false, bebNormal, 255);
  flat.MergeThroughMask(picture, E, false, 14, 255);
  CopyOutsideRect(picture, original, area.rect);
}

namespace {

// Adds Random(n) - n div 2 from one thread's sequence: per channel (blue,
// green, red) or one draw for all three.
void AddNoise(TBitmap& picture, int left, int top, int right, int bottom, int n, bool perChannel) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Random(0 or 1) is 0 and so is n div 2: nothing to add. A negative n
  // draws 0 too, which leaves -(n div 2) added to every channel.
  if (a.Empty() || n == 0 || n == 1) return;
  const int half = n / 2, bpp = a.bpp;
  for (int y = a.rect.Top; y < a.rect.Bottom; ++y) {
    uint8_t* p = picture.ScanLine(y) + size_t(a.rect.Left) * bpp;
    for (int x = a.rect.Left; x < a.rect.Right; ++x, p += bpp) {
      if (perChannel) {
        for (int c = 0; c < 3; ++c) p[c] = ClampByte(p[c] + Random(n) - half);
      } else {
        const int d = Random(n) - half;
        for (int c = 0; c < 3; ++c) p[c] = ClampByte(p[c] + d);
      }
    }
  }
  picture.Changed();
}

}  // namespace

void Tmypix::AddColorNoise(TBitmap& picture, int left, int top, int right, int bottom, int n) {
  AddNoise(picture, left, top, right, bottom, n, true);
}

void Tmypix::AddMonoNoise(TBitmap& picture, int left, int top, int right, int bottom, int n) {
  AddNoise(picture, left, top, right, bottom, n, false);
}
