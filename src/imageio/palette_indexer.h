#pragma once
// Palette indices of 24-bit pixels for the writers of indexed formats: each
// pixel goes through TIEQuantizer::ColorIndex once per distinct colour seen
// lately (a small cache keeps the answers), and whole pictures are indexed
// in row bands on all cores.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ie_types.h"

class TIEBitmap;
class TIEQuantizer;

class TPaletteIndexer {
 public:
  explicit TPaletteIndexer(const TIEQuantizer& quantizer);
  // The quantiser's index for a colour.
  int Index(TIERGB colour);
  // Indices of `count` pixels of an ieRGB24 row (blue, green, red), each plus `offset`.
  void IndexRow(const uint8_t* bgr, int count, uint8_t* out, int offset = 0);

 private:
  static constexpr int kCacheBits = 12;
  const TIEQuantizer& quantizer_;
  // Packed colour with bit 24 set (0: empty slot), and its index.
  std::array<uint32_t, size_t(1) << kCacheBits> keys_{};
  std::array<uint8_t, size_t(1) << kCacheBits> values_{};
};

// Indices (plus offset) of every pixel of an ieRGB24 picture, row after row
// from the top, width x height bytes. Runs in row bands on all cores when the
// picture lives in memory; the result does not depend on the split.
std::vector<uint8_t> IndexRGB24Picture(TIEBitmap& picture, const TIEQuantizer& quantizer, int offset = 0);
