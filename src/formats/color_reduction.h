#pragma once
// Colour reduction of a platform bitmap to an 8-bit palette picture: the
// palette builders, the colour lookups, the two dither engines, the octree
// quantiser and row access. Used by the GIF class for pictures of more than
// 256 colours and by the editor before it builds an icon.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/gif_types.h"
#include "platform/bitmap.h"

// Reduction modes.
enum TColorReduction : uint8_t {
  rmNone = 0,              // a 24-bit copy
  rmWindows20 = 1,         // the 20 static system colours
  rmWindows256 = 2,        // the halftone palette
  rmWindowsGray = 3,       // 4 greys: 0, 128, 192, 255
  rmMonochrome = 4,        // black and white by luminance
  rmGrayScale = 5,         // 256 greys
  rmNetscape = 6,          // the 6 x 6 x 6 colour cube
  rmQuantize = 7,          // octree palette of 2^bits colours taken from the picture
  rmQuantizeWindows = 8,   // 236 octree colours framed by the 20 static colours
};

// Dither modes.
enum TDitherMode : uint8_t { dmNearest = 0, dmFloydSteinberg = 1 };

// A new 8-bit palette bitmap of the source's size (mode 0: a 24-bit copy).
// The source is converted to 24 bits in place (except in mode 0) and is
// otherwise unchanged. `colorReductionBits` (palette of 2^bits entries, 0..8)
// matters only in mode 7. An unknown mode gives the sized 8-bit picture
// without palette or pixels; an unknown dither mode gives it the mode's
// palette but no pixels. An empty source gives an empty 8-bit picture with
// the mode's palette.
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& source, uint8_t reductionMode, uint8_t ditherMode,
                                            int colorReductionBits);

// Palette builders.
TPalette MakeNetscapePalette();      // entry 36 r + 6 g + b = (51 r, 51 g, 51 b)
TPalette MakeGrayScalePalette();     // entry i = (i, i, i), flag 4
TPalette MakeMonochromePalette();    // black, white, flag 4
TPalette MakeWindowsGrayPalette();   // 0, 128, 192, 255, flag 4
TPalette MakeWindowsHalftonePalette();
// The 20 static colours of the system palette (10 first, 10 last).
const TPalette& StockDefaultPalette();

class TDIBReader;
// An octree palette of `colors` entries from the reader's rows (with the
// system colours: 236 quantised colours between the 10 first and 10 last
// static colours). Entries past the colours found are black.
TPalette MakeQuantizedPalette(TDIBReader& reader, int colors, int colorBits, bool windows);
TPalette MakeOptimizedPalette(TBitmap& bitmap, int colors, int colorBits, bool windows);

// Bytes of a row of `width` pixels of `bitCount` bits, padded to `alignment`
// bits.
constexpr int64_t RowByteCount(int64_t width, int bitCount, int alignment) {
  return (width * bitCount + alignment - 1) / alignment * alignment / 8;
}

// Gives the bitmap a pixel format; for pf8bit it becomes a fresh 8-bit bitmap
// of the same size (its pixels are to be written next).
void SetPixelFormatSafely(TBitmap& bitmap, TPixelFormat format);

// Row access to a bitmap at 1, 4, 8 or 24 bits ("Unsupported PixelFormat"
// for others). The reader converts the bitmap to that format in place.
class TDIB {
 public:
  TDIB(TBitmap& bitmap, TPixelFormat format);
  virtual ~TDIB() = default;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;
  virtual uint8_t* ScanRow(int row) = 0;
  TBitmap& Bitmap() const { return bitmap_; }
  TPixelFormat PixelFormat() const { return format_; }

 protected:
  TBitmap& bitmap_;
  TPixelFormat format_;
};

class TDIBReader : public TDIB {
 public:
  TDIBReader(TBitmap& bitmap, TPixelFormat format);
  uint8_t* ScanRow(int row) override { return bitmap_.ScanLine(row); }
};

// Writes rows of a bitmap of that format. The first row asked converts the
// bitmap to the format ("Bitmap image is not valid" when it is empty); the
// bitmap is told of the change when the writer ends.
class TDIBWriter : public TDIB {
 public:
  TDIBWriter(TBitmap& bitmap, TPixelFormat format) : TDIB(bitmap, format) {}
  ~TDIBWriter() override;
  uint8_t* ScanRow(int row) override;

 private:
  bool made_ = false;
};

// Colour lookups: the palette index of a colour; the colour components are
// overwritten with the colour chosen.
class TColorLookup {
 public:
  explicit TColorLookup(int colors) : colors_(colors) {}
  virtual ~TColorLookup() = default;
  virtual uint8_t Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) = 0;
  int Colors() const { return colors_; }

 protected:
  int colors_;
};

// A colour of the palette answers its own entry (the first of equal ones).
// Any other colour takes the nearest entry by the sum of absolute
// differences, cached per 15-bit colour key: the first colour of a key
// decides for every other colour of that key.
class TFastColorLookup : public TColorLookup {
 public:
  explicit TFastColorLookup(const TPalette& palette);
  uint8_t Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) override;

 private:
  int ExactEntry(uint32_t rgb) const;

  TPalette palette_;
  std::vector<int16_t> cache_;  // 32,768 entries, -1 = not known yet
  // Open-addressed table of the palette's own colours (0xRRGGBB) and their
  // entries; at most 256 of 1,024 slots are used, so every search ends.
  std::array<uint32_t, 1024> exactKeys_{};
  std::array<int16_t, 1024> exactIndex_{};
};

class TNetscapeColorLookup : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  uint8_t Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) override;
};

class TGrayScaleLookup : public TColorLookup {
 public:
  TGrayScaleLookup() : TColorLookup(256) {}
  uint8_t Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) override;
};

class TMonochromeLookup : public TColorLookup {
 public:
  TMonochromeLookup() : TColorLookup(2) {}
  uint8_t Lookup(uint8_t& red, uint8_t& green, uint8_t& blue) override;
};

// Dither engines walk rows alternately left to right and right to left.
class TDitherEngine {
 public:
  TDitherEngine(int width, TColorLookup& lookup) : lookup_(lookup), width_(width) {}
  virtual ~TDitherEngine() = default;
  // The index for a colour; the colour is overwritten with the one chosen.
  virtual uint8_t DitherPixel(uint8_t& red, uint8_t& green, uint8_t& blue);
  virtual void NextRow();
  int Direction() const { return direction_; }
  int Column() const { return column_; }

 protected:
  TColorLookup& lookup_;
  int width_;
  int direction_ = 1;
  int column_ = 0;
};

// Floyd-Steinberg error diffusion: 7/16 to the next pixel of the row, 3/16,
// 5/16 and 1/16 to the pixels behind, below and ahead in the next row.
class TFloydSteinbergEngine : public TDitherEngine {
 public:
  TFloydSteinbergEngine(int width, TColorLookup& lookup);
  uint8_t DitherPixel(uint8_t& red, uint8_t& green, uint8_t& blue) override;
  void NextRow() override;

 private:
  struct TChannel {
    std::vector<int32_t> errors;  // width + 2 slots; slot k + 1 is column k
    int32_t carried = 0;          // to the next pixel of the row
    int32_t below = 0;            // for the pixel just below
    int32_t belowBehind = 0;      // accumulated for the pixel below and behind
  };
  int32_t Want(TChannel& c, uint8_t value) const;
  void Spread(TChannel& c, int32_t wanted, uint8_t chosen) const;

  std::array<TChannel, 3> channels_;  // red, green, blue
  int position_ = 0;
};

// The octree quantiser.
class TColorQuantizer {
 public:
  TColorQuantizer(int maxColors, int colorBits);
  ~TColorQuantizer();
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  // Inserts every pixel of the 24-bit rows.
  void ProcessImage(TDIBReader& reader);
  void AddColor(uint8_t red, uint8_t green, uint8_t blue);
  // The leaves' mean colours, depth first in child order.
  TPalette Colors() const;
  int LeafCount() const { return leafCount_; }

 private:
  struct TOctreeNode;
  void ReduceTree();

  std::unique_ptr<TOctreeNode> root_;
  int leafCount_ = 0;
  std::array<TOctreeNode*, 9> reducible_{};
  int maxColors_;
  int colorBits_;
};
