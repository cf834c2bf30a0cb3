#pragma once
// TPCXGraphic: ZSoft PCX pictures and Word 5.x screen captures (".pcx",
// ".pcc", ".scr") for previews.
//
// One plane of 1, 2, 4 or 8 bits loads as a 1-, 4- or 8-bit palette bitmap,
// four 1-bit planes as a 4-bit bitmap, three 8-bit planes as 24 bits.
// Palettes: black and white for 1 bit; the header's 16 colours for 4-bit
// bitmaps, or greys when the header says so; the 256-colour palette behind
// the 12 marker at the end of 8-bit files, or greys when the header says so,
// else the bitmap's default palette; the VGA system colours for version 3
// files (which store none) other than 1-bit ones.
//
// Another manufacturer byte loads nothing, without progress (Refusal() says
// why). Refused with EInvalidGraphic: plane and depth combinations other
// than those above and lines shorter than their pixels ("Invalid color format
// in PCX file."), rows of no width and pictures outside the shared pixel
// limit, data shorter than the picture ("Stream read error in PCX file.").
// A picture of no rows loads as an empty bitmap. A load that raises reports
// no ending stage.
#include "formats/graphic_reader.h"

inline constexpr const char* kPCXLabel = "PCX";

class TPCXGraphic : public TGraphicReaderGraphic {
 public:
  // More than 128 bytes, manufacturer 10 or 205, version 0, 2, 3 or 5 and
  // encoding 0 or 1; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The 128-byte header; true for manufacturer 10 or 205.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;
};
