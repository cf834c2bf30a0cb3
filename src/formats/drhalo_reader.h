#pragma once
// TCUTGraphic: Dr. Halo pictures (".cut"): a 6-byte header (width, height,
// 16-bit little-endian, two unused bytes), then one run-length coded row
// after another, 8 bits per pixel. The colours live in a palette file beside
// the picture (same name, ".pal"); without it (and always when loaded from a
// bare stream) the picture gets a grey ramp.
#include <filesystem>
#include <vector>

#include "formats/graphic_reader.h"

inline constexpr const char* kCUTLabel = "CUT";

class TCUTGraphic : public TGraphicReaderGraphic {
 public:
  // The format has no signature: never recognised by content.
  static bool IsValidStream(TStream&) { return false; }
  // The 6-byte header (a shorter file raises the stream read error); true.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  // Pictures of no pixels or above the shared limit are refused; rows whose
  // packets run past the width keep what fits, and pixels that a row's
  // packets do not reach keep the index white has in a newly sized bitmap
  // (the palette comes after the size). A file that ends before its last
  // row's closing zero is read as far as it goes, the rest blank, and Damaged().
  void LoadFromStream(TStream& stream) override;
  // Remembers the palette file (the name with ".pal"), then loads the file.
  void LoadFromFile(const std::filesystem::path& fileName) override;
  // The palette file of the next LoadFromStream (for a stream whose file
  // name is known); empty: the grey ramp.
  void SetPaletteFileName(const std::filesystem::path& fileName) { FPaletteFileName = fileName; }

  // The palette of a Dr. Halo palette file: (highest index + 1) entries, at
  // most 256, read in 512-byte blocks; empty when there is no such file (or
  // it is a folder). A file that cannot be opened raises EFOpenError.
  static std::vector<TRGBQuad> ReadPaletteFile(const std::filesystem::path& fileName);

 private:
  std::filesystem::path FPaletteFileName;
};
