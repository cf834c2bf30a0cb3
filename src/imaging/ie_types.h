#pragma once
// The small value types of the image container: pixel layouts, storage places,
// the three-byte colour of pixels and palettes.
#include <cstdint>

// Pixel layout of a TIEBitmap. One byte.
enum TIEPixelLayout : uint8_t {
  ieNoFormat = 0,  // no image
  ieBW1 = 1,       // 1 bit, most significant bit first; 1 white, 0 black
  iePalette8 = 2,  // byte index into 256 TIERGB
  ieGray8 = 3,     // byte, 0 black .. 255 white
  ieGray16 = 4,    // unsigned 16-bit little-endian
  ieRGB24 = 5,     // TIERGB: blue, green, red
  ie32f = 6,       // float grey 0.0 .. 1.0
  ieCMYK = 7,      // four bytes 255-C, 255-M, 255-Y, 255-K
  ieRGB48 = 8,     // three 16-bit words red, green, blue (red first)
  ieCIELab = 9,    // L* scaled 0..255, a* and b* signed bytes
};
constexpr int kIELayoutCount = 10;

// Where the pixels of a TIEBitmap live. ieInMemory and ieTempFile are
// preferences the allocation may swap; ieTBitmap is binding.
enum TIEStorageLocation : uint8_t { ieInMemory = 0, ieTempFile = 1, ieTBitmap = 2 };

// Bits per pixel and channel count that the container reports for a layout.
constexpr int IELayoutBitsPerPixel(TIEPixelLayout l) {
  switch (l) {
    case ieBW1: return 1;
    case iePalette8:
    case ieGray8: return 8;
    case ieGray16: return 16;
    case ieRGB24:
    case ieCIELab: return 24;
    case ie32f:
    case ieCMYK: return 32;
    case ieRGB48: return 48;
    default: return 0;
  }
}
constexpr int IELayoutChannels(TIEPixelLayout l) {
  switch (l) {
    case ieBW1:
    case iePalette8:
    case ieGray8:
    case ieGray16:
    case ie32f: return 1;
    case ieRGB24:
    case ieRGB48:
    case ieCIELab: return 3;
    case ieCMYK: return 4;
    default: return 0;
  }
}
// Bytes of one cell (0 for ieBW1 and ieNoFormat, whose cells are not bytes).
constexpr int IELayoutCellSize(TIEPixelLayout l) { return IELayoutBitsPerPixel(l) >= 8 ? IELayoutBitsPerPixel(l) / 8 : 0; }

// Three bytes in memory order blue, green, red. Read as a 24-bit little-endian
// integer it is the packed colour $RRGGBB (red in bits 16-23).
struct TIERGB {
  uint8_t b = 0, g = 0, r = 0;
  constexpr uint32_t Packed() const { return uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16); }
  static constexpr TIERGB FromPacked(uint32_t v) {
    return TIERGB{uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t((v >> 16) & 0xFF)};
  }
  friend constexpr bool operator==(const TIERGB&, const TIERGB&) = default;
};
static_assert(sizeof(TIERGB) == 3);

// An ieRGB48 cell: three words, red first.
struct TIERGB48 {
  uint16_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const TIERGB48&, const TIERGB48&) = default;
};
static_assert(sizeof(TIERGB48) == 6);
