#pragma once
// The one limit on picture size that every decoder checks before allocating.
#include <cstdint>

// Above this many pixels a file is treated as a decompression bomb.
constexpr int64_t kMaxPicturePixels = 178956970;

// True when width x height is positive and within kMaxPicturePixels.
constexpr bool PictureSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPicturePixels && height <= kMaxPicturePixels &&
         width * height <= kMaxPicturePixels;
}

// Multiplies sizes read from a file; false on overflow or a negative factor.
inline bool CheckedMul(int64_t a, int64_t b, int64_t& out) {
  if (a < 0 || b < 0) return false;
  return !__builtin_mul_overflow(a, b, &out);
}
inline bool CheckedAdd(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }
