#pragma once
// Windows metafiles (WMF) and enhanced metafiles (EMF) drawn as pictures:
// libwmf and libemf2svg turn them into SVG, which Qt SVG draws at the size
// asked for. (libwmf's SVG names each colour by the nearest of the SVG
// colour names, so WMF fills come out in those colours.) The metafile's own
// size is its placeable header's box (WMF), its frame (EMF; the bounds its
// records draw into when the frame is far larger) or its drawing's extent,
// at 96 pixels to the inch.
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/format_registry.h"
#include "imaging/ie_types.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// The largest side a metafile is drawn at (larger requests are scaled down,
// keeping the aspect ratio, and then also to the shared pixel limit).
constexpr int kMetafileMaxSide = 16000;

struct TIEMetafile {
  bool Enhanced = false;
  int Width = 0, Height = 0;  // its own size in pixels
  std::string Svg;
  bool Damaged = false;  // its records end before the end-of-file record: drawn as far as they go
};

// Converts the metafile at the stream position (to its end) into SVG. False
// for data that is neither kind or cannot be converted; error then says why,
// beginning "WMF: " or "EMF: " and naming the header, record, offset or size
// at fault. Data that neither kind recognises is read as the kind `expected`
// (ioWMF, ioEMF; ioUnknown: none) says, to say what is wrong with it.
bool LoadMetafile(TStream& stream, TIEMetafile& metafile, std::string* error = nullptr,
                  TIEFormatId expected = ioUnknown);

// What is wrong with the record structure of a metafile of the kind given,
// "" when nothing is: its header cut short or not a metafile's, a record
// whose size is impossible or runs past the end of the data, the data ending
// before the end-of-file record.
std::string MetafileStructureFault(const uint8_t* data, size_t size, bool enhanced);

// The size a metafile of ownWidth x ownHeight is drawn at for a request of
// width x height: both 0 or more are taken as they are; one below 0 follows
// the other by the aspect ratio; both below 0 give the own size. Sides above
// kMetafileMaxSide are scaled down, then the whole to the shared pixel limit.
// A result with a side of 0 means nothing can be drawn.
void MetafileImportSize(int ownWidth, int ownHeight, int width, int height, int& outWidth, int& outHeight);

// Draws the metafile at width x height over the background colour into an
// ieRGB24 picture; with alpha, pixels the drawing leaves untouched get alpha
// 0 and the others 255. False when the SVG cannot be drawn.
bool RenderMetafile(const TIEMetafile& metafile, int width, int height, TIERGB background, bool alpha,
                    TIEBitmap& bitmap);

// The reader of ids 9 and 10 (own size, white background, alpha channel;
// preview: size only; a metafile cut short is drawn as far as its records go
// and marked damaged). `expected` is the id it is read as.
void ReadMetafileStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                        TIEProgressRec& progress, TIEFormatId expected = ioUnknown);

// Installs the readers and the content tests for ioWMF and ioEMF.
void IERegisterMetafileCodecs();
