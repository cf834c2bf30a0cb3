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
inline void BilinearMix(const uint8_t* upper, const uint8_t* lower, int bpp, int ix, float fx, float fy,
                        uint8_t* out) {
  const float wTL = (1 - fx) * (1 - fy), wBL = (1 - fx) * fy, wTR = fx * (1 - fy), wBR = fx * fy;
  const uint8_t* tl = upper + size_t(ix) * bpp;
  const uint8_t* bl = lower + size_t(ix) * bpp;
  for (int c = 0; c < 3; ++c) {
    const float v = tl[c] * wTL + bl[c] * wBL + tl[bpp + c] * wTR + bl[bpp + c] * wBR;
    out[c] = uint8_t(std::nearbyint(std::fmin(std::fmax(v, 0.0f), 255.0f)));
  }
}

// The size of a W x H picture turned by an angle (radians) with the enlarge
// flag: nearest-neighbour rotation truncates |c W| + |s H| and |s W| + |c H|,
// the smooth rotation rounds them.
void NearestRotationSize(int w, int h, double angle, int& newWidth, int& newHeight);
void SmoothRotationSize(int w, int h, double angle, int& newWidth, int& newHeight);

}  // namespace geometry
