#pragma once
// The picture cache shared by the distortions and the geometric transforms:
// one copy of a picture as 32-bit colour values (red in the low byte, then
// green, then blue; a 32-bit picture's 4th byte in the high byte), indexed
// [column][row], with five columns and rows of 0 beyond the picture.
// Tmypix::CachePicture fills it; every routine that fills it empties it again
// before it returns, so it holds nothing between calls. It is filled and
// emptied on the main thread; while it is filled, row bands may read it.
#include <cstddef>
#include <cstdint>

#include "platform/pixel_memory.h"

class TPictureCache {
 public:
  // The number of columns (0 when empty) and of rows in each column.
  int Length() const { return columns_; }
  int RowLength() const { return rows_; }
  bool Empty() const { return columns_ == 0; }

  // Column `column`, RowLength() values from row 0.
  const uint32_t* operator[](int column) const { return Cells() + size_t(column) * size_t(rows_); }
  uint32_t* operator[](int column) { return Cells() + size_t(column) * size_t(rows_); }
  // The value at (column, row), 0 outside the cache.
  uint32_t At(int column, int row) const {
    return column >= 0 && row >= 0 && column < columns_ && row < rows_ ? (*this)[column][row] : 0;
  }

  // Sizes the cache to columns x rows, every value 0. A failed allocation
  // (EOutOfResources) leaves the cache empty.
  void SetSize(int columns, int rows);
  // Length 0, memory released.
  void Clear();

 private:
  uint32_t* Cells() const { return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(memory_.Data())); }

  // Pixel memory: a big cache sits on huge pages, whose first touch costs
  // far less than that of small ones.
  TPixelMemory memory_;
  int columns_ = 0, rows_ = 0;
};

// The one cache of the pixel library; released at program end.
extern TPictureCache PictureCache;

// Empties the cache when it goes out of scope, also when the routine that
// filled it ends in an exception.
class PictureCacheLease {
 public:
  PictureCacheLease() = default;
  PictureCacheLease(const PictureCacheLease&) = delete;
  PictureCacheLease& operator=(const PictureCacheLease&) = delete;
  ~PictureCacheLease() { PictureCache.Clear(); }
};

namespace pixel {

// A cached value's colour bytes in pixel order (blue, green, red) into out,
// and the 4th byte when bpp is 4.
inline void CachedToPixel(uint32_t v, uint8_t* out, int bpp = 3) {
  out[0] = uint8_t(v >> 16);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v);
  if (bpp == 4) out[3] = uint8_t(v >> 24);
}

}  // namespace pixel
