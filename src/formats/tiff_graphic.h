#pragma once
// TTIFFGraphic: the first picture of a TIFF file (".tif", ".tiff", ".fax"),
// stored in strips, for previews; TEPSGraphic: the TIFF preview of a binary
// Encapsulated PostScript file (".eps").
//
// Decoded codings: none, PackBits, modified Huffman (also word aligned),
// one-dimensional Group 3, deflate (with horizontal predictor), JPEG and
// ThunderScan. Grey and palette pictures load as 1-, 4- or 8-bit palette
// bitmaps (16-bit samples reduced to 8), RGB, CMYK, YCbCr and CIE L*a*b* as
// 24 bits, RGB with alpha as 32 bits.
//
// Tiled pictures are not read: the bitmap stays empty and nothing is raised
// (Tiled() tells). Refused with EInvalidGraphic: files that are no TIFF or
// whose first directory gives no size ("Cannot load image. Invalid or
// unexpected TIF/TIFF image format."), other codings such as LZW ("Cannot
// load image. The compression scheme is not supported for TIF/TIFF files."),
// separate colour planes and subsampled uncompressed YCbCr (also "not
// supported"), directories, lists and strips that do not lie in the file
// ("Stream read error in TIF/TIFF file.") and pictures outside the shared
// pixel limit.
#include <cstdint>
#include <vector>

#include "formats/graphic_reader.h"

inline constexpr const char* kTIFFLabel = "TIF/TIFF";
inline constexpr const char* kEPSLabel = "EPS";

class TTIFFGraphic : public TGraphicReaderGraphic {
 public:
  // One directory entry as stored (12 bytes): the value field holds the
  // values themselves, left-justified, when they fit in four bytes.
  struct TDirectoryEntry {
    uint16_t TagCode = 0;
    uint16_t ValueType = 0;
    uint32_t ValueCount = 0;
    uint32_t ValueOrOffset = 0;
  };

  // More than 8 bytes, "II" or "MM", 42 and a first directory inside the
  // stream; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The header and first directory at the stream's position (which becomes
  // the start of the TIFF data); "MM" reads big-endian, any other byte order
  // mark little-endian. False unless the version is 42, the first directory
  // offset is not 0, and width and height are not 0.
  bool ReadProperties(TStream& stream, int imageIndex) override;
  void LoadFromStream(TStream& stream) override;
  // Writes nothing: these classes only read (the bitmap's own BMP writer is
  // hidden, so a TIFF or EPS picture saved through its class gives no bytes).
  void SaveToStream(TStream&) const {}

  // The directory read last, sorted by tag.
  const std::vector<TDirectoryEntry>& Entries() const { return FEntries; }
  bool Tiled() const { return (FProperties.Flags & flTiled) != 0; }

 protected:
  // Loads the first directory at FStartPosition + offset.
  void LoadDirectory(TStream& stream, uint32_t offset);
  const TDirectoryEntry* FindEntry(uint16_t tag) const;
  // The single value of a tag (BYTE, SHORT, SSHORT, LONG, SLONG; the
  // default for any other type), the raw value field when the count is not
  // 1, the default when absent.
  uint32_t EntryValue(uint16_t tag, uint32_t defaultValue) const;
  uint32_t EntryValueAndCount(uint16_t tag, uint32_t defaultValue, uint32_t& count) const;
  // A single number of any integer or rational type; the default otherwise.
  float GetFloatValue(TStream& stream, uint16_t tag, float defaultValue) const;
  // Every value of a tag (none when absent).
  std::vector<uint8_t> GetByteList(TStream& stream, uint16_t tag) const;
  std::vector<uint32_t> GetCardinalList(TStream& stream, uint16_t tag) const;
  std::vector<float> GetFloatList(TStream& stream, uint16_t tag) const;

  std::vector<TDirectoryEntry> FEntries;
  std::vector<uint16_t> FColorMapData;
  uint32_t FPositioning = 1;
  std::vector<float> FLumaCoefficients;

 private:
  // Reads `count` values of `size` bytes at an entry's offset, checked
  // against the stream; 16- and 32-bit values come back in host order.
  std::vector<uint8_t> ReadValues(TStream& stream, const TDirectoryEntry& entry, int size) const;
};

class TEPSGraphic : public TTIFFGraphic {
 public:
  // More than 30 bytes, the binary EPS magic and a TIFF preview of some
  // length inside the stream; the position is kept.
  static bool IsValidStream(TStream& stream);
  // The TIFF preview: a wrong magic raises the invalid-format message with
  // "EPS"; a file without a preview (offset 0) is refused by the TIFF reader,
  // which finds the EPS header where the TIFF should start.
  void LoadFromStream(TStream& stream) override;
};
