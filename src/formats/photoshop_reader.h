#pragma once
// TPSDGraphic: the flattened composite of a Photoshop file (".psd", ".pdd").
// Layers, masks and image resources are skipped. Bitmap, grey, duotone and
// indexed pictures load as 1- and 8-bit palette bitmaps from their first
// channel (16-bit samples reduced to 8 bits), RGB and multichannel as 24-bit
// (32-bit with a fourth channel as alpha), CMYK and L*a*b* as 24-bit;
// channels past the fourth are ignored.
//
// Refused with EInvalidGraphic: other signatures ("Cannot load image. Invalid
// or unexpected PSD or PDD image format."), the large document version,
// pictures outside the shared pixel limit (a header of 0 rows or columns
// loads an empty bitmap); a file shorter than its sections
// say raises the stream read error. Depths, channel counts and colour modes
// the colour manager cannot take are refused with its EColorConversionError
// messages (RGB of two channels gives no bitmap format: "Invalid pixel
// format").
#include "formats/graphic_reader.h"

inline constexpr const char* kPSDLabel = "PSD or PDD";

class TPSDGraphic : public TGraphicReaderGraphic {
 public:
  // More than 26 bytes left, "8BPS" in any case and version 1; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The 26-byte header (signature "8BPS" exactly), then the sections up to
  // and including the compression code.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;
};
