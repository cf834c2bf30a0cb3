#pragma once
// Reading a TIFF picture: the directory (tiff_directory.h) and then its
// strips or tiles in every compression the codec knows - none, CCITT modified
// Huffman, Group 3 one- and two-dimensional, Group 4, LZW (with the
// horizontal predictor), PackBits, and JPEG in the old and the new form -
// converted from the file's photometric interpretation, samples and bit depth
// into the container's layout, with alpha samples in the alpha channel.
//
// A file that cannot be decoded (another compression, a layout without a
// conversion, offsets or sizes the data do not hold) sets the abort flag with
// its reason in IETIFFLastError(); it never comes back as an undefined or
// blank picture. Rows whose data the file lacks (strips or tiles cut off by
// the end of the file, or whose codes end early) are white, and the picture
// is marked damaged; codes that cannot be decoded in data the file holds
// whole are refused, naming the strip or tile and the byte. Rows are decoded
// on all cores when the picture lives in memory.
#include <cstdint>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// Reads page TIFF_IMAGEINDEX of params from the TIFF at the stream position.
//   bitmap            the picture to fill (not touched when paramsOnly)
//   pageCount         receives the number of directories in the chain
//   thumbnailMode     pictures above 400 pixels on a side are refused
//   ignoreAlpha       alpha samples are not read
//   headerAtPosition  offsets count from the header's position; false: they
//                     are stream positions
//   paramsOnly        the directory goes to params; no pixel is read
// params nullptr only counts the pages. Failure sets the abort flag.
void DecodeTIFF(TIEBitmap* bitmap, TStream& stream, int& pageCount, bool thumbnailMode, bool ignoreAlpha,
                bool headerAtPosition, bool paramsOnly, TIEProgressRec& progress, TIOParamsVals* params);

// The reader with the registry's calling convention (preview: parameters only).
void ReadTIFFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                    TIEProgressRec& progress);
