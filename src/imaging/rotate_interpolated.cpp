// Interpolated rotation by inverse mapping.
#include "imaging/rotate_interpolated.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ie_routines.h"
#include "imaging/resample_filters.h"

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
    int v = Trunc(sum);
    // An undershoot next to a sharp edge is clamped to black: taking its
    // absolute value would light up specks in the dark side of the edge.
    out[ch] = uint8_t(std::clamp(v, 0, 255));
  }
}

namespace {

void RotateInterpolated(TIEBitmap& bitmap, const uint8_t* background, int channels, uint8_t quality,
                        const TIEProgressRec& progress, double angle) {
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (W <= 0 || H <= 0) return;
  // The source framed by a 3-pixel background border, in memory.
  const int Wp = W + 2 * kBorder, Hp = H + 2 * kBorder;
  std::vector<uint8_t> padded(size_t(Wp) * Hp * channels);
  for (size_t i = 0; i < padded.size(); i += size_t(channels)) std::memcpy(&padded[i], background, size_t(channels));
  {
    TIEAccessGuard access(&bitmap, 1);
    for (int y = 0; y < H; ++y)
      std::memcpy(&padded[(size_t(y + kBorder) * Wp + kBorder) * channels], IERowOf(bitmap, y),
                  size_t(W) * channels);
  }
  const TRotateSource source{padded.data(), Wp, Hp, channels, background};

  const double a = double(static_cast<long double>(angle) * kPi / 180);
  const double s = std::sin(a), c = std::cos(a);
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

  TIEBitmap result;
  result.Allocate(Wr, Hr, bitmap.GetPixelFormat());
  if (bitmap.GetPixelFormat() == iePalette8 && result.PaletteData() != nullptr)
    for (int i = 0; i < 256; ++i) result.SetPaletteEntry(i, bitmap.GetPaletteEntry(i).Packed());
  std::vector<uint8_t> line(size_t(Wr) * channels);
  const double factor = 100.0 / Hn;
  for (int j = kBorder; j < Hn - kBorder; ++j) {
    const double dy = j - ncy;
    for (int i = kBorder; i < Wn - kBorder; ++i) {
      const double sx = X0[size_t(i)] - dy * s, sy = Y0[size_t(i)] + dy * c;
      uint8_t* out = &line[size_t(i - kBorder) * channels];
      if (quality == 2)
        SampleBicubic(source, sx, sy, out);
      else
        SampleBilinear(source, sx, sy, out);
    }
    std::memcpy(IERowOf(result, j - kBorder), line.data(), line.size());
    progress.Report(Trunc(j * factor));
  }
  bitmap.AssignImage(&result);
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
