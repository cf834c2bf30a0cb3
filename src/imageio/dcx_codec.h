#pragma once
// Multi-page PCX (DCX): a magic number, a table of up to 1024 page offsets
// ended by a 0 entry, then complete PCX pictures.
//
// Reading takes the page DCX_IMAGEINDEX (clamped to the pages there are).
// Writing inserts the picture as a new page before page DCX_IMAGEINDEX of the
// DCX file the stream already holds (below 0: first; past the last: last) and
// rewrites the stream as a whole; an empty stream makes a one-page file.
#include <cstdint>
#include <vector>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// The magic and a table whose offsets all lie inside the stream. The position
// is restored.
bool DetectDCX(TStream& stream, TIEFormatId formatId = ioDCX);
// The number of pages in the table (0 when the stream is not a DCX file). The
// position is restored.
int CountDCXPages(TStream& stream);

// Refused (abort flag): no DCX file, or a file without pages.
void DecodeDCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress);
// Refused (abort flag, the stream untouched): a non-empty stream that is not a
// DCX file, a file that already has 1024 pages, or a page that cannot be written.
void EncodeDCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// Installs the codec for ioDCX.
void IERegisterDCXCodec();
