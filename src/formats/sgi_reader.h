#pragma once
// TSGIGraphic: SGI pictures (".sgi", ".rgb", ".rgba", ".bw") for previews,
// uncompressed or run-length coded, 8 or 16 bits per sample.
//
// One channel (or two, the second being ignored) loads as an 8-bit grey
// bitmap, three as 24 bits, four as 32 bits with the alpha in the 4th byte;
// 16-bit samples are reduced to 8 bits. The first stored row is the bottom
// row. Refused with EInvalidGraphic: another magic number ("Cannot load
// image. Invalid or unexpected sgi, bw or rgb(a) image format."), empty
// pictures or pictures outside the shared pixel limit, and rows or row
// tables that do not lie in the file ("Stream read error in SGI file.").
// Sample sizes other than 1 or 2 bytes and channel counts of 0 or above 4
// are refused by the colour manager (EColorConversionError).
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/graphic_reader.h"
#include "formats/rle_decoders.h"

inline constexpr const char* kSGILabel = "SGI";

class TSGIGraphic : public TGraphicReaderGraphic {
 public:
  // More than 512 bytes, magic 474, 1 or 2 bytes per sample and dimension
  // 1 to 3; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The 512-byte header; false unless the magic is 474.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;

 private:
  // Fills `buffer` (Width x bytes per sample) with row y of channel z.
  void ReadSGIRow(uint8_t* buffer, int z, int y);

  std::vector<uint32_t> FRowOffsets, FRowLengths;
  std::unique_ptr<TSGIRLEDecoder> FRowDecoder;
  std::vector<uint8_t> FPacked;
  int FSampleBytes = 1;
};
