// Fast linear, area-coverage and black-and-white resamplers.
#include "imaging/resamplers.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/dib_containers.h"
#include "imaging/ie_routines.h"
#include "imaging/resample_filters.h"

// ===========================================================================
// Fast linear

namespace {

// Column (or row) table of the fast linear resampler for target index i.
struct TFastStep {
  // The interpolating branch reads first and frac, the averaging branch first and last, so one
  // table serves enlarging and reducing.
  int first = 0;     // first source index
  int32_t frac = 0;  // position inside it, 17 fractional bits
  int last = 0;      // last source index of the averaging box
};

// Interpolation between two channel values by a 17-bit fraction; the half
// step rounds toward minus infinity (arithmetic shift).
inline uint8_t LerpFixed(int a, int b, int32_t frac) { return uint8_t(a + (((b - a) * frac) >> 17)); }

// Source rows come from Fetch(y) as C bytes per pixel; target rows go to
// Store(y, row). `interpolate` forces the interpolating branch on both axes
// (the 1-bit to grey resampler).
template <int C, class Fetch, class Store>
void FastLinear(int sw, int sh, int dw, int dh, bool interpolate, Fetch fetch, Store store,
                const TIEProgressRec& progress) {
  // xs and ys are target pixels per source pixel. Above 1 an axis is enlarged and interpolated;
  // otherwise each target pixel averages a box of source pixels. For sw 4 and dw 10, xs is 2.5 and
  // x interpolates.
  const double xs = double(dw) / sw, ys = double(dh) / sh;
  const bool lerpX = interpolate || xs > 1, lerpY = interpolate || ys > 1;
  std::vector<TFastStep> columns(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) {
    TFastStep& s = columns[size_t(i)];
    // g maps target column i back to a source position, with the left edges aligned. first is its
    // whole part and frac the remainder, scaled by kFastLinearOne to match the 17-bit shift in
    // LerpFixed.
    const double g = i / xs;
    s.first = Trunc(g);
    s.frac = Trunc((g - s.first) * kFastLinearOne);
    // The box ends where the next target column starts, clamped to the picture. The 1e-10 keeps an
    // exact quotient from truncating one too low. For sw 10 and dw 4 (xs 0.4) the boxes are 0..2,
    // 2..5, 5..7 and 7..7.
    s.last = IntMin(Trunc(IntMin(i + 1, dw - 1) / xs + 1e-10), sw - 1);
  }
  // Progress spans sh horizontal rows and then dh vertical rows; the extra 0.5 keeps the last
  // report below 100.
  const double factor = 100.0 / (sh + dh + 0.5);

  // The horizontal pass fills a dw x sh intermediate with C bytes per pixel, and the vertical pass
  // reads it.
  TIEWorkBitmap work(dw, sh, 8 * C);
  for (int y = 0; y < sh; ++y) {
    // Each row is fetched once, in order, and used up before the next fetch, so a fetch may return
    // a reused buffer.
    const uint8_t* src = fetch(y);
    uint8_t* out = work.GetScanline(y);
    for (int i = 0; i < dw; ++i) {
      const TFastStep& s = columns[size_t(i)];
      if (lerpX) {
        const uint8_t* a = src + size_t(s.first) * C;
        // The right neighbour is clamped, so the last column interpolates with itself.
        const uint8_t* b = src + size_t(IntMin(s.first + 1, sw - 1)) * C;
        for (int ch = 0; ch < C; ++ch) out[size_t(i) * C + ch] = LerpFixed(a[ch], b[ch], s.frac);
      } else {
        int sum[C] = {};
        for (int x = s.first; x <= s.last; ++x)
          for (int ch = 0; ch < C; ++ch) sum[ch] += src[size_t(x) * C + ch];
        // count is at least 1 because first never exceeds last here. The division truncates the
        // average.
        const int count = s.last - s.first + 1;
        for (int ch = 0; ch < C; ++ch) out[size_t(i) * C + ch] = uint8_t(sum[ch] / count);
      }
    }
    progress.Report(Trunc(factor * y));
  }

  const size_t n = size_t(dw) * C;
  std::vector<uint8_t> line(n);
  std::vector<int> sums(n);
  for (int j = 0; j < dh; ++j) {
    if (lerpY) {
      // Mirrors the horizontal step: intermediate row h is split into a clamped whole part and a
      // 17-bit fraction.
      const double h = j / ys;
      const int r = IntMin(Trunc(h), sh - 1);
      const int32_t frac = Trunc((h - r) * kFastLinearOne);
      const uint8_t* a = work.GetScanline(r);
      const uint8_t* b = work.GetScanline(IntMin(r + 1, sh - 1));
      for (size_t k = 0; k < n; ++k) line[k] = LerpFixed(a[k], b[k], frac);
    } else {
      // Rows r0..r1 form the vertical box, ending where the next target row starts. Unlike the
      // columns, it has no 1e-10 margin.
      const int r0 = Trunc(j / ys), r1 = IntMin(Trunc(IntMin(j + 1, dh - 1) / ys), sh - 1);
      std::fill(sums.begin(), sums.end(), 0);
      for (int r = r0; r <= r1; ++r) {
        const uint8_t* w = work.GetScanline(r);
        for (size_t k = 0; k < n; ++k) sums[k] += w[k];
      }
      const int count = r1 - r0 + 1;
      for (size_t k = 0; k < n; ++k) line[k] = uint8_t(sums[k] / count);
    }
    // line is overwritten by the next target row, so store must copy the bytes.
    store(j, line.data());
    progress.Report(Trunc(factor * (sh + j)));
  }
}

// Both scales 1: Dest becomes a copy of Source, whatever its layout was (a
// copy writes no rows, so the layouts need not fit).
bool CopiedAtSameSize(TIEBitmap& source, TIEBitmap& dest) {
  const int sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  // An empty source, or any size difference, leaves the work to the resampler.
  if (sw <= 0 || sh <= 0 || sw != dw || sh != dh) return false;
  dest.Assign(&source);
  return true;
}

template <int C>
void FastLinearPlane(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  const int sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  // An empty source has no row to read; an empty target still gets its passes
  // (and their progress), which write nothing.
  if (sw <= 0 || sh <= 0) return;
  TIEAccessGuard sourceAccess(&source, 1);
  FastLinear<C>(
      sw, sh, dw, dh, false, [&](int y) { return static_cast<const uint8_t*>(IERowOf(source, y)); },
      [&](int y, const uint8_t* row) {
        // With dw 0 nothing is copied, and the zero-width target is never asked for a row.
        if (dw > 0) std::memcpy(IERowOf(dest, y), row, size_t(dw) * C);
      },
      progress);
}

}  // namespace

void ResampleFastLinearRGB24(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  // The same-size copy runs before the layout test, so at equal sizes Dest takes Source whatever
  // either layout is. Otherwise both must be ieRGB24, or nothing is written.
  if (CopiedAtSameSize(source, dest)) return;
  if (source.GetPixelFormat() != ieRGB24 || dest.GetPixelFormat() != ieRGB24) return;
  FastLinearPlane<3>(source, dest, progress);
}

void ResampleFastLinearGray8(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  if (CopiedAtSameSize(source, dest)) return;
  // Any layout with a one-byte cell is accepted, not ieGray8 alone.
  if (IELayoutCellSize(source.GetPixelFormat()) != 1 || IELayoutCellSize(dest.GetPixelFormat()) != 1) return;
  FastLinearPlane<1>(source, dest, progress);
}

// ===========================================================================
// Area coverage

namespace {
// This is the cubic convolution kernel with a = -1: weight 1 at 0, 0 at the other integers and
// beyond 2. At u 0.5 it gives 0.625 and at 1.5 it gives -0.125, so the four weights for t 0.5 sum
// to 1.
inline double CubicWeight(double u) {
  const double a = std::fabs(u);
  if (a < 1) return a * a * a - 2 * u * u + 1;
  if (a < 2) return -a * a * a + 5 * u * u - 8 * a + 4;
  return 0;
}
}  // namespace

double CubicInterpolate4(int pm1, int p0, int p1, int p2, double t) {
  const double v =
      pm1 * CubicWeight(t + 1) + p0 * CubicWeight(t) + p1 * CubicWeight(t - 1) + p2 * CubicWeight(t - 2);
  // t 0 returns p0. The negative outer weights can overshoot, hence the clamp into 0 .. 255.
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

namespace {

// The four source rows around the current one (y - 1 .. y + 2, clamped).
struct TAreaRows {
  // row[1] is source row y, row[0] the row above it, and row[2] and row[3] the two below. All are
  // copies clamped into the picture.
  const uint8_t* row[4];
  int sw;
  // dy runs from -1 to 2. Column x + dx is clamped, so edge pixels repeat.
  int P(int x, int dx, int dy, int ch) const { return row[1 + dy][size_t(IntClamp(x + dx, 0, sw - 1)) * 3 + ch]; }
};

// Value of one segment in one channel: the fraction is the segment's end.
double AreaValue(const TAreaRows& r, int x, int ch, double fx, double fy, bool ix, bool iy, int mode) {
  // Mode 0 is linear. An axis interpolates only when it is enlarged (ix, iy); a reduced axis
  // samples pixel x of row y and relies on the area averaging.
  if (mode == 0) {
    if (ix && iy)
      return (1 - fy) * ((1 - fx) * r.P(x, 0, 0, ch) + fx * r.P(x, 1, 0, ch)) +
             fy * ((1 - fx) * r.P(x, 0, 1, ch) + fx * r.P(x, 1, 1, ch));
    if (ix) return (1 - fx) * r.P(x, 0, 0, ch) + fx * r.P(x, 1, 0, ch);
    if (iy) return (1 - fy) * r.P(x, 0, 0, ch) + fy * r.P(x, 0, 1, ch);
    return r.P(x, 0, 0, ch);
  }
  auto along = [&](int dy) {
    return CubicInterpolate4(r.P(x, -1, dy, ch), r.P(x, 0, dy, ch), r.P(x, 1, dy, ch), r.P(x, 2, dy, ch), fx);
  };
  // In both axes, four row results along x are each truncated, then combined by one cubic along y.
  if (ix && iy)
    return CubicInterpolate4(Trunc(along(-1)), Trunc(along(0)), Trunc(along(1)), Trunc(along(2)), fy);
  if (ix) return along(0);
  if (iy) return CubicInterpolate4(r.P(x, 0, -1, ch), r.P(x, 0, 0, ch), r.P(x, 0, 1, ch), r.P(x, 0, 2, ch), fy);
  return r.P(x, 0, 0, ch);
}

}  // namespace

void ResampleAreaInterpolated(TIEBitmap& source, TIEBitmap& dest, int mode, const TIEProgressRec& progress) {
  if (source.GetPixelFormat() != ieRGB24 || dest.GetPixelFormat() != ieRGB24) return;
  const int sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  TIEAccessGuard sourceAccess(&source, 1);
  const double rx = double(sw) / dw, ry = double(sh) / dh;
  // rx and ry are source pixels per target pixel, so a value below 1 means that axis is enlarged.
  const bool ix = rx < 1, iy = ry < 1;

  // Segments along x between source pixel edges and target pixel edges (a
  // target edge within 0.0001 of a source edge comes first).
  std::vector<double> segment(static_cast<size_t>(sw + dw));
  {
    // Merges the source edges c + 1 and the target edges e + rx into one ordered list of segment
    // lengths. For sw 2 and dw 3 (rx 2/3) the lengths are 0.667, 0.333, 0.333, 0.667 and a
    // trailing 0.
    double b = 0, e = 0;
    int c = 0;
    for (double& s : segment) {
      if (c + 1 + 0.0001 >= e + rx) {
        e += rx;
        s = e - b;
      } else {
        s = (c + 1) - b;
        ++c;
      }
      b += s;
    }
  }

  // Copies of the source rows y - 1 .. y + 2 (clamped into the picture).
  std::vector<uint8_t> buffers(size_t(sw) * 3 * 4);
  auto load = [&](int slot, int y) {
    std::memcpy(buffers.data() + size_t(slot) * sw * 3, IERowOf(source, IntClamp(y, 0, sh - 1)), size_t(sw) * 3);
  };
  int slotOf[4] = {0, 1, 2, 3};
  for (int k = 0; k < 4; ++k) load(k, k - 1);

  std::vector<double> acc(size_t(dw) * 3, 0.0);
  std::vector<uint8_t> line(size_t(dw) * 3);
  // Each target pixel collects weights summing to rx * ry; dividing by this gives the weighted
  // average.
  const double area = rx * ry;
  int y = 0, t = 0;
  double py = 0, ey = 0;
  while (t < dh) {
    // The same edge merge, walked along y on the fly. sourceEdge is set when source row y ends
    // before the target row does, and never at the last source row. fy is 1 at a source edge,
    // otherwise the target edge's place inside row y. height is the strip's height.
    const bool sourceEdge = y < sh - 1 && y + 1 + 0.0001 < ey + ry;
    const double fy = sourceEdge ? 1.0 : (ey + ry) - y;
    const double height = sourceEdge ? (y + 1) - py : (ey + ry) - py;

    TAreaRows rows;
    for (int k = 0; k < 4; ++k) rows.row[k] = buffers.data() + size_t(slotOf[k]) * sw * 3;
    rows.sw = sw;
    int x = 0, k = 0;
    double ex = 0;
    for (double len : segment) {
      // This is the same test used to build the segments, so x and k advance in step with the
      // segment list.
      const bool columnEdge = x + 1 + 0.0001 < ex + rx;
      const double fx = columnEdge ? 1.0 : (ex + rx) - x;
      // Zero-length segments, such as the trailing 0 above, and segments past the last target
      // column add nothing.
      if (k < dw && len != 0) {
        const double weight = len * height;
        const int xs = IntMin(x, sw - 1);
        for (int ch = 0; ch < 3; ++ch) acc[size_t(k) * 3 + ch] += weight * AreaValue(rows, xs, ch, fx, fy, ix, iy, mode);
      }
      if (columnEdge) {
        ++x;
      } else {
        ++k;
        ex += rx;
      }
    }

    // Moving down rotates the ring so the slot of y - 1 becomes that of y + 2, then loads that
    // row. The rotation must come before the load.
    if (sourceEdge) {
      py = y + 1;
      ++y;
      const int first = slotOf[0];
      for (int s = 0; s < 3; ++s) slotOf[s] = slotOf[s + 1];
      slotOf[3] = first;
      load(slotOf[3], y + 2);
    } else {
      // A finished target row is averaged, clamped, cleared for the next row and written. The loop
      // ends after dh such rows.
      py = ey + ry;
      ey += ry;
      for (size_t i = 0; i < line.size(); ++i) {
        const int v = Trunc(acc[i] / area);
        line[i] = ClampToByte(v);
        acc[i] = 0;
      }
      std::memcpy(IERowOf(dest, t), line.data(), line.size());
      progress.Report(Trunc(double(t + 1) / dh * 100));
      ++t;
    }
  }
}

// ===========================================================================
// Black-and-white projections

namespace {

// IsWhite(row, x) / IsBlack(row, x) decide one source pixel.
template <class IsWhite, class IsBlack>
void Project(TIEBitmap& source, TIEBitmap& dest, bool whiteWins, IsWhite isWhite, IsBlack isBlack,
             const TIEProgressRec& progress) {
  const int sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  // Unlike the other routines here, this one reallocates a Dest of another layout as ieBW1 at its
  // own size.
  if (dest.GetPixelFormat() != ieBW1) dest.Allocate(dw, dh, ieBW1);
  // An empty source has no row to read; an empty target still gets its rows
  // (and their progress), which write nothing.
  if (sw <= 0 || sh <= 0) return;
  TIEAccessGuard sourceAccess(&source, 1);
  TIEAccessGuard destAccess(&dest, 2);
  const double rxs = double(sw) / dw, ry = double(sh) / dh;
  std::vector<int> column(static_cast<size_t>(dw));
  // Target column i tests source columns column[i - 1] .. column[i]. For sw 8 and dw 4 the windows
  // are 0..0, 0..2, 2..4 and 4..6.
  for (int i = 0; i < dw; ++i) column[size_t(i)] = IntMin(Trunc(rxs * i), sw - 1);
  const double factor = 100.0 / (dh + 0.5);
  std::vector<char> decided(static_cast<size_t>(dw));
  std::vector<uint8_t> line(size_t(dest.GetRowLength()));
  for (int j = 0; j < dh; ++j) {
    std::fill(decided.begin(), decided.end(), 0);
    // Target row j likewise tests source rows from ry * (j - 1) to ry * j, truncated and clamped.
    const int r0 = j == 0 ? 0 : IntMin(Trunc(ry * (j - 1)), sh - 1);
    const int r1 = IntMin(Trunc(ry * j), sh - 1);
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* row = IERowOf(source, r);
      for (int i = 0; i < dw; ++i) {
        if (decided[size_t(i)]) continue;
        const int c0 = i == 0 ? 0 : column[size_t(i - 1)], c1 = column[size_t(i)];
        for (int c = c0; c <= c1; ++c)
          if (whiteWins ? isWhite(row, c) : isBlack(row, c)) {
            decided[size_t(i)] = 1;
            break;
          }
      }
    }
    // The row starts in the losing colour and decided pixels take the winning bit. A set bit is
    // white, as the ieBW1 tests read it.
    std::memset(line.data(), whiteWins ? 0 : 255, line.size());
    for (int i = 0; i < dw; ++i)
      if (decided[size_t(i)]) SetPixelBit(line.data(), i, whiteWins);
    // A zero-width Dest is never asked for a row.
    if (dw > 0) std::memcpy(IERowOf(dest, j), line.data(), line.size());
    progress.Report(Trunc(factor * j));
  }
}

}  // namespace

void ProjectRGB24ToBW(TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress) {
  if (source.GetPixelFormat() != ieRGB24) return;
  Project(
      source, dest, whiteWins,
      [](const uint8_t* row, int x) {
        const uint8_t* p = row + 3 * x;
        // A pixel is white only if all three channels exceed 128, and black only if all are below
        // 128. A pixel like (200, 100, 50) is neither and can never win.
        return p[0] > 128 && p[1] > 128 && p[2] > 128;
      },
      [](const uint8_t* row, int x) {
        const uint8_t* p = row + 3 * x;
        return p[0] < 128 && p[1] < 128 && p[2] < 128;
      },
      progress);
}

void ProjectBWToBW(TIEBitmap& source, TIEBitmap& dest, bool whiteWins, const TIEProgressRec& progress) {
  if (source.GetPixelFormat() != ieBW1) return;
  Project(
      source, dest, whiteWins, [](const uint8_t* row, int x) { return GetPixelBit(row, x); },
      [](const uint8_t* row, int x) { return !GetPixelBit(row, x); }, progress);
}

// ===========================================================================
// 1-bit to grey

void ResampleBWFastToGray(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress) {
  const int sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (source.GetPixelFormat() != ieBW1 || sw <= 0 || sh <= 0) return;
  if (sw == dw && sh == dh) {
    // At equal size Dest becomes a copy of the 1-bit source, so it ends up ieBW1, not ieRGB24.
    dest.Assign(&source);
    return;
  }
  if (dest.GetPixelFormat() != ieRGB24) return;
  const double xs = double(dw) / sw, ys = double(dh) / sh;
  // If either axis keeps or gains size, both axes interpolate between 0 and 255 values. Set bits
  // are counted per window only when both axes shrink.
  if (xs >= 1 || ys >= 1) {
    TIEAccessGuard sourceAccess(&source, 1);
    std::vector<uint8_t> expanded(size_t(sw) * 3);
    FastLinear<3>(
        sw, sh, dw, dh, true,
        [&](int y) {
          const uint8_t* bits = IERowOf(source, y);
          for (int x = 0; x < sw; ++x) std::memset(expanded.data() + 3 * x, GetPixelBit(bits, x) ? 255 : 0, 3);
          return static_cast<const uint8_t*>(expanded.data());
        },
        [&](int y, const uint8_t* row) {
          if (dw > 0) std::memcpy(IERowOf(dest, y), row, size_t(dw) * 3);
        },
        progress);
    return;
  }
  // Passes the whole picture as the rectangle. The argument order follows the signature, with y2
  // before x2.
  ReduceBWRectToGray(source, 0, 0, dest, sh - 1, sw - 1);
}

void ReduceBWRectToGray(TIEBitmap& source, int x1, int y1, TIEBitmap& dest, int y2, int x2) {
  const int sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (source.GetPixelFormat() != ieBW1 || dest.GetPixelFormat() != ieRGB24) return;
  TIEAccessGuard sourceAccess(&source, 1);
  const double cx = double(x2 - x1 + 1) / dw, cy = double(y2 - y1 + 1) / dh;
  std::vector<int> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw));
  for (int k = 0; k < dw; ++k) {
    // The column window of target k is centred on cx * k with half-width cx / 2. For cx 4 and k 2
    // it spans columns x1 + 6 .. x1 + 10, clamped.
    c0[size_t(k)] = IntClamp(x1 + Trunc(cx * k - cx / 2), 0, sw - 1);
    c1[size_t(k)] = IntClamp(x1 + Trunc(cx / 2 + cx * k), 0, sw - 1);
  }
  std::vector<int> setBits(static_cast<size_t>(dw));
  std::vector<uint8_t> line(size_t(dw) * 3);
  for (int i = 0; i < dh; ++i) {
    // The row window is clamped as offsets from y1, so it never starts above
    // the rectangle; the columns are clamped as picture columns. Rows past the
    // picture (a rectangle reaching beyond it) are not read.
    const int a = IntClamp(y1 + IntClamp(Trunc(cy * i - cy / 2), 0, sh - 1), 0, sh - 1);
    // The lower bound truncates cy before halving: for cy 2.5 and i 2 the window is rows y1 + 3 ..
    // y1 + 6.
    const int b = IntClamp(y1 + IntClamp(Trunc(Trunc(cy) / 2.0 + cy * i), 0, sh - 1), 0, sh - 1);
    std::fill(setBits.begin(), setBits.end(), 0);
    for (int r = a; r <= b; ++r) {
      const uint8_t* row = IERowOf(source, r);
      for (int k = 0; k < dw; ++k)
        for (int c = c0[size_t(k)]; c <= c1[size_t(k)]; ++c) setBits[size_t(k)] += GetPixelBit(row, c) ? 1 : 0;
    }
    for (int k = 0; k < dw; ++k) {
      const int pixels = (b - a + 1) * (c1[size_t(k)] - c0[size_t(k)] + 1);
      // Grey is 255 times the share of set bits in the window, truncated, so 6 of 20 gives 76. A
      // window with no pixels gives 0.
      std::memset(line.data() + 3 * k, pixels > 0 ? 255 * setBits[size_t(k)] / pixels : 0, 3);
    }
    std::memcpy(IERowOf(dest, i), line.data(), line.size());
  }
}
