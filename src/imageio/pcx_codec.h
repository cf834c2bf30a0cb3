#pragma once
// PCX pictures (ZSoft PaintBrush): a 128-byte header, then for each row one
// line per plane, uncoded or run-length coded (runs may carry on into the next
// line), and for 256-colour pictures a palette at the end.
//
// Reading gives ieBW1 for 1 bit in 1 plane and ieRGB24 otherwise: 2, 4 and
// 8-bit indices in 1 plane, 1-bit planes (2 to 4) building an index into the
// header palette, 8-bit red, green, blue planes and a fourth 8-bit plane taken
// as alpha. Refused (abort flag): another manufacturer or encoding, more
// than 8 bits or 5 to 7 bits, a palette that would lie inside the header; and,
// once the parameters are read, corners out of order, no planes, lines shorter
// than the width needs, layouts not listed above and pictures above
// kMaxPicturePixels. Pixel data that ends early gives the rows read (the
// others are black).
//
// Writing: 1 bit (BITSPERSAMPLE 1), 4 and 8-bit palette pictures through the
// quantiser, and 24 bits in three planes; any other depth is written as 24
// bits. PCX_COMPRESSION 0 writes the lines uncoded.
#include <cstdint>
#include <vector>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// Reads one PCX picture from the stream's position; size is the number of
// bytes from the header to the end of the picture (its 256-colour palette is
// the last 768 of them).
void DecodePCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress,
               int64_t size);
// Writes one PCX picture at the stream's position.
void EncodePCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The reader with the registry's calling convention (the picture runs to the
// end of the stream).
void ReadPCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);

// Installs the codec for ioPCX (detection is the registry's own).
void IERegisterPCXCodec();

// Run-length codes n bytes of one line and appends them to out; an odd n gets
// a 0 byte after, so that the line keeps an even length.
void PCXEncodeRLE(const uint8_t* line, int n, std::vector<uint8_t>& out);
