#pragma once
// TIEDibbitmap, a 1-bit or 24-bit picture in a device-independent block that
// video frame drawing and the packed-DIB conversion write into, and
// TIEWorkBitmap, the plain numeric plane of the resamplers and the skew
// detection. Also the checked stream write of the file writers and the
// separator-tolerant number reading.
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/ie_bitmap.h"
#include "platform/pixel_memory.h"

class TStream;

// Description of the block: a 40-byte bitmap info header (positive height:
// rows bottom-up) followed by two colour entries, 0 black and 1 white.
struct TIEDibHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // none
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
  TRGBQuad colours[2] = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
};
static_assert(sizeof(TIEDibHeader) == 48);

class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap() = default;
  ~TIEDibbitmap() override { FreeDIB(); }
  TIEDibbitmap(const TIEDibbitmap&) = delete;
  TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

  // bits + (height - 1 - y) x row length; nullptr without pixels or outside.
  uint8_t* GetScanline(int row) override;
  int GetBitCount() override { return bitCount_; }
  int GetHeight() override { return height_; }
  int GetWidth() override { return width_; }
  TIEPixelLayout GetPixelFormat() override;  // ieBW1, ieRGB24 or ieNoFormat
  int GetRowLength() override { return rowLength_; }
  TIERGB GetPaletteEntry(int) override { return TIERGB{}; }  // always black
  void SetPaletteEntry(int, uint32_t) override {}
  int GetPaletteLength() override { return 0; }
  // ieBW1 and ieRGB24 allocate; other layouts are ignored.
  void Allocate(int width, int height, TIEPixelLayout layout) override;
  // Copies another TIEDibbitmap; other kinds are ignored.
  void Assign(TIEBaseBitmap* source) override;

  // Nothing when a size is 0. Raises nothing: when no block can be had the
  // size is kept without pixels (Bits() is nullptr).
  void AllocDIB(int width, int height, int bitsPerPixel);
  void FreeDIB();
  uint8_t* Bits() { return bits_.Data(); }
  const TIEDibHeader& Header() const { return header_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  int rowLength_ = 0;
  TIEDibHeader header_;
  TPixelMemory bits_;  // reads 0 when new
};

class TIEWorkBitmap {
 public:
  TIEWorkBitmap() = default;
  // Allocates when width > 0 and height > 0, else stays empty.
  TIEWorkBitmap(int width, int height, int bitsPerPixel);
  ~TIEWorkBitmap() { FreeBits(); }
  TIEWorkBitmap(const TIEWorkBitmap&) = delete;
  TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

  // Nothing when all three equal the current ones (the contents stay);
  // otherwise a new block of undefined contents.
  void Allocate(int width, int height, int bitsPerPixel);
  void FreeBits();
  uint8_t* GetScanline(int y) { return bits_.Data() + int64_t(height_ - 1 - y) * rowLength_; }
  uint8_t* PixelAddress(int y, int offset) { return GetScanline(y) + offset; }
  float* FloatAddress(int y, int x) { return reinterpret_cast<float*>(GetScanline(y)) + x; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  int RowLength() const { return rowLength_; }
  uint8_t* Bits() { return bits_.Data(); }

 private:
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  int rowLength_ = 0;
  TPixelMemory bits_;  // reads 0 when new
};

// Writes count bytes; when the stream takes fewer, *errorFlag becomes true (it
// is never reset here). The write is attempted also when the flag is set.
void SafeStreamWrite(TStream& stream, bool* errorFlag, const void* buffer, int64_t count);

// The text as a number with either decimal separator: as it stands under the
// process locale, then with its first "," turned into "." (or, without a
// comma, its first "." into ","); the default when neither reads.
long double StrToFloatAnySeparator(const std::string& text, long double defaultValue);
