#pragma once
// TPPMGraphic: portable bitmaps, grey maps and pixel maps (".pbm", ".pgm",
// ".ppm"), in the text forms P1-P3 and the binary forms P4-P6. The header is
// read token by token across lines and comments ("#" to the end of its line):
// magic, width, height and, except for bitmaps, the maximum value, which
// scales the samples to 8 bits (binary maps above 255 store two bytes per
// sample, most significant first). Bitmaps load as 1-bit pictures with white
// at index 0, grey maps as 8-bit grey ramps, pixel maps as 24-bit.
//
// A maximum value of 0 leaves the samples as they are.
//
// Refused with EInvalidGraphic: no "P" at the start, bad sizes ("Cannot load
// image. Invalid or unexpected PBM, PGM or PPM image format: ..."), pictures
// above the shared limit, data that ends early
// ("Stream read error in PPM file: ..."). A "P" without a digit raises
// EConvertError ("'X' is not a valid integer value"); another digit than 1-6 loads nothing (Refusal() says why).
#include <cstdint>

#include "formats/graphic_reader.h"

inline constexpr const char* kPPMLabel = "PBM, PGM or PPM";
inline constexpr const char* kPPMReadLabel = "PPM";

class TPPMGraphic : public TGraphicReaderGraphic {
 public:
  // More than 10 bytes left, "P" and a digit 1-6; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The magic and the header numbers; false without the leading "P" (true
  // with nothing read for a digit other than 1-6).
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;

  // The maximum value read with the header (1 for bitmaps).
  uint32_t MaxValue() const { return FMaxValue; }

 private:
  static constexpr int kBufferSize = 4096;
  uint8_t ReadByte();
  uint8_t PeekByte();
  void ReadBytes(uint8_t* target, int64_t count);
  void SkipLine();
  // The next decimal number; comments and blanks before it are skipped, the
  // character after it is consumed.
  uint32_t ReadInteger();
  // The next P1 pixel: the lowest bit of one digit, with or without blanks
  // around it (plain bitmaps may write their digits without blanks).
  int ReadBit();
  // Where the next byte read lies in the stream.
  int64_t BytePosition() const;
  bool ReadHeader();

  uint8_t FReadBuffer[kBufferSize] = {};
  int FReadIndex = kBufferSize;
  int FReadCount = 0;
  int FMagic = 0;
  uint32_t FMaxValue = 1;
};
