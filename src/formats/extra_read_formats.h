#pragma once
// The reader family's formats in the format registry: Photoshop (10051),
// Kodak Photo-CD (10053) and Dr. Halo (10054), read-only records whose read
// routines run the family's readers. Only the Photoshop record recognises
// its files by content ("8BPS"); the other two go by extension.
#include "imageio/format_registry.h"

constexpr TIEFormatId ioPSD = 10051;
constexpr TIEFormatId ioPCD = 10053;
constexpr TIEFormatId ioCUT = 10054;

// Adds the three records once (nothing when they are there already). Run
// after IEInitialize, which starts the registry afresh.
void RegisterExtraReadFormats();

// The read routines of the records (the registry's reader convention): the
// picture goes into the bitmap (24-bit when it has more than 3 samples per
// pixel), its bits per sample, samples per pixel, size and resolution into
// the parameters; a preview reads the same way (the whole picture). The
// readers' errors pass to the caller, and a picture the reader leaves empty
// is refused.
void ReadPSDFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
void ReadPCDFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
void ReadCUTFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
// The Photoshop content test: reads up to 26 bytes; True when the first 4
// are "8BPS".
bool DetectPSDFormat(TStream& stream, TIEFormatId id);
