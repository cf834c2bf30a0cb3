#pragma once
// TPSPGraphic: Paint Shop Pro pictures (".psp", format versions 3 and later)
// for previews: the first raster layer of the layer bank, not a composite of
// all layers.
//
// 24-bit pictures load as 24-bit bitmaps (32 bits when the layer has a
// fourth channel, kept in the 4th byte); 1-, 4- and 8-bit pictures as palette
// bitmaps with the palette block's colours (greys for greyscale pictures).
// Channels may be stored plain, run-length or deflate coded; channels of
// unknown types are stepped over. Refused with EInvalidGraphic: files without
// the header text or of versions below 3 ("Cannot load image. Invalid or
// unexpected PSP image format."), bit depths other than 1, 4, 8 and 24
// ("Invalid color format in PSP file."), JPEG-compressed channels ("Cannot
// load image. The compression scheme is not supported for PSP files."),
// channel data the file does not hold ("Stream read error in PSP file."),
// files without a raster layer, and pictures outside the shared pixel limit.
// A header or record cut short raises the stream read error; the colour
// manager refuses grey and palette layers of more than 3 channels, whose
// target is then 32-bit colour.
#include <cstdint>
#include <vector>

#include "formats/graphic_reader.h"

inline constexpr const char* kPSPLabel = "PSP";

class TPSPGraphic : public TGraphicReaderGraphic {
 public:
  // More than 36 bytes, the header text in any case and a major version of
  // at least 3; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The file header, the first block header and the general image
  // attributes; the stream is left after the first block header.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;

 private:
  struct TBlockHeader {
    bool marked = false;  // the signature begins with "~"
    uint16_t id = 0;
    int64_t start = 0;  // just after the header
    int64_t end = 0;    // start + total length
  };
  // Reads a block header at the stream's position; false at the end of the
  // stream. A header cut short raises the stream read error.
  bool ReadPSPBlockHeader(TStream& stream, TBlockHeader& block);
  void ReadGeneralAttributes(TStream& stream);
  // Reads one channel block into its plane (red, green, blue or composite).
  void ReadPSPChannel(TStream& stream);

  std::vector<uint8_t> FPlanes[4];  // composite, red, green, blue
  int64_t FRowLength = 0;
  uint16_t FCompression = 0;
};
