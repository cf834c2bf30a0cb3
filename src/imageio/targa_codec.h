#pragma once
// Targa pictures: colour-mapped, true-colour and grey, uncompressed and
// run-length coded, with the version-2 extension area and footer.
//
// Reading: 1-bit grey, 8-bit indexed or grey, 16-bit 5-5-5, 24 and 32-bit
// pixels; rows from the bottom or the top, left to right or mirrored. 32-bit
// files whose descriptor announces 8 alpha bits, and 8-bit files with 32-bit
// colour-map entries, give an alpha mask (dropped again when every value is
// 0). The identification text, the origin and the extension fields go to
// the TGA_ parameters. Refused (abort flag): image types and depths outside
// the lists, depth 4 and run-length coded 1-bit files, an empty picture,
// pictures above kMaxPicturePixels, and pixel data that ends early (the rows
// read are kept, the others are black).
//
// Writing: 1-bit grey (BITSPERSAMPLE 1), 16 or 256 colours as 8-bit indices
// with a colour map (BITSPERSAMPLE 4 or 8; 8-bit grey with TGA_GRAYLEVEL),
// 24-bit, or 32-bit when an alpha mask is given whose full mark is clear;
// 256 colours, grey and 24 bits are run-length coded with TGA_COMPRESSED. Rows go from the top. The file always ends with an
// extension area and the version-2 footer.
#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;

// The loose header test of content detection: image type 1-3 or 9-11,
// colour-map type 0 or 1, depth 1, 4, 8, 16, 24 or 32, and a width and height.
bool DetectTGA(TStream& stream, TIEFormatId formatId = ioTGA);

// Reads from the stream's position (the picture's first byte). paramsOnly:
// the parameters only; noAlpha: no alpha is decoded. A file that carries
// alpha fills alphaMask (made when null; 8 bits at the picture's size, its
// full mark cleared); at the end a mask without a non-zero byte is freed.
void DecodeTGA(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress, bool paramsOnly,
               std::unique_ptr<TIEMask>& alphaMask, bool noAlpha);
// Writes from the stream's position; with SAMPLESPERPIXEL other than 1, a
// mask whose full mark is clear is written as the alpha of 32-bit pixels.
void EncodeTGA(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, const TIEMask* alphaMask,
               TIEProgressRec& progress);

// The registry's reader and writer: the returned mask becomes the picture's
// alpha channel, and the picture's alpha channel goes to the writer as a mask.
void ReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
void WriteTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// Installs the codec for ioTGA.
void IERegisterTGACodec();

// Run-length codes one row of n pixels of pixelBytes bytes (1 or 3) and
// appends the packets (none spanning rows, at most 128 pixels each) to out.
void TGAEncodeRLERow(const uint8_t* pixels, int n, int pixelBytes, std::vector<uint8_t>& out);
