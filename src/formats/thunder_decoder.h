#pragma once
// TThunderDecoder: 4-bit grey ThunderScan rows. Each packed byte's top two
// bits choose a run of the last value, three 2-bit deltas, two 3-bit deltas
// or a raw pixel; pixels are packed two per byte, the first in the high
// nibble, and every row starts on a byte boundary. Never raises: a short
// packed buffer leaves the rest of its row as it was. The pointers passed to
// DecodeData are not written back.
#include <cstdint>

#include "formats/decoder.h"

class TThunderDecoder : public TDecoder {
 public:
  explicit TThunderDecoder(uint32_t rowWidth) : FRowWidth(rowWidth) {}
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only

 private:
  uint32_t FRowWidth;
};
