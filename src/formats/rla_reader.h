#pragma once
// TRLAGraphic: Alias/Wavefront RLA pictures (".rla", ".rpf") for previews:
// three run-length coded colour channels and an optional matte, rows found
// through a table of offsets.
//
// RGB pictures load as 24 bits, with a matte as 32 bits (matte in the 4th
// byte); channels of more or fewer than 8 bits are scaled to 8 bits. A gamma
// text that reads as a number (with a point, the program's number format) other than 1 makes
// the colours pass a gamma table against a display gamma of 2.2. Pictures of
// the "xyz" type load nothing and raise nothing (the bitmap stays empty).
// Refused with EInvalidGraphic: an active window with its right edge left of
// its left edge (an empty picture) and pictures outside the shared pixel
// limit, row offsets or rows that do not lie in the file ("Stream read error
// in RLA file."). Channel sizes of 0 or above 16 bits, other than three
// colour channels and colour channel types other than "rgb" are refused by
// the colour manager (EColorConversionError).
#include <string_view>

#include "formats/graphic_reader.h"

inline constexpr const char* kRLALabel = "RLA";

class TRLAGraphic : public TGraphicReaderGraphic {
 public:
  // More than 740 bytes, revision 0xFFFE and the colour channel type "rgb"
  // or "xyz" in any case; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The 740-byte header; false for the "xyz" type.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;

  // The gamma of a header text: a number written with a point,
  // 1.0 when the text does not read as one.
  static float ParseGamma(std::string_view text);
};
