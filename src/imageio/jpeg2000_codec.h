#pragma once
// JPEG 2000 pictures, as JP2 files and as bare code streams, over OpenJPEG.
//
// The library reads and writes through our TStream (its callbacks never let
// an exception or an error message escape: errors end in the abort flag).
//
// Reading: the colour space of the image decides the roles of the components
// (grey, RGB, YCbCr; an unspecified one counts as grey below three components,
// else as RGB, or YCbCr when the chroma is subsampled). Signed components are
// offset to unsigned. Precisions above 8 bits keep their top 8 bits, lower
// ones are scaled to 0..255. Subsampled components are enlarged by repetition
// over the image area of the reference grid (its offset XOsiz, YOsiz is not
// part of the picture). A component marked as opacity becomes the alpha
// channel; YCbCr lacking Cb or Cr takes component 0 for it. The picture is
// ieBW1 for an image of one component of 1 bit, ieRGB24 otherwise. The stream
// is decoded whole before the parameters are set, also when only they are
// asked for. Refused (abort flag): content that is not JPEG 2000, a stream
// the library cannot decode, other colour spaces, RGB with fewer than three
// components, and pictures above kMaxPicturePixels.
//
// Writing: J2000_COLORSPACE 0 one grey component, 1 or 2 red, green, blue
// (the alpha channel is not written), other values are refused but for an
// ieBW1 picture, always written as one grey component of 1 bit;
// BITSPERSAMPLE bits per sample, 1 to 25 for one grey component (23 when
// lossy) and 24 for colour; 0 and deeper ones are written with 8 (the
// library would write wrong samples); J2000_RATE r below 1 compresses to
// the ratio 1/r with the irreversible transform, 1 or more is lossless;
// J2000_SCALABLEBY 0 and 1 choose the progression orders LRCP and RLCP.
#include <cstdint>
#include <string>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// The JP2 signature box (12, "jP  ", 0x0D0A870A). The position is restored.
bool DetectJP2(TStream& stream, TIEFormatId formatId = ioJP2);
// A code stream: SOC (0xFF4F) followed by SIZ (0xFF51). The position is restored.
bool DetectJ2K(TStream& stream, TIEFormatId formatId = ioJ2K);

void DecodeJ2000(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                 TIEProgressRec& progress);
// format 0 writes a JP2 file, 1 a code stream.
void EncodeJ2000(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format, TIEProgressRec& progress);

// The first error the library reported in the last call on this thread ("" when none).
std::string IEJ2000LastError();

// Installs the codec for ioJP2 and ioJ2K.
void IERegisterJ2000Codec();
