#pragma once
// TPCDGraphic: the Base image (768 x 512, or 512 x 768 when stored turned) of
// a Kodak Photo-CD image pack (".pcd") as a 24-bit bitmap. The pack is read
// in 2048-byte sectors: the Base image lies at sector 96 of an image pack and
// at sector 5 of an overview pack, as 256 groups of two luma rows and one row
// of each half-resolution chroma plane (Photo YCC, 8 bits).
//
// A stream without either signature loads nothing and raises nothing (the
// bitmap stays empty); a pack shorter than its first three sectors or its
// Base image raises the stream read error, saying where it ends.
#include <cstdint>

#include "formats/graphic_reader.h"

inline constexpr const char* kPCDLabel = "PCD";

class TPCDGraphic : public TGraphicReaderGraphic {
 public:
  // The resolution index the reader loads (192 x 128 times 2^index).
  static constexpr int PCDResolution = 2;

  // More than 6144 bytes left and "PCD_OPA" at the start or "PCD" at byte
  // 2048; the position is kept.
  static bool IsValidStream(TStream& stream);
  // Reads the first 6144 bytes; index 0..5 gives 192 x 128 times 2^index.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;

  // Doubles a plane of h rows of w samples, s bytes apart, in place to 2h
  // rows of 2w samples: horizontal then vertical interpolation with rounded
  // averages, the last column and row repeated.
  static void InterpolatePlane(int w, int h, int s, uint8_t* plane);
};
