#pragma once
// Wireless bitmaps (WBMP type 0): a few multi-byte integers and rows of 1-bit
// pixels, 1 = white.
//
// Reading gives an ieBW1 picture of the file's full size (within
// kMaxPicturePixels). Refused (abort flag): a type or fixed header whose low
// 8 bits are not 0, a width or height of 0, and a header that ends inside a
// field. Pixel data that ends early gives the rows read (the others black),
// marked damaged.
//
// Writing converts the picture to 1 bit (a copy: the caller's picture is never
// changed), cuts pictures larger than 255 pixels on a side to fit 255 x 255
// keeping their proportions and top-left corner, and sets the abort flag when
// the stream does not take every byte.
#include <cstdint>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

void DecodeWBMP(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress);
void EncodeWBMP(TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress);

// One multi-byte integer: 7 bits per byte, most significant group first, the
// high bit set on every byte but the last; at most four bytes make the value,
// whatever the fourth one's high bit says. False when the stream ends inside it.
bool ReadWBMPInteger(TStream& stream, uint32_t& value);
// The same integer in its shortest form (up to 5 bytes); returns the byte count.
int WBMPIntegerBytes(uint32_t value, uint8_t out[5]);

// Installs the codec for ioWBMP (no content test: the format is reached by
// its extension).
void IERegisterWBMPCodec();
