// Interpolated rotation by inverse mapping.
#include "imaging/rotate_interpolated.h"

#include <algorithm>
#include <cstdlib>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ie_routines.h"
#include "imaging/resample_filters.h"
#include "platform/parallel.h"

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr int kBorder = 3;  // background frame around the source

inline void CubicWeights(double t, double w[4]) {
  w[0] = -t * (1 - t) * (1 - t);
  w[1] = 1 - 2 * t * t + t * t * t;
  w[2] = t * (1 + t - t * t);
  w[3] = t * t * (t - 1);
}

}  // namespace

void SampleBilinear(const TRotateSource& s, double x, double y, uint8_t* out) {
  const int x0 = Trunc(x), y0 = Trunc(y);
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  const uint8_t* p00 = s.PixelOrBackground(x0, y0);
  const uint8_t* p10 = s.PixelOrBackground(x0 + 1, y0);
  const uint8_t* p01 = s.PixelOrBackground(x0, y0 + 1);
  const uint8_t* p11 = s.PixelOrBackground(x0 + 1, y0 + 1);
  for (int ch = 0; ch < s.channels; ++ch) {
    const double top = p00[ch] + (p10[ch] - p00[ch]) * fx;
    const double bottom = p01[ch] + (p11[ch] - p01[ch]) * fx;
    out[ch] = ClampToByte(Trunc(top + (bottom - top) * fy));
  }
}

void SampleBicubic(const TRotateSource& s, double x, double y, uint8_t* out) {
  const int x0 = Trunc(x), y0 = Trunc(y);
  double wx[4], wy[4];
  CubicWeights(x - x0, wx);
  CubicWeights(y - y0, wy);
  const uint8_t* p[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) p[r][c] = s.PixelOrBackground(x0 - 1 + c, y0 - 1 + r);
  for (int ch = 0; ch < s.channels; ++ch) {
    double sum = 0;
    for (int r = 0; r < 4; ++r) {
      double row = 0;
      for (int c = 0; c < 4; ++c) row += wx[c] * p[r][c][ch];
      sum += wy[r] * row;
    }
    // An undershoot beside a sharp dark edge comes out as its size, a faint
    // fringe; an overshoot is capped.
    const int v = std::abs(Trunc(sum));
    out[ch] = uint8_t(std::min(v, 255));
  }
}

void SampleBilinearRGB(double y, double x, const TRotateSource& source, uint8_t* out) {
  SampleBilinear(source, x, y, out);
}
void SampleBicubicRGB(double y, double x, const TRotateSource& source, uint8_t* out) {
  SampleBicubic(source, x, y, out);
}
void SampleBilinearGray(double y, double x, const TRotateSource& source, uint8_t* out) {
  SampleBilinear(source, x, y, out);
}
void SampleBicubicGray(double y, double x, const TRotateSource& source, uint8_t* out) {
  SampleBicubic(source, x, y, out);
}

namespace {

void RotateInterpolated(TIEBitmap& bitmap, const uint8_t* background, int channels, uint8_t quality,
                        const TIEProgressRec& progress, double angle) {
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (W <= 0 || H <= 0) return;
  // The geometry of the source framed by a 3-pixel background border; the
  // frame is not made, the source reads it (TRotateSource::margin).
  const int Wp = W + 2 * kBorder, Hp = H + 2 * kBorder;
  // Radians, sine and cosine in extended precision.
  const long double a = static_cast<long double>(angle) * kPi / 180;
  const double s = double(std::sin(a)), c = double(std::cos(a));
  const int Wn = Round(std::fabs(s) * (Hp - 1) + std::fabs(c) * (Wp - 1));
  const int Hn = Round(std::fabs(c) * (Hp - 1) + std::fabs(s) * (Wp - 1));
  const int Wr = Wn - 2 * kBorder, Hr = Hn - 2 * kBorder;  // the border is cut off again
  if (Wr <= 0 || Hr <= 0) return;
  const double cx = (Wp - 1) / 2.0, cy = (Hp - 1) / 2.0, ncx = (Wn - 1) / 2.0, ncy = (Hn - 1) / 2.0;
  std::vector<double> X0(static_cast<size_t>(Wn)), Y0(static_cast<size_t>(Wn));
  for (int i = 0; i < Wn; ++i) {
    X0[size_t(i)] = (i - ncx) * c + cx;
    Y0[size_t(i)] = (i - ncx) * s + cy;
  }

  // The source in memory: a picture mapped from a temporary file is read
  // into memory first.
  TIEBitmap copy;
  TIEBitmap* from = &bitmap;
  if (bitmap.Location() == ieTempFile) {
    copy.SetFileThreshold(INT64_MAX);
    copy.SetLocation(ieInMemory);
    copy.AssignImage(&bitmap);
    from = &copy;
  }
  const uint8_t* top = IERowOf(*from, 0);
  const ptrdiff_t stride = H > 1 ? IERowOf(*from, 1) - top : 0;
  const TRotateSource source{top, W, H, channels, background, stride, kBorder};

  TIEBitmap result;
  result.SetFileThreshold(INT64_MAX);
  result.SetLocation(ieInMemory);
  result.Allocate(Wr, Hr, bitmap.GetPixelFormat());
  if (bitmap.GetPixelFormat() == iePalette8 && result.PaletteData() != nullptr)
    for (int i = 0; i < 256; ++i) result.SetPaletteEntry(i, bitmap.GetPaletteEntry(i).Packed());
  std::vector<uint8_t*> targetRows(static_cast<size_t>(Hr));
  for (int y = 0; y < Hr; ++y) targetRows[size_t(y)] = IERowOf(result, y);

  // Target rows run in waves, each in bands on all cores; the progress of a
  // wave's rows follows it. The source stays whole until the result takes its
  // place, so a progress event sees the picture as it was.
  using TSampler = void (*)(double, double, const TRotateSource&, uint8_t*);
  const TSampler sample = channels == 3 ? (quality == 2 ? SampleBicubicRGB : SampleBilinearRGB)
                                        : (quality == 2 ? SampleBicubicGray : SampleBilinearGray);
  const int first = kBorder, last = Hn - kBorder;
  const double factor = 100.0 / Hn;
  // The frame's rows are cut off again, so they are not computed; the
  // progress counts them all the same.
  for (int j = 0; j < first; ++j) progress.Report(Trunc(j * factor));
  const int waveRows = std::max(16, (last - first + 31) / 32);
  for (int j0 = first; j0 < last; j0 += waveRows) {
    const int j1 = std::min(last, j0 + waveRows);
    ParallelRowsByPixels(j0, j1, Wr, [&](int r0, int r1) {
      for (int j = r0; j < r1; ++j) {
        const double dy = j - ncy;
        uint8_t* out = targetRows[size_t(j - kBorder)];
        for (int i = kBorder; i < Wn - kBorder; ++i) {
          const double sx = X0[size_t(i)] - dy * s, sy = Y0[size_t(i)] + dy * c;
          uint8_t* o = out + size_t(i - kBorder) * channels;
          sample(sy, sx, source, o);
        }
      }
    });
    for (int j = j0; j < j1; ++j) progress.Report(Trunc(j * factor));
  }
  for (int j = last; j < Hn; ++j) progress.Report(Trunc(j * factor));
  copy.FreeImage(true);
  // The source's place goes to the result. An alpha channel is not turned
  // (that is the caller's), but it follows the canvas: framed and cut again
  // like the picture, its values stay at the top left and the new area is
  // opaque, so it keeps the picture's size.
  bitmap.TakeImage(result);
  if (bitmap.HasAlphaChannel()) bitmap.GetAlphaChannel()->Resize(Wr, Hr, 255, 255, 0, 0);
}

}  // namespace

void RotateRGB24Interpolated(TIEBitmap& bitmap, TColor background, uint8_t quality, const TIEProgressRec& progress,
                             double angle) {
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  const TIERGB bg = ColorToTIERGB(background);
  const uint8_t bytes[3] = {bg.b, bg.g, bg.r};
  RotateInterpolated(bitmap, bytes, 3, quality, progress, angle);
}

void RotateGray8Interpolated(TIEBitmap& bitmap, uint8_t background, uint8_t quality, double angle) {
  if (IELayoutCellSize(bitmap.GetPixelFormat()) != 1) return;
  RotateInterpolated(bitmap, &background, 1, quality, TIEProgressRec{}, angle);
}
