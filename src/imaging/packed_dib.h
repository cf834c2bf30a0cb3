#pragma once
// Packed device-independent bitmaps (a 40-byte info header, an optional colour
// table and the pixel rows, bottom row first, rows padded to 32 bits), video
// frames in the common YUV four-character-code layouts, and the per-row
// bit-depth converter of the format writers.
//
// Every decoder here validates the header against the bytes it is given
// before it touches a pixel: header size, width and height (a negative
// height means top-down rows), planes, bit count, colour-table size, bit-field
// masks and the length of the pixel data. A header that fails is refused with
// the result 0 and the destination is left as it was.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/ie_types.h"

class TIEBitmap;
class TIEDibbitmap;
class TIEQuantizer;

// Compression values of the info header.
constexpr uint32_t kBI_RGB = 0;
constexpr uint32_t kBI_RLE8 = 1;
constexpr uint32_t kBI_RLE4 = 2;
constexpr uint32_t kBI_BITFIELDS = 3;

// A four-character code as the compression field holds it ("YUY2" -> 0x32595559).
constexpr uint32_t IEFourCC(std::string_view s) {
  return s.size() < 4 ? 0
                      : uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
                            (uint32_t(uint8_t(s[3])) << 24);
}

// The info header as read (little-endian fields, in file order).
struct TIEDibInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = kBI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// What the validation found out about a packed DIB.
struct TIEDibLayout {
  TIEDibInfoHeader header;
  int width = 0;
  int height = 0;          // absolute value of biHeight
  bool topDown = false;    // biHeight < 0
  bool yuv = false;        // a YUV four-character code
  int colourCount = 0;     // colour-table entries (1, 4 and 8 bits)
  int64_t tableOffset = 0; // offset of the colour table in the header block
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue (16 and 32 bits)
  int64_t bitsOffset = 0;  // offset of the pixel data in the header block
  int64_t rowLength = 0;   // bytes of one source row (formats with rows)
  int64_t dataLength = 0;  // bytes of pixel data the decoder reads
};

// Reads and validates the header of a packed DIB. `dib` is the whole block
// (header, table and, when `bits` is empty, the pixels after them); `bits`,
// when not empty, is the caller's separate pixel data. False when the header
// is refused.
bool ParseDIBHeader(std::span<const uint8_t> dib, std::span<const uint8_t> bits, TIEDibLayout& layout);

// The rectangle x1..x2-1, y1..y2-1 of a picture as a packed DIB (x2 0 means the
// width, y2 0 the height): header, colour table (1 bit: black and white; 8
// bits: the palette or the grey ramp), rows bottom first, and 4 spare bytes at
// the end. ieBW1, iePalette8, ieGray8 and ieRGB24 keep their depth; other
// layouts are converted on a copy to ieRGB24. The rectangle is cut to the
// picture; an empty one gives the header, its table and no rows, and one whose
// right or bottom edge lies before its left or top edge an empty block.
std::vector<uint8_t> TIEBitmapToDIB(TIEBitmap& bitmap, int x1, int y1, int x2, int y2);

// Draws a packed DIB into a device-independent bitmap at its own size: 1-bit
// DIBs stay 1-bit, the other depths become 24-bit; RLE8 and RLE4 data are
// expanded. Depths other than 1, 4, 8, 16, 24 and 32 are not drawn; the
// pixels of a video frame of 8 bits or fewer follow its colour table. Returns
// the DIB's bit count, or 0 when the header or the data is refused or nothing
// would be drawn (the destination is left alone).
int DrawDIBToDibbitmap(std::span<const uint8_t> dib, TIEDibbitmap& destination,
                       std::span<const uint8_t> bits = {});

// Decodes a packed DIB or a YUV video frame into a container: ieBW1 for 1-bit
// DIBs, ieRGB24 otherwise. DIBs of 1, 4, 8, 16 and 32 bits with any of the
// compressions 0 to 3 (RLE data is not expanded: it is read as rows), 24-bit
// ones uncompressed, and the YUV
// codes I420, IYUV, YV12, YVU9, YUY2, YUNV, UYVY, UYNV, cyuv, YVYU, Y211,
// IYU1, IYU2, Y41P and CLJR. Returns the header's bit count, or 0 when the
// header is refused.
int DecodeDIBFrame(std::span<const uint8_t> dib, TIEBitmap& destination, std::span<const uint8_t> bits = {});

// One pixel from Y, U, V (0..255): out[0] blue, out[1] green, out[2] red.
void YUVToRGB(int Y, int U, int V, uint8_t out[3]);

// Converts one row between bit depths (source 1, 4, 8, 24 or 32; destination
// 1, 4, 8 or 24). 4-bit destinations are combined with OR into the row, so the
// caller passes a cleared one; 1-bit destinations from 8 bits are cleared
// here. Palette lookups use `palette` (entries past its end read black); 24 to
// 4 or 8 bits take the quantiser's index (nothing without one). Returns the
// destination row's bytes: (width + 7) div 8, (width + 1) div 2, width or
// 3 x width, and 0 for other destination depths.
int ConvertRowBits(const uint8_t* source, uint8_t* destination, int sourceBits, int destinationBits, int width,
                   std::span<const TIERGB> palette, const TIEQuantizer* quantizer);
