#pragma once
// Work on JPEG files without decoding their pixels: replacing the IPTC (APP13)
// or EXIF (APP1) segment, lossless transforms of the DCT coefficients
// (rotations, flips, crop, greyscale) and measuring a datastream's length.
#include <cstdint>

#include "imaging/ie_progress.h"

class TStream;
class TMemoryStream;
class TIOParamsVals;
class TIEIPTCInfoList;

// Copies Source (from its position) to Dest with the APP13 segments replaced
// by one built from the list (Photoshop resource form); the first APP1 is
// kept, later ones dropped. True when the new segment was placed and no
// forbidden marker was met. A block too long for one segment is refused
// (false, nothing placed). A segment to copy that runs past the end of the
// source, or a length cut off by it, raises EReadError.
bool ReplaceJpegIPTC(TMemoryStream& source, TMemoryStream& dest, const TIEIPTCInfoList& iptc, TIEProgressRec& progress);

// As above for the APP1 segments, replaced by the payload given (an "Exif"
// block; empty: the APP1 segments are only removed).
bool ReplaceJpegAPP1(TMemoryStream& source, TMemoryStream& dest, const uint8_t* block, int64_t size,
                     TIEProgressRec& progress);
// The APP1 segments replaced by BuildEXIFBlock of the parameters; a block
// too long for one segment with its thumbnail is refused (false, nothing
// written).
bool ReplaceJpegEXIF(TMemoryStream& source, TMemoryStream& dest, TIOParamsVals& params, TIEProgressRec& progress);

// Transform codes.
enum TIEJpegTransform : int {
  jtNone = 0,
  jtCrop = 1,
  jtFlipHorizontal = 2,
  jtFlipVertical = 3,
  jtTranspose = 4,
  jtTransverse = 5,
  jtRotate90 = 6,
  jtRotate180 = 7,
  jtRotate270 = 8,
};

// Rectangle of a crop: right and bottom inclusive.
struct TIEJpegRect {
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
};

// Transforms the JPEG at Source's position into Dest on its coefficients.
// markerCopy: 0 none, 1 COM, 2 COM and every APPn. Edge blocks: a transform
// whose size fits whole MCUs is perfect; otherwise the partial MCU row or
// column that would move cannot be transformed: it is dropped (trimming is
// always on) and the picture shrinks to whole MCUs along that edge: code 2 the right partial MCU column of the source, 3
// the bottom row, 5 and 7 both, 6 the bottom row (which a quarter turn
// clockwise makes the right edge), 8 the right column (the bottom edge after
// the turn); 0, 1 and 4 drop nothing. A picture without one whole MCU along
// an edge that must be trimmed cannot be transformed (nothing would be left).
// A greyscale result has 8 x 8 MCUs. A source whose data is damaged (it ends
// early, bytes passed over) is transformed as the library reads it.
// Failure sets the abort flag and says why in IEJpegLastError() (the
// message-table text where the library gave up; where the data was found
// damaged, where it ends); Dest may then hold a partial file.
void TransformJpegLossless(TStream& source, TStream& dest, TIEProgressRec& progress, const TIEJpegRect& rect,
                           int markerCopy, bool grayscale, int transform);

// Bytes from the position up to and including the first EOI outside a
// segment, or to the end of the stream. The position is restored.
int64_t MeasureJpegLength(TStream& stream);
