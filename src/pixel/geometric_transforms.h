#pragma once
// Sampling pieces of the geometric transforms.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace geometry {

// The four pixels (ix, iy), (ix, iy + 1), (ix + 1, iy), (ix + 1, iy + 1)
// of a picture (rows upper = iy and lower = iy + 1, bpp bytes per pixel)
// mixed with the weights (1 - fx)(1 - fy), (1 - fx) fy, fx (1 - fy), fx fy
// in single precision; each colour byte rounded into out.
// The same for four pixels given one by one (top-left, bottom-left,
// top-right, bottom-right).
inline void BilinearMix4(const uint8_t* tl, const uint8_t* bl, const uint8_t* tr, const uint8_t* br, float fx,
                         float fy, uint8_t* out) {
  const float wTL = (1 - fx) * (1 - fy), wBL = (1 - fx) * fy, wTR = fx * (1 - fy), wBR = fx * fy;
  for (int c = 0; c < 3; ++c) {
    const float v = tl[c] * wTL + bl[c] * wBL + tr[c] * wTR + br[c] * wBR;
    out[c] = uint8_t(std::nearbyint(std::fmin(std::fmax(v, 0.0f), 255.0f)));
  }
}

inline void BilinearMix(const uint8_t* upper, const uint8_t* lower, int bpp, int ix, float fx, float fy,
                        uint8_t* out) {
  const uint8_t* tl = upper + size_t(ix) * bpp;
  const uint8_t* bl = lower + size_t(ix) * bpp;
  BilinearMix4(tl, bl, tl + bpp, bl + bpp, fx, fy, out);
}

// The same for four values of the picture cache (red in the low byte), the
// result in pixel byte order.
inline void BilinearMixCached(uint32_t tl, uint32_t bl, uint32_t tr, uint32_t br, float fx, float fy,
                              uint8_t* out) {
  const uint8_t a[3] = {uint8_t(tl >> 16), uint8_t(tl >> 8), uint8_t(tl)};
  const uint8_t b[3] = {uint8_t(bl >> 16), uint8_t(bl >> 8), uint8_t(bl)};
  const uint8_t c[3] = {uint8_t(tr >> 16), uint8_t(tr >> 8), uint8_t(tr)};
  const uint8_t d[3] = {uint8_t(br >> 16), uint8_t(br >> 8), uint8_t(br)};
  BilinearMix4(a, b, c, d, fx, fy, out);
}

// The size of a W x H picture turned by an angle (radians) with the enlarge
// flag: nearest-neighbour rotation truncates |c W| + |s H| and |s W| + |c H|,
// the smooth rotation rounds them.
void NearestRotationSize(int w, int h, double angle, int& newWidth, int& newHeight);
void SmoothRotationSize(int w, int h, double angle, int& newWidth, int& newHeight);

}  // namespace geometry
