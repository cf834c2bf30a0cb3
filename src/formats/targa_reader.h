#pragma once
// TTargaGraphic: Truevision Targa pictures (".tga", ".win", ".vst", ".vda",
// ".icb") for previews, and the family's Targa writer.
//
// Colour-mapped and grey pictures load as 8-bit palette bitmaps, 15- and
// 16-bit pixels as 5-5-5 bitmaps, 24 and 32 bits as they are (the 4th byte
// keeps the file's alpha); run-length packets may cross row ends. Headers
// load as they describe (a colour map of more than 256 entries gives the 256
// that 8-bit pixels reach; a map of no entries leaves the bitmap's own
// palette; type 0 is sized and left blank; a picture of no rows loads as an
// empty bitmap). Refused with EInvalidGraphic: image types of an unknown
// coding, colour maps of an unknown kind or entry size, rows of no width or
// pictures outside the shared pixel limit ("Cannot load image. Invalid or
// unexpected TGA image format.", or the picture size message), and files
// shorter than their pixels ("Stream read error in TGA file."); pixel sizes
// without samples by the colour manager (EColorConversionError). A load that
// raises reports no ending stage.
#include "formats/graphic_reader.h"

inline constexpr const char* kTargaLabel = "TGA";

class TTargaGraphic : public TGraphicReaderGraphic {
 public:
  // More than 18 bytes; image type 0-3 or 9-11, colour-map type 0 or 1,
  // pixel size 8, 15, 16, 24 or 32 and, with a colour map, an entry size
  // of 15, 16, 24 or 32. The position is kept.
  static bool IsValidStream(TStream& stream);
  // The 18-byte header; always true (a stream too short for it raises).
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;
  // Writes this bitmap as a run-length coded Targa stream.
  void SaveToStream(TStream& stream) const;
};

// Writes a bitmap as a Targa stream: palette bitmaps (1 and 4 bits widened
// to 8) as colour-mapped pictures with a 256-entry map, 15- and 16-bit ones
// as 5-5-5 pixels, 24 and 32 bits as they are; rows from the top (descriptor
// 32). An empty bitmap writes nothing. Progress, when given: "Preparing...",
// then "Transfering..." with one step per row and the phase end.
void WriteTarga(const TBitmap& bitmap, TStream& stream, bool compressed, const TReaderProgressEvent& progress = {});
