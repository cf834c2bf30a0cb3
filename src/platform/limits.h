#pragma once
// The one limit on picture size that every decoder checks before allocating.
#include <cstdint>
#include <string>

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

// What a refusal of an oversized picture says after the structure that holds
// the size: "claims 30000 x 30000 pixels, more than the limit of 178,956,970
// pixels", so that the user sees both the file's claim and the limit.
inline std::string PictureSizeOverLimit(int64_t width, int64_t height) {
  auto grouped = [](int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
      out.push_back(digits[i]);
    }
    return (v < 0 ? "-" : "") + out;
  };
  return "claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the limit of " +
         grouped(kMaxPicturePixels) + " pixels";
}
