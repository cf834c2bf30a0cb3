// Palette indices of 24-bit pixels for the writers of indexed formats.
#include "imageio/palette_indexer.h"

#include "imaging/ie_bitmap.h"
#include "imaging/quantiser.h"
#include "platform/parallel.h"

TPaletteIndexer::TPaletteIndexer(const TIEQuantizer& quantizer) : quantizer_(quantizer) {}

int TPaletteIndexer::Index(TIERGB colour) {
  const uint32_t packed = colour.Packed();
  const uint32_t slot = ((packed * 2654435761u) >> (32 - kCacheBits)) & ((1u << kCacheBits) - 1);
  const uint32_t key = packed | (1u << 24);
  if (keys_[slot] == key) return values_[slot];
  const int index = quantizer_.ColorIndex(colour);
  keys_[slot] = key;
  values_[slot] = uint8_t(index);
  return index;
}

void TPaletteIndexer::IndexRow(const uint8_t* bgr, int count, uint8_t* out, int offset) {
  for (int x = 0; x < count; ++x, bgr += 3) out[x] = uint8_t(Index(TIERGB{bgr[0], bgr[1], bgr[2]}) + offset);
}

std::vector<uint8_t> IndexRGB24Picture(TIEBitmap& picture, const TIEQuantizer& quantizer, int offset) {
  const int width = picture.GetWidth(), height = picture.GetHeight();
  std::vector<uint8_t> out(size_t(width) * size_t(height));
  if (width <= 0 || height <= 0) return out;
  auto band = [&](int first, int last) {
    TPaletteIndexer indexer(quantizer);
    for (int y = first; y < last; ++y)
      indexer.IndexRow(picture.GetScanline(y), width, out.data() + size_t(y) * size_t(width), offset);
  };
  // Rows of a picture kept in a temporary file are mapped one at a time.
  if (picture.Location() == ieTempFile) {
    band(0, height);
  } else {
    picture.GetScanline(0);  // brings a wrapped platform bitmap's rows up to date first
    ParallelRowsByPixels(0, height, width, band);
  }
  return out;
}
