#pragma once
// The structure of a TIFF file: the 8-byte header, the chain of image file
// directories (IFDs), the entries of one directory with their values, the
// EXIF sub-directory, and the mapping of the tags onto TIOParamsVals.
//
// This is the first half of reading a TIFF: the strip and tile decoding builds
// on TTIFFVars. The same code serves the page count, the parameter readers and
// the EXIF block parser (the TIFF structure inside a JPEG APP1 segment).
//
// Untrusted input: every count and offset is checked against the stream before
// anything is allocated; chains that loop end at the first revisited directory.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ie_progress.h"
#include "imaging/ie_types.h"

class TStream;
class TIOParamsVals;
class TIETagsHandler;

// Longest text or raw value the reader takes from one entry.
constexpr int64_t kTIFFMaxStringBytes = 1048576;

// One directory entry, converted to host order. Raw keeps the value field's
// four bytes in file order (values of up to four bytes live there).
struct TTIFFEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;
  uint8_t Raw[4] = {0, 0, 0, 0};
};

// One directory read from a stream, with typed access to its entries.
class TTIFFDirectory {
 public:
  TStream* Stream = nullptr;
  int64_t Base = 0;    // offsets count from here
  bool Intel = true;   // byte order of the file
  int64_t Position = -1;  // stream position of the directory read, -1 when none
  int DeclaredEntries = 0;  // the entries its count names (more than Entries when the file is cut)
  std::vector<TTIFFEntry> Entries;

  // Index of the entry with that tag, -1 when none.
  int FindTag(uint16_t tag) const;
  bool Has(uint16_t tag) const { return FindTag(tag) >= 0; }
  const TTIFFEntry* Entry(uint16_t tag) const;
  // Item 0 as an integer (BYTE, SHORT, LONG and their signed kinds), else def.
  int64_t GetInteger(uint16_t tag, int64_t def) const;
  // Item i of a BYTE, SHORT or LONG array; def when absent or i is not below the count.
  int64_t GetArrayItem(uint16_t tag, int index, int64_t def) const;
  // All items as integers (empty when absent, unreadable or above maxCount items).
  std::vector<int64_t> GetIntegerArray(uint16_t tag, int64_t maxCount) const;
  // A RATIONAL (or SRATIONAL, or an integer) as a double; 0 when absent. A zero
  // denominator counts as 1.
  double GetRational(uint16_t tag) const { return GetRationalItem(tag, 0); }
  double GetRationalItem(uint16_t tag, int index) const;
  // The entry's bytes in file order (count x element size of them), bounded by
  // the stream and by maxBytes; false when absent, too long or unreadable.
  bool GetRawBytes(uint16_t tag, std::vector<uint8_t>& out, int64_t maxBytes = kTIFFMaxStringBytes) const;
  // An ASCII value; false (out untouched) when absent or 1 MB or more.
  bool GetString(uint16_t tag, std::string& out) const;
  // A UTF-16 text of the Windows XP tags (count in bytes); false when absent or too long.
  bool GetWideString(uint16_t tag, std::u16string& out) const;
  // A sub-directory (the maker note) copied into a tags handler in Intel order;
  // the handler is cleared when nothing usable is there.
  void GetTagsHandler(uint16_t tag, TIETagsHandler& handler) const;

  // Reads `bytes` bytes at offset (from Base); false when they are not all in the stream.
  bool ReadAt(int64_t offset, void* buffer, int64_t bytes) const;
  uint16_t Get16(const uint8_t* p) const;
  uint32_t Get32(const uint8_t* p) const;
};

// The header at the stream position: base offset, byte order and first IFD.
// headerAtPosition false: offsets are stream positions (base 0).
bool ReadTIFFHeader(TStream& stream, bool headerAtPosition, int64_t& base, bool& intel, uint32_t& firstIFD);

// Walks the chain from firstIFD counting directories; the entries of
// directory number `wanted` (-1: none) go into out. Returns the page count;
// found tells whether the wanted directory was met. chainEnd, when given,
// receives where and why the chain ended (for messages about cut files).
int WalkTIFFDirectories(TStream& stream, int64_t base, bool intel, uint32_t firstIFD, int wanted,
                        TTIFFDirectory& out, bool& found, std::string* chainEnd = nullptr);

// The decoding state of one directory.
struct TTIFFVars {
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t SamplesPerPixel = 1;
  int32_t BitsPerSample = 1;
  int64_t RowsPerStrip = 0;
  int32_t TileWidth = -1;
  int32_t TileLength = -1;
  uint16_t Photometric = 2;
  uint16_t PlanarConfiguration = 1;
  uint16_t Orientation = 1;
  uint16_t Compression = 1;
  std::vector<int64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TIERGB> ColorMap;          // blue, green, red per entry
  std::vector<uint16_t> TransferTable;   // 2^bits triples
  int32_t ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0;
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int64_t T4Options = 0, T6Options = 0;
  int32_t FillOrder = 1;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName;
  int32_t PageNumber = 0, PageCount = 0;
  std::string Software;
  int32_t InkSet = 1, NumberOfInks = 4;
  int32_t DotRange[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::string Artist;
  int32_t JPEGProc = 0;
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  int32_t JPEGRestartInterval = 0;
  int32_t JPEGLosslessPredictors[7] = {}, JPEGPointTransforms[7] = {};
  int64_t JPEGQTables[7] = {}, JPEGDCTables[7] = {}, JPEGACTables[7] = {};
  int32_t ExtraSamples = 0;
  bool Intel = true;
  int64_t Base = 0;
};

// The directory half of reading a TIFF: header, chain (page TIFF_IMAGEINDEX of
// params, or none when params is nullptr), EXIF sub-directory, TTIFFVars and
// the parameters. Failure (not TIFF, page missing, unequal bits per sample)
// sets the abort flag and returns false. pageCount receives the number of
// directories. dir receives the selected directory (for the strip decoder).
// A first IFD offset of 0 returns false without the abort flag.
bool DecodeTIFFDirectory(TStream& stream, bool headerAtPosition, TIOParamsVals* params, TIEProgressRec& progress,
                         int& pageCount, TTIFFVars& vars, TTIFFDirectory& dir);

// Number of directories of the TIFF at the stream position (header there), 0
// when it is not TIFF. The position is restored.
int CountTIFFPages(TStream& stream);

// Why the last TIFF read or write on this thread gave up ("" when it did not).
std::string IETIFFLastError();
void IETIFFSetLastError(const std::string& text);
