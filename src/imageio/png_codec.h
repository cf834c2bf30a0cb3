#pragma once
// PNG codec over libpng: every colour type, bit depth and interlace, palette,
// transparency, background, physical size and text chunks.
//
// Reading gives ieBW1 for 1-bit grey pictures and 1-bit palettes of black and
// white, ieGray8 / iePalette8 for 8-bit grey and palette pictures when
// ISNATIVEPIXELFORMAT is set (their transparency as an alpha channel), and
// ieRGB24 for everything else, with an alpha channel when the file has alpha
// or a transparency chunk. 16-bit samples keep their high byte.
//
// Writing (the picture's alpha channel is the transparency, unless it is
// marked full):
// - SAMPLESPERPIXEL other than 1: RGB, or RGB with alpha; 8 bits per sample.
// - SAMPLESPERPIXEL 1 and BITSPERSAMPLE 1: one bit per pixel, grey; a picture
//   of two colours with the darker as black, others made bilevel.
// - SAMPLESPERPIXEL 1, other depths (2, 4, 8, 16; others count as 8): an
//   iePalette8 picture whose indices fit with its own palette, others
//   quantised to 2^depth colours (at most 256) - grey when the quantiser finds
//   the picture grey. Rows are packed to the declared depth. With
//   transparency the picture becomes an 8-bit palette whose entry 0 is
//   PNG_BACKGROUND and transparent, followed by 2^BITSPERSAMPLE (at most 255)
//   quantised colours.
// PNG_INTERLACED (Adam7), PNG_FILTER (0 None, 1 Sub, 2 Paeth, others libpng's
// choice), PNG_COMPRESSION (zlib level), PNG_BACKGROUND (bKGD), DPIX / DPIY
// (pHYs) and PNG_TEXTKEYS / PNG_TEXTVALUES (tEXt, or iTXt for text beyond
// Latin-1) are written as well.
#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// All eight signature bytes at the position.
bool DetectPNG(TStream& stream, TIEFormatId formatId = ioPNG);

// Reads from the stream's position. Damaged data (bad CRC of a critical
// chunk, inflate errors, a stream that ends early, a picture above the shared
// pixel limit) sets the abort flag; rows already read are kept.
void DecodePNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress);

// Writes from the stream's position. A write the stream does not take sets
// the abort flag; an error of the library raises EInvalidGraphic
// "Error on creating PNG"; any other exception reaches the caller.
void EncodePNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The reader with the registry's calling convention (preview: parameters only).
void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);

// Installs the codec for ioPNG (IEInitialize runs it through the codec list).
void IERegisterPNGCodec();
