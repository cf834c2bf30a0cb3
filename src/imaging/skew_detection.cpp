// Skew detection: Shen-Castan edge map and Hough transform.
#include "imaging/skew_detection.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "imaging/resample_filters.h"

namespace {

constexpr int kPad = 27;      // the picture repeats this far around its borders
constexpr int kOutline = 25;  // rows and columns this close to the plane's border are not analysed

// A plane of R rows x C columns.
template <class T>
struct TPlane {
  int rows = 0, cols = 0;
  std::vector<T> v;
  TPlane(int r, int c) : rows(r), cols(c), v(size_t(r) * size_t(c), T{}) {}
  T& at(int r, int c) { return v[size_t(r) * cols + c]; }
  T at(int r, int c) const { return v[size_t(r) * cols + c]; }
};

// Infinite symmetric exponential filter along one line of n values (stride
// apart): causal and anticausal passes summed. Both passes are kept in
// single precision, as the planes they stand for.
void SmoothLine(float* p, int n, ptrdiff_t stride, double b, std::vector<float>& A, std::vector<float>& B) {
  const double c = (1 - b) / (1 + b), d = b * c;
  A[0] = float(c * p[0]);
  for (int r = 1; r < n; ++r) A[size_t(r)] = float(c * p[r * stride] + b * A[size_t(r - 1)]);
  B[size_t(n - 1)] = float(d * p[(n - 1) * stride]);
  for (int r = n - 2; r >= 0; --r) B[size_t(r)] = float(d * p[r * stride] + b * B[size_t(r + 1)]);
  for (int r = 0; r < n - 1; ++r) p[r * stride] = float(double(A[size_t(r)]) + double(B[size_t(r + 1)]));
  p[(n - 1) * stride] = A[size_t(n - 1)];
}

}  // namespace

void ShenCastanEdges(TIEBitmap& source, TIEBitmap& dest, TShenCastanParams& params) {
  if (source.GetPixelFormat() != ieRGB24 || source.IsEmpty()) return;
  const int W = source.GetWidth(), H = source.GetHeight();
  params.width = W;
  params.height = H;
  auto step = [&](int k) { params.progress.Report(Trunc(k * 100.0 / 6)); };

  // 1. Grey levels.
  std::vector<uint8_t> grey(size_t(W) * H);
  {
    TIEAccessGuard access(&source, 1);
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = IERowOf(source, y);
      for (int x = 0; x < W; ++x) {
        const uint8_t* p = row + 3 * x;
        grey[size_t(y) * W + x] =
            uint8_t((p[2] * GrayWeightRed + p[1] * GrayWeightGreen + p[0] * GrayWeightBlue) / 100);
      }
    }
  }

  // 2., 3. The padded plane (the picture repeated around its borders) as floats.
  const int R = H + 2 * kPad, C = W + 2 * kPad;
  TPlane<float> I(R, C);
  for (int r = 0; r < R; ++r) {
    const int sy = ((r - kPad) % H + H) % H;
    for (int c = 0; c < C; ++c) I.at(r, c) = grey[size_t(sy) * W + size_t(((c - kPad) % W + W) % W)];
  }
  step(1);

  // 4. Smoothing, vertically then horizontally.
  TPlane<float> S = I;
  {
    std::vector<float> A(size_t(std::max(R, C))), B(size_t(std::max(R, C)));
    for (int c = 0; c < C; ++c) SmoothLine(&S.at(0, c), R, C, params.smoothing, A, B);
    for (int r = 0; r < R; ++r) SmoothLine(&S.at(r, 0), C, 1, params.smoothing, A, B);
  }
  step(2);

  // 5. Band-limited Laplacian.
  TPlane<uint8_t> L(R, C);
  for (int r = kOutline; r <= R - kOutline - 1; ++r)
    for (int c = kOutline; c <= C - kOutline - 1; ++c) L.at(r, c) = (S.at(r, c) - I.at(r, c)) > 0 ? 1 : 0;
  step(3);

  // 6. Adaptive gradient at the zero crossings.
  TPlane<float> G(R, C);
  const int half = params.windowSize / 2;
  for (int r = kOutline; r <= R - kOutline - 1; ++r)
    for (int c = kOutline; c <= C - kOutline - 1; ++c) {
      if (L.at(r, c) != 1) continue;
      bool crossing;
      if (L.at(r + 1, c) == 0)
        crossing = S.at(r + 1, c) - S.at(r - 1, c) > 0;
      else if (L.at(r, c + 1) == 0)
        crossing = S.at(r, c + 1) - S.at(r, c - 1) > 0;
      else if (L.at(r - 1, c) == 0)
        crossing = S.at(r + 1, c) - S.at(r - 1, c) < 0;
      else if (L.at(r, c - 1) == 0)
        crossing = S.at(r, c + 1) - S.at(r, c - 1) < 0;
      else
        crossing = false;
      if (!crossing) continue;
      double sum0 = 0, sum1 = 0;
      int n0 = 0, n1 = 0;
      for (int i = r - half; i <= r + half; ++i)
        for (int j = c - half; j <= c + half; ++j) {
          if (L.at(i, j) == 0) {
            sum0 += S.at(i, j);
            ++n0;
          } else {
            sum1 += S.at(i, j);
            ++n1;
          }
        }
      G.at(r, c) = float((n0 > 0 ? sum0 / n0 : 0) - (n1 > 0 ? sum1 / n1 : 0));
    }
  step(4);

  // 7. Thresholds from the histogram of the interior gradients.
  double vmin = std::fabs(G.at(20, 20)), vmax = vmin;
  for (int r = kOutline; r <= R - kOutline - 1; ++r)
    for (int c = kOutline; c <= C - kOutline - 1; ++c) {
      vmin = std::min<double>(vmin, G.at(r, c));
      vmax = std::max<double>(vmax, G.at(r, c));
    }
  const double scale = 256.0 / (vmax - vmin + 1);
  int hist[256] = {};
  for (int r = kOutline; r <= R - kOutline - 1; ++r)
    for (int c = kOutline; c <= C - kOutline - 1; ++c) ++hist[IntClamp(Trunc(scale * (G.at(r, c) - vmin)), 0, 255)];
  const int64_t wanted = int64_t(R * params.ratio * C);
  int bin = 255;
  int64_t count = hist[255];
  while (count < wanted) {
    --bin;
    if (bin < 0) break;
    count += hist[bin];
  }
  params.highThreshold = bin / scale + vmin;
  params.lowThreshold = params.hysteresis ? params.highThreshold / 2 : params.highThreshold;

  // 8. Edge walks from the strong zero crossings. Only crossings (non-zero
  // gradients) are ever marked, the start of a walk included.
  TPlane<uint8_t> E(R, C);
  static const int kDr[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  static const int kDc[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  for (int r = kOutline; r <= R - kOutline - 1; ++r)
    for (int c = kOutline; c <= C - kOutline - 1; ++c) {
      if (!(G.at(r, c) > params.highThreshold) || G.at(r, c) == 0 || E.at(r, c) != 0) continue;
      int cr = r, cc = c, stepNo = 0;
      for (;;) {
        E.at(cr, cc) = G.at(cr, cc) > params.lowThreshold ? 1 : 255;
        int next = -1;
        for (int k = 0; k < 8; ++k) {
          const int nr = cr + kDr[k], nc = cc + kDc[k];
          if (nr < 0 || nc < 0 || nr >= R || nc >= C) continue;
          if (E.at(nr, nc) == 0 && G.at(nr, nc) != 0) {
            next = k;
            break;
          }
        }
        if (next < 0) break;
        if (params.thinning > 0 && stepNo % params.thinning != 0) E.at(cr, cc) = 255;
        ++stepNo;
        cr += kDr[next];
        cc += kDc[next];
      }
    }
  for (uint8_t& e : E.v)
    if (e == 255) e = 0;
  step(5);

  // 9. Edges black, everything else white.
  for (uint8_t& e : E.v) e = e == 1 ? 0 : 255;
  step(6);

  // 10. The edge map at the picture's place; column 0 and the last row white.
  dest.Allocate(W, H, ieBW1);
  TIEAccessGuard access(&dest, 2);
  std::vector<uint8_t> line(size_t(dest.GetRowLength()));
  for (int y = 0; y < H; ++y) {
    std::memset(line.data(), 0xFF, line.size());
    if (y <= H - 2)
      for (int x = 1; x < W; ++x)
        if (E.at(y + kPad, x + kPad) == 0) SetPixelBit(line.data(), x, false);
    std::memcpy(IERowOf(dest, y), line.data(), line.size());
  }
}

double HoughSkewAngle(TIEBitmap& picture, const TIEProgressRec& progress, int angleRange, double precision) {
  if (picture.GetPixelFormat() != ieBW1) return 0;
  // Cut in floating point: a precision far out of range (or not a number)
  // must fail the range test below, not overflow an integer.
  const double p = std::trunc(precision * 10) / 10.0;
  if (!(p >= 0.1 && p <= 1) || angleRange < 0 || angleRange > 180) return 0;
  const int h = Round(1 / p);
  const double stepRad = (1.0 / h) * 3.1415926535 / 180;
  const int n = angleRange * h / 2;

  static constexpr int kTable = 1800;
  std::vector<int32_t> sinT(kTable), cosT(kTable);
  double angle = 0;
  for (int l = 0; l < kTable; ++l) {
    sinT[size_t(l)] = Trunc(std::sin(angle) * 131072);
    cosT[size_t(l)] = Trunc(std::cos(angle) * 131072);
    angle += stepRad;
  }

  const int W = picture.GetWidth(), H = picture.GetHeight();
  const int f = Trunc(std::sqrt(double(W) * W + double(H) * H) / 2);
  const int cols = 2 * f + 1, rows = 180 * h;
  std::vector<int32_t> acc(size_t(cols) * rows, 0);
  auto R = [](int64_t v) -> int64_t { return v >= 0 ? (v + 65536) >> 17 : -((-v + 65536) >> 17); };
  const int lFirst = 90 * h - n, lLast = 90 * h + n - 2;

  TIEAccessGuard access(&picture, 1);
  const int bytes = (W + 7) / 8;
  for (int y = 0; y < H; ++y) {
    // A picture without columns has no pixel to read, but its rows still count.
    const uint8_t* row = bytes > 0 ? IERowOf(picture, y) : nullptr;
    const int dy = y - H / 2;
    for (int b = 0; b < bytes; ++b) {
      if (row[b] == 0xFF) continue;  // eight white pixels
      for (int bit = 0; bit < 8; ++bit) {
        const int x = b * 8 + bit;
        if (x >= W || (row[b] & IEBitMask[bit]) != 0) continue;
        const int dx = x - W / 2;
        for (int l = lFirst; l <= lLast; ++l) {
          const int64_t rho = R(int64_t(cosT[size_t(l)]) * dx) + R(int64_t(sinT[size_t(l)]) * dy);
          const int64_t col = rho + f;
          if (col >= 0 && col < cols) ++acc[size_t(l) * cols + size_t(col)];
        }
      }
    }
    progress.Report(Trunc(100.0 / H * y));
  }

  // The first counter above the best so far wins; with no vote at all the
  // best row stays 0, which reads as -90 degrees.
  int32_t best = 0;
  int bestRow = 0;
  for (int l = lFirst; l <= 90 * h + n - 1; ++l)
    for (int c = 0; c < cols; ++c)
      if (acc[size_t(l) * cols + c] > best) {
        best = acc[size_t(l) * cols + c];
        bestRow = l;
      }
  return double(bestRow) / h - 90;
}

double DetectSkewAngleCore(TIEBitmap& picture, int resampleWidth, int angleRange, const TIEProgressRec& progress,
                           bool edgeDetect, double precision) {
  const int W = picture.GetWidth(), H = picture.GetHeight();
  const TIEPixelLayout layout = picture.GetPixelFormat();
  // Only 24-bit pictures are turned into edge maps and only 1-bit pictures
  // vote: any other layout has nothing to measure (the processing component
  // converts before it gets here when it may).
  if (layout != ieBW1 && layout != ieRGB24) return 0;
  TIEBitmap* input = &picture;

  TShenCastanParams params;
  params.progress = progress;
  TIEBitmap work;
  TIEBitmap* analysed = input;
  const bool detect = layout == ieRGB24 || edgeDetect;
  const bool reduce = !(resampleWidth < 1 || resampleWidth == W);
  // An empty picture cannot be edge-detected (its repetition around the
  // borders divides by its size) nor reduced (the height is scaled by
  // H / W): there is nothing to measure. Analysed as it is, it has no black
  // pixel, like any blank page.
  if ((W == 0 || H == 0) && (detect || reduce)) return 0;
  if (!reduce) {
    if (detect) {
      if (layout == ieBW1) {
        TIEBitmap expanded;
        TIEProgressRec quiet;  // the edge detector's six steps are all the caller hears
        ExpandBWToRGB24(*input, expanded, quiet);
        ShenCastanEdges(expanded, work, params);
      } else {
        ShenCastanEdges(*input, work, params);
      }
      analysed = &work;
    }
  } else {
    const int rh = IntMax(1, int(int64_t(resampleWidth) * H / W));
    if (layout == ieRGB24) {
      work.Allocate(resampleWidth, rh, ieRGB24);
      ResampleIEBitmap(*input, work, rfFastLinear, TIEProgressRec{});
    } else if (edgeDetect) {
      work.Allocate(resampleWidth, rh, ieRGB24);
      ResampleBWFiltered(*input, work, rfFastLinear);
    } else {
      work.Allocate(resampleWidth, rh, ieBW1);
      StretchIEBitmap(*input, work, TIEProgressRec{});
    }
    if (detect && work.GetPixelFormat() == ieRGB24) ShenCastanEdges(work, work, params);
    analysed = &work;
  }
  return HoughSkewAngle(*analysed, progress, angleRange, precision);
}
