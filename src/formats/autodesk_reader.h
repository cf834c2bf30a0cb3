#pragma once
// TAutodeskGraphic: Autodesk Animator pictures (".cel", ".pic") for
// previews: a 32-byte header, a 256-entry palette of 6-bit components and
// one byte per pixel, rows from the top; they load as 8-bit bitmaps.
//
// Refused with EInvalidGraphic: another magic number ("Cannot load image.
// Invalid or unexpected Autodesk image format."), pixels of other than 8 bits
// or compressed ("Invalid color format in Autodesk file."), empty pictures or
// pictures outside the shared pixel limit, and files shorter than their
// pixels ("Stream read error in Autodesk file.").
#include "formats/graphic_reader.h"

inline constexpr const char* kAutodeskLabel = "Autodesk";

class TAutodeskGraphic : public TGraphicReaderGraphic {
 public:
  // More than 32 bytes, the magic, 8 bits per pixel and no compression; the
  // position is kept.
  static bool IsValidStream(TStream& stream);
  // The 32-byte header; false unless the magic matches.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;
};
