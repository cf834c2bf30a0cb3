#pragma once
// Writing a TIFF page: the parameters normalised to a layout the file can
// hold, the strips in the chosen compression (none, CCITT modified Huffman,
// Group 3 one- and two-dimensional, Group 4, LZW with the horizontal
// predictor, PackBits, JPEG in the old and the new form) and the directory,
// as a new file or inserted as a page into an existing Intel-order TIFF.
//
// Layouts written (SAMPLESPERPIXEL / BITSPERSAMPLE choose, the picture's
// layout decides what can be kept):
//   1 sample of 1 bit          bilevel (two-colour pictures kept as they are,
//                              others converted); fax compressions only here
//   1 sample of 2..8 or 16     grey (photometric 1) when the picture is grey,
//                              else a palette of up to 2^bits colours (8 bits
//                              at most); palette pictures keep their own 256
//                              colours in 8 bits
//   3 samples                  RGB, with an alpha sample (ExtraSamples 2) when
//                              the alpha channel is not full and the
//                              compression is none, LZW or PackBits; CMYK
//                              (photometric 5) or CIELab (7) when
//                              TIFF_PHOTOMETINTEPRET asks for them
//   ieRGB48, ieCMYK pictures   3 x 16 bits, 4 x 8 bits as they are
// ie32f and ieCIELab pictures are written as 24-bit colour.
//
// Offsets count from the header's position, so a TIFF written inside a longer
// stream reads back with its header at the position. Every block goes through
// SafeStreamWrite: a short write sets the abort flag and the directory is not
// written.
#include <cstdint>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// Writes bitmap as one page: a new TIFF at the stream position, or, with
// insert, a page appended to the Intel-order TIFF there and linked in as page
// TIFF_IMAGEINDEX (or last). bitmap nullptr writes the tags only. params'
// BITSPERSAMPLE, SAMPLESPERPIXEL, TIFF_PHOTOMETINTEPRET and TIFF_COMPRESSION
// are set to what was written. Returns the number of pages after the call (1
// for a new file), 0 on failure (abort flag, reason in IETIFFLastError()).
int EncodeTIFF(TStream& stream, bool insert, TIEBitmap* bitmap, TIEProgressRec& progress, TIOParamsVals& params);

// The writer with the registry's calling convention (a new file).
void WriteTIFFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);
