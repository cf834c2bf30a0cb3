// CIE L*a*b* conversions. The RGB -> XYZ matrix is built from the primaries
// and the white point once at start, together with its inverse.
#include "pixel/lab_rgb.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Mat3 = std::array<std::array<float, 3>, 3>;

// The white point's X, Y, Z: they fix toXyz's column scales, and RGBToLab divides by them before
// F.
constexpr float kWhite[3] = {0.95f, 1.0f, 1.09f};
constexpr float kGamma = 2.2222223f;

// 3 x 3 inverse by cofactors.
Mat3 Inverse(const Mat3& m) {
  Mat3 c{};
  c[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  c[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  c[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  c[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  c[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  c[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  c[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  c[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  c[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  // c is the adjugate (cofactors stored transposed), so the row-0 expansion takes c's column 0.
  const float det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
  for (auto& row : c)
    for (float& v : row) v /= det;
  return c;
}

struct LabMatrices {
  Mat3 toXyz{}, toRgb{};
  LabMatrices() {
    const float xy[3][2] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
    Mat3 p{};
    // Each column of p is one primary's chromaticity (x, y, 1 - x - y).
    for (int i = 0; i < 3; ++i) {
      p[0][i] = xy[i][0];
      p[1][i] = xy[i][1];
      p[2][i] = 1 - xy[i][0] - xy[i][1];
    }
    const Mat3 pi = Inverse(p);
    float s[3];
    // s solves p * s = white, so scaling column c by s[c] maps RGB (1, 1, 1) exactly onto the
    // white point.
    for (int i = 0; i < 3; ++i) s[i] = pi[i][0] * kWhite[0] + pi[i][1] * kWhite[1] + pi[i][2] * kWhite[2];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) toXyz[r][c] = p[r][c] * s[c];
    toRgb = Inverse(toXyz);
  }
};

// Built when the program starts, so no conversion pays for it or waits on a
// first-use guard.
const LabMatrices kMatrices;

const LabMatrices& Matrices() { return kMatrices; }

inline float F(float t) { return t < 0.008856452f ? 7.787037f * t + 16.0f / 116.0f : std::cbrt(t); }
inline float G(float t) { return t < 0.20689655f ? (t - 16.0f / 116.0f) * 0.12841855f : t * t * t; }

}  // namespace

void RGBToLab(float red, float green, float blue, float& l, float& a, float& b) {
  const Mat3& m = Matrices().toXyz;
  // Zero or negative fractions give 0 instead of pow of a negative base.
  const float c[3] = {red > 0 ? std::pow(red, kGamma) : 0.0f, green > 0 ? std::pow(green, kGamma) : 0.0f,
                      blue > 0 ? std::pow(blue, kGamma) : 0.0f};
  float xyz[3];
  for (int r = 0; r < 3; ++r) xyz[r] = m[r][0] * c[0] + m[r][1] * c[1] + m[r][2] * c[2];
  const float fx = F(xyz[0] / kWhite[0]), fy = F(xyz[1] / kWhite[1]), fz = F(xyz[2] / kWhite[2]);
  // Example: RGB (1, 1, 1) gives xyz equal to kWhite, so fx = fy = fz = 1, hence L = 100 and a = b
  // = 0.
  l = 116 * fy - 16;
  a = 500 * (fx - fy);
  b = 200 * (fy - fz);
}

void LabToRGB(float l, float a, float b, float& red, float& green, float& blue) {
  const Mat3& m = Matrices().toRgb;
  const float fy = (l + 16) / 116;
  const float xyz[3] = {kWhite[0] * G(fy + a / 500), kWhite[1] * G(fy), kWhite[2] * G(fy - b / 200)};
  float out[3];
  for (int r = 0; r < 3; ++r) {
    float c = m[r][0] * xyz[0] + m[r][1] * xyz[1] + m[r][2] * xyz[2];
    // The reciprocal gamma undoes RGBToLab's power, so colours inside 0..1 round-trip up to float
    // rounding.
    c = c > 0 ? std::pow(c, 1 / kGamma) : 0.0f;
    out[r] = std::clamp(c, 0.0f, 1.0f);
  }
  red = out[0];
  green = out[1];
  blue = out[2];
}
