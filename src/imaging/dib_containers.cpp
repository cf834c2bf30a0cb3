// The DIB-section and work containers, the checked stream write and the
// separator-tolerant number reading.
#include "imaging/dib_containers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/ie_routines.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

uint8_t* TIEDibbitmap::GetScanline(int row) {
  if (bits_.Empty() || row < 0 || row >= height_) return nullptr;
  return bits_.Data() + int64_t(height_ - 1 - row) * rowLength_;
}

TIEPixelLayout TIEDibbitmap::GetPixelFormat() {
  if (bitCount_ == 1) return ieBW1;
  if (bitCount_ == 24) return ieRGB24;
  return ieNoFormat;
}

void TIEDibbitmap::Allocate(int width, int height, TIEPixelLayout layout) {
  if (layout == ieBW1)
    AllocDIB(width, height, 1);
  else if (layout == ieRGB24)
    AllocDIB(width, height, 24);
}

void TIEDibbitmap::Assign(TIEBaseBitmap* source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(source);
  if (src == nullptr || src == this) return;
  if (src->width_ == 0 || src->height_ == 0) {
    FreeDIB();
    return;
  }
  AllocDIB(src->width_, src->height_, src->bitCount_);
  if (!bits_.Empty() && !src->bits_.Empty())
    std::memcpy(bits_.Data(), src->bits_.Data(), size_t(rowLength_) * size_t(height_));
}

void TIEDibbitmap::AllocDIB(int width, int height, int bitsPerPixel) {
  if (width == 0 || height == 0) return;
  FreeDIB();
  bitCount_ = bitsPerPixel;
  width_ = width;
  height_ = height;
  const int64_t row = CalcRowLength(width, bitsPerPixel, 32);
  rowLength_ = static_cast<int>(std::clamp<int64_t>(row, INT32_MIN, INT32_MAX));
  header_.biBitCount = uint16_t(bitsPerPixel);
  header_.biWidth = width;
  header_.biHeight = height;
  header_.biSizeImage = uint32_t(int64_t(rowLength_) * height);
  // A block that cannot be had (a negative side, a depth no bitmap has, an
  // image size the header's 32 bits cannot state, no memory) leaves the size
  // without pixels; callers test Bits.
  const bool depthKnown = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
                          bitsPerPixel == 24 || bitsPerPixel == 32;
  if (!depthKnown || width < 0 || height < 0 || row * int64_t(height) > int64_t(UINT32_MAX)) return;
  try {
    bits_ = TPixelMemory(size_t(row) * size_t(height));  // reads 0
  } catch (const EOutOfResources&) {
  } catch (const std::bad_alloc&) {
  }
}

void TIEDibbitmap::FreeDIB() {
  bits_.Reset();
  width_ = height_ = bitCount_ = 0;  // the row length stays until the next allocation
}

TIEWorkBitmap::TIEWorkBitmap(int width, int height, int bitsPerPixel) {
  if (width > 0 && height > 0) Allocate(width, height, bitsPerPixel);
}

void TIEWorkBitmap::Allocate(int width, int height, int bitsPerPixel) {
  if (width == width_ && height == height_ && bitsPerPixel == bitsPerPixel_ && !bits_.Empty()) return;
  FreeBits();
  // A negative size would ask for a block of negative length: the plane
  // stays empty. A row longer than its field can state is refused.
  if (width < 0 || height < 0 || bitsPerPixel < 0) return;
  const int64_t row = CalcRowLength(width, bitsPerPixel, 32);
  if (row > INT32_MAX) throw EOutOfResources("Picture too large");
  const int64_t bytes = row * height;
  try {
    if (bytes > 0) bits_ = TPixelMemory(size_t(bytes));
  } catch (const EOutOfResources&) {
    throw EOutOfResources("Out of memory");
  }
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  rowLength_ = static_cast<int>(row);
}

void TIEWorkBitmap::FreeBits() {
  bits_.Reset();
  width_ = height_ = bitsPerPixel_ = rowLength_ = 0;
}

void SafeStreamWrite(TStream& stream, bool* errorFlag, const void* buffer, int64_t count) {
  const int64_t written = stream.Write(buffer, count);
  if (written < count && errorFlag != nullptr) *errorFlag = true;
}

namespace {
// Whole-text conversion with the process locale's decimal separator.
bool TextToFloat(const std::string& text, long double& out) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  char* end = nullptr;
  const long double v = std::strtold(s, &end);
  if (end != s && *end == '\0') {
    out = v;
    return true;
  }
  return false;
}
}  // namespace

long double StrToFloatAnySeparator(const std::string& text, long double defaultValue) {
  long double v;
  if (TextToFloat(text, v)) return v;
  std::string alt = text;
  const auto comma = alt.find(',');
  if (comma != std::string::npos) {
    alt[comma] = '.';
  } else {
    const auto dot = alt.find('.');
    if (dot == std::string::npos) return defaultValue;
    alt[dot] = ',';
  }
  if (TextToFloat(alt, v)) return v;
  return defaultValue;
}
