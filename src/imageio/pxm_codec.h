#pragma once
// Portable bitmap, greymap and pixmap files (netpbm P1 to P6): the plain
// (ASCII) and raw (binary) forms with any maxval from 1 to 65535 and comments.
//
// Reading: P1 and P4 give ieBW1 (1 = white); P2, P3, P5 and P6 give ieRGB24
// with every sample scaled from 0..maxval to 0..255 (rounded); a P6 file of
// two-byte samples gives ieRGB48 (scaled to 0..65535) when
// ISNATIVEPIXELFORMAT is set. Header comments go to PXM_COMMENTS. Refused
// (abort flag): unknown magic, a width, height or maxval that is not positive,
// a maxval above 65535, pictures above kMaxPicturePixels, and pixel data that
// ends early (the rows read are kept, the others are black).
//
// Writing: P4 for 1-bit pictures (BITSPERSAMPLE 1 with SAMPLESPERPIXEL 1, or
// ieBW1), P5 for BITSPERSAMPLE 8 with SAMPLESPERPIXEL 1, P6 with maxval 65535
// for BITSPERSAMPLE 16 with SAMPLESPERPIXEL 3 and for ieRGB48 pictures, P6
// with maxval 255 otherwise; pictures in other layouts are converted first.
// PXM_COMMENTS are written into the header.
#include <string>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// Up to 501 header tokens: the first that is not a comment is P1..P6,
// followed by a width and a height above 0. The position is restored.
bool DetectPXM(TStream& stream, TIEFormatId formatId = ioPXM);

void DecodePXM(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress);
void EncodePXM(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The next header token: a run of letters and digits, or a comment as "#"
// followed by its text without leading and trailing blanks; "" at the end of
// the stream. Exactly one separator after a token is consumed (a "#" that ends
// a token is left for the next call).
std::string ReadPXMToken(TStream& stream);

// Installs the codec for ioPXM.
void IERegisterPXMCodec();
